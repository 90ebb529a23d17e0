// The loop that hands decoded changes to the history and the step around it:
// what is known is dropped, what is half known is cut, what waits is parked
// and reported, what a later batch completes is released and counted, and a
// change that starts past its peer's end waits instead of reaching the
// history.
#include "dorv/internal/encoding/import_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "../oplog/oplog_fixture.h"

namespace dorv::internal::encoding {
namespace {

using common::CounterSpan;
using common::ID;
using testing::OpLogFixture;

constexpr common::PeerID A = 1;
constexpr common::PeerID B = 2;

TEST(ImportChangesToOplog, OutcomeOfEachKindOfChange) {
  struct Case {
    const char* name;
    // Given the history holds A 0..5 (lamports 0..4).
    std::vector<std::tuple<common::PeerID, common::Counter, std::uint32_t, Frontiers>> batch;
    std::vector<ID> last_ids;
    std::size_t pending;
    AppliedRanges ranges;
    VersionVector vv_after;
  };
  const Case cases[] = {
      {"known change dropped, not listed", {{A, 0, 5, {}}}, {}, 0, {}, {{A, 5}}},
      {"half known cut to its new half",
       {{A, 3, 4, ID{A, 2}}},
       {{A, 6}},
       0,
       {{A, CounterSpan{5, 7}}},
       {{A, 7}}},
      {"two runs of one peer joined",
       {{A, 5, 2, ID{A, 4}}, {A, 7, 3, ID{A, 6}}},
       {{A, 6}, {A, 9}},
       0,
       {{A, CounterSpan{5, 10}}},
       {{A, 10}}},
      {"missing dependency waits, still listed", {{B, 0, 2, ID{A, 40}}}, {{B, 1}}, 1, {}, {{A, 5}}},
      {"past its peer's end waits although its dependencies are held",
       {{A, 8, 1, {}}, {A, 9, 1, ID{A, 8}}},
       {{A, 8}, {A, 9}},
       2,
       {},
       {{A, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpLogFixture f;
    f.oplog->insert_new_change(f.change(A, 0, 0, 5, {}), false);
    std::vector<Change> batch;
    for (const auto& [peer, counter, len, deps] : c.batch) {
      batch.push_back(f.change(peer, counter, 0, len, deps));
    }
    auto outcome = import_changes_to_oplog(std::move(batch), *f.oplog);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->last_ids, c.last_ids);
    EXPECT_EQ(outcome->pending.size(), c.pending);
    EXPECT_TRUE(outcome->before_shallow_root.empty());
    EXPECT_EQ(outcome->imported_ranges, c.ranges);
    EXPECT_EQ(f.oplog->vv(), c.vv_after);
  }
}

TEST(ApplyDecodedChanges, WaitingChangesReportedThenReleased) {
  OpLogFixture f;
  // B 0..2 depends on A 0..3, which comes later; A 3..5 would start past A's
  // end until A 0..3 arrives.
  const Change b = f.change(B, 0, 0, 2, ID{A, 2});
  const Change a_tail = f.change(A, 3, 0, 2, ID{A, 2});
  auto first = apply_decoded_changes_to_oplog(*f.oplog, {b, a_tail});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->imported.empty());
  ASSERT_TRUE(first->pending);
  EXPECT_EQ(*first->pending, (AppliedRanges{{A, {3, 5}}, {B, {0, 2}}}));
  EXPECT_TRUE(f.oplog->vv().empty());

  auto second = apply_decoded_changes_to_oplog(*f.oplog, {f.change(A, 0, 0, 3, {})});
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->imported, (AppliedRanges{{A, {0, 5}}, {B, {0, 2}}}));
  EXPECT_FALSE(second->pending);
  EXPECT_EQ(f.oplog->vv(), (VersionVector{{A, 5}, {B, 2}}));
  EXPECT_TRUE(f.oplog->pending_changes().empty());
}

TEST(ApplyDecodedChanges, ReleasedWithinTheBatchIsNotReportedWaiting) {
  OpLogFixture f;
  // In lamport order the dependant comes first; its dependency follows in
  // the same batch and releases it.
  auto result = apply_decoded_changes_to_oplog(
      *f.oplog, {f.change(B, 0, 0, 1, ID{A, 0}), f.change(A, 0, 0, 1, {})});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(result->pending);
  EXPECT_EQ(result->imported, (AppliedRanges{{A, {0, 1}}, {B, {0, 1}}}));
}

TEST(ApplyDecodedChanges, RefusedBatchChangesNothing) {
  struct Case {
    const char* name;
    std::function<Change(OpLogFixture&)> make;
  };
  const Case cases[] = {
      {"ops that do not run on from the change's id",
       [](OpLogFixture& f) {
         Change c = f.change(B, 0, 0, 2, {});
         c.id.counter = 1;
         return c;
       }},
      {"a dependency on its own peer other than the op before",
       [](OpLogFixture& f) {
         return f.change(A, 5, 0, 1, ID{A, 1});
       }},
      {"a negative dependency counter",
       [](OpLogFixture& f) {
         return f.change(B, 0, 0, 1, ID{A, -1});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpLogFixture f;
    f.oplog->insert_new_change(f.change(A, 0, 0, 5, {}), false);
    std::vector<Change> batch{f.change(B, 0, 0, 1, ID{A, 4}), c.make(f)};
    auto result = apply_decoded_changes_to_oplog(*f.oplog, std::move(batch));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<common::DorvError::DecodeDataCorruptionError>());
    EXPECT_EQ(f.oplog->vv(), (VersionVector{{A, 5}}));
    EXPECT_TRUE(f.oplog->pending_changes().empty());
  }
}

}  // namespace
}  // namespace dorv::internal::encoding
