// Changes: atom arithmetic, slicing with its dependencies and lamports, the
// merge test by interval, and the public summary.
#include "dorv/internal/change/change.h"

#include <gtest/gtest.h>

#include <limits>

namespace dorv::internal {
namespace {

using common::ID;

constexpr common::PeerID P = 4, Q = 5;
const ContainerIdx kList = ContainerIdx::from_slot(0, common::ContainerType::list());
const ContainerIdx kOther = ContainerIdx::from_slot(1, common::ContainerType::list());

Op insert(common::Counter counter, ContainerIdx c, std::uint32_t len) {
  return Op(
      counter, c,
      InnerListOp(list_op::Insert{
          {static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(counter) + len}, 0}));
}

// A change of peer P from counter 10, lamport 50: ops of the given lengths,
// alternating between two containers so they never merge.
Change change_of(std::initializer_list<std::uint32_t> lengths) {
  Change c;
  c.id = ID{P, 10};
  c.lamport = 50;
  c.timestamp = 1000;
  c.deps = Frontiers{ID{Q, 3}, ID{P, 9}};
  common::Counter at = 10;
  bool flip = false;
  for (const auto len : lengths) {
    c.ops.push(insert(at, flip ? kOther : kList, len));
    at += static_cast<common::Counter>(len);
    flip = !flip;
  }
  return c;
}

TEST(Change, AtomArithmetic) {
  const Change c = change_of({3, 2, 5});
  EXPECT_EQ(c.atom_len(), 10);
  EXPECT_EQ(c.end_counter(), 20);
  EXPECT_EQ(c.id_last(), (ID{P, 19}));
  EXPECT_EQ(c.lamport_end(), 60);

  Change empty;
  empty.id = ID{P, 7};
  EXPECT_EQ(empty.atom_len(), 0);
  EXPECT_EQ(empty.id_last(), (ID{P, 6}));
  empty.id.counter = std::numeric_limits<common::Counter>::min();
  EXPECT_EQ(empty.id_last().counter, std::numeric_limits<common::Counter>::min());
}

TEST(Change, SliceCutsOpsAndSetsDependencies) {
  // Short and long op vectors take the linear and the binary search.
  for (const auto& c : {change_of({3, 2, 5}), change_of({1, 2, 1, 2, 1, 2, 1, 2, 1, 2})}) {
    const auto n = static_cast<std::size_t>(c.atom_len());
    for (std::size_t from = 0; from < n; ++from) {
      for (std::size_t to = from + 1; to <= n; ++to) {
        const Change s = c.slice(from, to);
        EXPECT_EQ(s.atom_len(), static_cast<common::Counter>(to - from));
        EXPECT_EQ(s.id, (ID{P, 10 + static_cast<common::Counter>(from)}));
        EXPECT_EQ(s.lamport, 50 + from);
        EXPECT_EQ(s.timestamp, c.timestamp);
        if (from == 0) {
          EXPECT_EQ(s.deps, c.deps);
        } else {
          EXPECT_EQ(s.deps, Frontiers(ID{P, 10 + static_cast<common::Counter>(from) - 1}));
        }
        // Ops are cut, never merged: each cut op lies inside one original op.
        for (const Op& op : s.ops) {
          const auto index = c.ops.search_atom_index(op.counter);
          EXPECT_LE(op.end_counter(), c.ops[index].end_counter());
          EXPECT_EQ(op.container, c.ops[index].container);
        }
      }
    }
  }
  const Change c = change_of({3, 2, 5});
  const Change from3 = c.slice(3, 6);
  EXPECT_EQ(from3.deps, Frontiers(ID{P, 12}));
  EXPECT_EQ(from3.lamport, 53u);
  EXPECT_EQ(from3.ops.size(), 2u);
  EXPECT_DEATH((void)c.slice(4, 4), "assertion failed: from < to");
  EXPECT_DEATH((void)c.slice(4, 11), "assertion failed: to <= self.atom_len\\(\\)");
}

TEST(Change, SliceKeepsTheSharedMessage) {
  Change c = change_of({4});
  c.commit_msg = std::make_shared<const std::string>("note");
  EXPECT_EQ(c.slice(1, 3).commit_msg, c.commit_msg);
}

TEST(Change, CanMergeRight) {
  const auto msg = [](const char* text) { return std::make_shared<const std::string>(text); };
  Change a = change_of({3});
  auto next = [&](std::int64_t timestamp) {
    Change b;
    b.id = ID{P, 13};
    b.lamport = 53;
    b.timestamp = timestamp;
    b.deps = Frontiers(ID{P, 12});
    b.ops.push(insert(13, kList, 1));
    return b;
  };
  struct Case {
    const char* name;
    Change b;
    std::int64_t interval;
    bool merges;
  };
  std::vector<Case> cases = {
      {"same time, interval 0", next(1000), 0, true},
      {"earlier, interval 0", next(999), 0, true},
      {"a second later, interval 0", next(1001), 0, false},
      {"within the interval", next(1900), 1000, true},
      {"past the interval", next(2001), 1000, false},
      {"far past, no wrap", next(std::numeric_limits<std::int64_t>::max()), 1000, false},
  };
  Change other_peer_dep = next(1000);
  other_peer_dep.deps = Frontiers(ID{Q, 12});
  cases.push_back({"dependency on another peer", other_peer_dep, 1000, false});
  Change two_deps = next(1000);
  two_deps.deps = Frontiers{ID{P, 12}, ID{Q, 1}};
  cases.push_back({"two dependencies", two_deps, 1000, false});
  Change no_deps = next(1000);
  no_deps.deps = Frontiers{};
  cases.push_back({"no dependency", no_deps, 1000, false});
  Change gap = next(1000);
  gap.id.counter = 14;
  cases.push_back({"counter gap", gap, 1000, false});
  Change with_msg = next(1000);
  with_msg.commit_msg = msg("x");
  cases.push_back({"message on one side", with_msg, 1000, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.can_merge_right(c.b, c.interval), c.merges);
  }

  a.timestamp = std::numeric_limits<std::int64_t>::min();
  EXPECT_FALSE(a.can_merge_right(next(std::numeric_limits<std::int64_t>::max()), 0));
  a.timestamp = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(a.can_merge_right(next(std::numeric_limits<std::int64_t>::min()), 0));

  a.timestamp = 1000;
  a.commit_msg = msg("same");
  with_msg.commit_msg = msg("same");
  EXPECT_TRUE(a.can_merge_right(with_msg, 0));
  with_msg.commit_msg = msg("other");
  EXPECT_FALSE(a.can_merge_right(with_msg, 0));
}

TEST(ChangeMeta, FromChange) {
  Change c = change_of({3, 2});
  c.commit_msg = std::make_shared<const std::string>("m");
  const auto meta = ChangeMeta::from_change(c);
  EXPECT_EQ(meta.lamport, 50u);
  EXPECT_EQ(meta.id, (ID{P, 10}));
  EXPECT_EQ(meta.timestamp, 1000);
  EXPECT_EQ(meta.deps, c.deps);
  EXPECT_EQ(meta.len, 5);
  EXPECT_EQ(meta.message, c.commit_msg);
  EXPECT_EQ(ChangeMeta::from_change(Change{}).len, 0);
}

}  // namespace
}  // namespace dorv::internal
