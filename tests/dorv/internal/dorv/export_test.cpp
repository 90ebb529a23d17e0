// The export through the barrier: the open transaction committed first, the
// update modes, the target check of the trimming modes, and the next
// transaction opened also after a failed export.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace dorv::internal {
namespace {

using common::DorvValue;
using encoding::ExportMode;
using test::Bytes;

// Exports an edited document in the various modes and judges each blob by what a fresh document of
// another peer holds after importing it. The tests also look at the document's transaction slot
// after an export, since both a successful and a refused one must leave a transaction open. The
// last test compares the handle's export_ with the record's export_blob, which must agree on the
// bytes or on the error message.
constexpr common::PeerID kA = 5;
constexpr common::PeerID kB = 6;

TEST(Export, UpdateModesCarryWhatTheyAreAskedFor) {
  const DorvDoc source = test::edited_doc(kA);
  const VersionVector vv = test::vv_of(source);
  const common::Counter end = vv.get(kA).value();
  struct Case {
    const char* name;
    ExportMode mode;
    // The version the receiver ends at. It is empty for the bare header and also for changes that
    // arrive but have to wait.
    VersionVector imported;
  };
  // A backwards span leaves out its end as well: 4 down to -1 holds the counters 4, 3, 2, 1 and 0,
  // the same atoms as 0 to 5.
  const Case cases[] = {
      {"from the own version: the bare header", ExportMode::updates(vv), {}},
      {"from nothing: every change", ExportMode::updates({}), vv},
      {"from inside a change", ExportMode::updates({{kA, 2}}), {}},
      {"a span", ExportMode::updates_in_range({{kA, common::CounterSpan{0, 5}}}), {{kA, 5}}},
      {"a span written backwards",
       ExportMode::updates_in_range({{kA, common::CounterSpan{4, -1}}}),
       {{kA, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes blob = test::export_of(source, c.mode);
    // Only the first case gets in here. The holds_alternative test must come before std::get,
    // which throws for the span modes.
    if (c.imported.empty() && std::holds_alternative<ExportMode::Updates>(c.mode.v) &&
        std::get<ExportMode::Updates>(c.mode.v).from == vv) {
      EXPECT_EQ(blob, test::blob_around(encoding::EncodeMode::FastUpdates, {}));
    }
    // A new receiver for each case: one that already held everything from the second case would
    // have nothing waiting in the third.
    const DorvDoc doc = test::new_doc(kB);
    test::import_ok(doc, blob);
    if (std::holds_alternative<ExportMode::Updates>(c.mode.v) &&
        !std::get<ExportMode::Updates>(c.mode.v).from.empty() &&
        std::get<ExportMode::Updates>(c.mode.v).from != vv) {
      // Cut at counter 2: the rest waits for A 0..2.
      EXPECT_TRUE(test::vv_of(doc).empty());
      EXPECT_EQ(doc->oplog->lock()->pending_changes().size(), 1u);
      continue;
    }
    EXPECT_EQ(test::vv_of(doc), c.imported);
  }
  // The source must reach past counter 5, or the spans ending there would not show that anything
  // was left out.
  EXPECT_GT(end, 5);
}

TEST(Export, TheOpenTransactionIsCommittedFirst) {
  const DorvDoc doc = test::new_doc(kA);
  ASSERT_TRUE(
      test::map_set(doc, test::root(doc, "m", common::ContainerType::map()), "k", DorvValue(true)));
  const Bytes blob = test::export_of(doc, ExportMode::updates({}));
  // The single map write took counter 0, so A ends at 1 although the test itself committed
  // nothing.
  EXPECT_EQ(test::vv_of(doc), (VersionVector{{kA, 1}}));
  const DorvDoc other = test::new_doc(kB);
  test::import_ok(other, blob);
  EXPECT_EQ(test::values_of(other), test::values_of(doc));
  EXPECT_TRUE(doc->txn->lock()->has_value());
}

TEST(Export, TrimmingModesRefuseAnUnknownTargetAndTheTransactionIsRenewed) {
  const DorvDoc doc = test::edited_doc(kA);
  const Frontiers unknown{common::ID{kA, 1000}};
  struct Case {
    const char* name;
    ExportMode mode;
  };
  // The last case uses counter 0, so it is the peer, unknown to this document, that has to cause
  // the refusal and not a counter past the end.
  const Case cases[] = {
      {"shallow", {ExportMode::ShallowSnapshot{unknown}}},
      {"state only", {ExportMode::StateOnly{unknown}}},
      {"at a version", {ExportMode::SnapshotAt{unknown}}},
      {"another peer", {ExportMode::SnapshotAt{Frontiers{common::ID{kB, 0}}}}},
  };
  // One document serves all the cases, so each later export runs on the transaction renewed after
  // the refusal before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto blob = doc->export_blob(c.mode);
    ASSERT_FALSE(blob);
    EXPECT_TRUE(blob.error().message().starts_with("The frontiers are not found in this doc: "))
        << blob.error().message();
    EXPECT_TRUE(doc->txn->lock()->has_value());
  }
}

TEST(Export, TheHandleExportsWhatTheDocumentDoes) {
  const DorvDoc doc = test::edited_doc(kA);
  // Counter 4 is the last atom of the first commit, "hello", so this target is a known version
  // with later changes after it.
  const Frontiers earlier{common::ID{kA, 4}};
  struct Case {
    const char* name;
    ExportMode mode;
  };
  const Case cases[] = {
      {"snapshot", ExportMode::snapshot()},
      {"updates", ExportMode::updates({})},
      {"span", ExportMode::updates_in_range({{kA, common::CounterSpan{0, 5}}})},
      {"shallow", {ExportMode::ShallowSnapshot{earlier}}},
      {"state only", {ExportMode::StateOnly{earlier}}},
      {"at a version", {ExportMode::SnapshotAt{earlier}}},
      {"unknown target", {ExportMode::SnapshotAt{Frontiers{common::ID{kA, 1000}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto by_handle = doc.export_(c.mode);
    const auto by_record = doc->export_blob(c.mode);
    ASSERT_EQ(by_handle.has_value(), by_record.has_value());
    if (by_handle) {
      EXPECT_FALSE(by_handle->empty());
      // Both exports run on the same document in turn, so equal bytes also require that the first
      // one leaves nothing behind that alters the second.
      EXPECT_EQ(*by_handle, *by_record);
    } else {
      EXPECT_EQ(by_handle.error().message(), by_record.error().message());
    }
  }

  // Through the handle too the open transaction is committed first.
  ASSERT_TRUE(test::map_set(doc, test::root(doc, "m", common::ContainerType::map()), "late",
                            DorvValue(true)));
  const auto blob = doc.export_(ExportMode::snapshot());
  ASSERT_TRUE(blob) << blob.error().message();
  const DorvDoc other = test::new_doc(kB);
  test::import_ok(other, *blob);
  EXPECT_EQ(test::values_of(other), test::values_of(doc));
  EXPECT_TRUE(doc->txn->lock()->has_value());
}

}  // namespace
}  // namespace dorv::internal
