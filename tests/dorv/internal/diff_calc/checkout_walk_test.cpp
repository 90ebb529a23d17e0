// A document's long-lived calculator walking from version to version of a
// random history, forwards, backwards and sideways: after every checkout the
// document shows what a fresh replica built to that version shows, and so
// does a document that takes a fresh calculator for each checkout. A text's
// tracker serves a walk along one line of history without starting over.
#include <gtest/gtest.h>

#include "dorv/internal/diff_calc/container_diff_calc.h"
#include "random_history.h"

namespace dorv::internal::diff_test {
namespace {

// A random version of one or two heads inside the history.
Frontiers random_version(Replica& r, RandomEditor& editor, const std::vector<Change>& all) {
  std::vector<common::ID> ids;
  for (std::size_t n = 1 + editor.pick(2); n > 0; --n) {
    const Change& c = all[editor.pick(all.size())];
    ids.push_back(
        {c.id.peer, c.id.counter + static_cast<common::Counter>(editor.pick(c.atom_len()))});
  }
  return r.oplog().dag().vv_to_frontiers(
      *r.oplog().dag().frontiers_to_vv(Frontiers::from_ids(ids)));
}

class DorvCheckoutWalk : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DorvCheckoutWalk, EveryStepEqualsAFreshReplica) {
  World world;
  RandomEditor editor(world, GetParam() + 2000);
  const std::size_t peers = 2 + GetParam() % 3;
  const History h = make_history(world, editor, peers, 6);
  const std::vector<Change> all = h.all();

  // One walker keeps its calculator, the other takes a fresh one each step.
  Replica walker(world, 1);
  Replica fresh_walker(world, 2);
  ASSERT_TRUE(walker.import(all));
  ASSERT_TRUE(fresh_walker.import(all));
  const Frontiers head = walker.oplog().frontiers();
  for (int step = 0; step < 16; ++step) {
    // Now and then the head, so that walks start from it as well.
    const Frontiers target = step % 5 == 4 ? head : random_version(walker, editor, all);
    const auto target_vv = walker.oplog().dag().frontiers_to_vv(target);
    ASSERT_TRUE(target_vv);
    Replica fresh(world, 50 + static_cast<common::PeerID>(step));
    ASSERT_TRUE(fresh.import(within(all, *target_vv)));
    ASSERT_TRUE(walker.checkout(target));
    expect_same(seen(fresh), seen(walker), "step " + std::to_string(step));
    DiffCalculator one_time(RetainMode::persist);
    std::swap(one_time, fresh_walker.checkout_calculator());
    ASSERT_TRUE(fresh_walker.checkout(target));
    expect_same(seen(fresh), seen(fresh_walker), "step " + std::to_string(step) + ", fresh");
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DorvCheckoutWalk, ::testing::Range<std::uint32_t>(0, 10));

// Histories of text edits: once a checkout has replayed a range of history,
// later checkouts between versions inside it read their difference from the
// text's tracker without a replay. The walker first holds part of the
// history and walks inside it, then takes in the rest and walks past what it
// replayed; in every third history another peer's map write lies among the
// text edits, which the text's tracker cannot answer for. Every step equals
// a fresh replica built to that version.
class DorvCheckoutWalkText : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DorvCheckoutWalkText, InsideAndPastWhatWasReplayedEqualsAFreshReplica) {
  World world;
  RandomEditor editor(world, GetParam() + 3000);
  const History h = make_history(world, editor, 2 + GetParam() % 2, 8, Edits::text);
  std::vector<Change> all = h.all();
  Replica walker(world, 1);
  // The part first held: the history up to a version of it.
  Replica whole(world, 2);
  ASSERT_TRUE(whole.import(all));
  const Frontiers middle = random_version(whole, editor, all);
  const VersionVector middle_vv = *whole.oplog().dag().frontiers_to_vv(middle);
  if (GetParam() % 3 == 2) {
    Replica writer(world, 90);
    ASSERT_TRUE(writer.import(within(all, middle_vv)));
    Change c = writer.next_change();
    writer.push_op(c, world.map, MapSet{common::InternalString("k"), DorvValue(std::int64_t{1})});
    all.push_back(writer.commit(std::move(c)));
  }
  ASSERT_TRUE(walker.import(within(all, middle_vv)));

  auto walk = [&](const std::vector<Change>& held, const std::string& what) {
    const Frontiers head = walker.oplog().frontiers();
    for (int step = 0; step < 12; ++step) {
      // The first part's end and the head, both ways, then random versions.
      const Frontiers target = step % 4 == 0   ? middle
                               : step % 4 == 1 ? head
                                               : random_version(walker, editor, held);
      const auto target_vv = walker.oplog().dag().frontiers_to_vv(target);
      ASSERT_TRUE(target_vv);
      Replica fresh(world, 50 + static_cast<common::PeerID>(step));
      ASSERT_TRUE(fresh.import(within(held, *target_vv)));
      ASSERT_TRUE(walker.checkout(target));
      expect_same(seen(fresh), seen(walker), what + ", step " + std::to_string(step));
    }
    ASSERT_TRUE(walker.checkout(head));
  };
  walk(within(all, middle_vv), "the part");
  ASSERT_TRUE(walker.import(all));
  walk(all, "the whole");
}

INSTANTIATE_TEST_SUITE_P(Seeds, DorvCheckoutWalkText, ::testing::Range<std::uint32_t>(0, 9));

// One peer typing: every version lies on one line, and checkouts back and
// forth along it, none further back than the first one's, all read their
// difference from the tracker that first one built.
TEST(DorvCheckoutWalkLine, OneLineOfHistoryKeepsTheTextTracker) {
  World world;
  Replica author(world, 7);
  std::vector<Change> all;
  std::string expected;
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) {
    Change c = author.next_change();
    const std::string typed(1, static_cast<char>('a' + i % 26));
    const std::size_t at = (static_cast<std::size_t>(i) * 7) % (expected.size() + 1);
    const AllocatedStr s = world.arena.alloc_str_with_slice(typed);
    author.push_op(c, world.text,
                   InnerListOp(list_op::InsertText{s.bytes, s.unicode.start, 1,
                                                   static_cast<std::uint32_t>(at)}));
    expected.insert(at, typed);
    texts.push_back(expected);
    all.push_back(author.commit(std::move(c)));
  }
  const std::vector<std::size_t> walk = {3, 39, 20, 5, 30, 3, 39, 12, 13, 11};
  const tracker::Tracker* kept = nullptr;
  for (const std::size_t to : walk) {
    ASSERT_TRUE(author.checkout(Frontiers(all[to].id_last())));
    EXPECT_EQ(author.value(world.text), DorvValue(texts[to])) << "at change " << to;
    auto& entry = author.checkout_calculator().get_or_create_calc(world.text, 1);
    const auto& text = std::get<RichtextDiffCalculator>(entry.calc->variant());
    ASSERT_NE(text.crdt(), nullptr);
    if (kept)
      EXPECT_EQ(&text.crdt()->kept.get(), kept) << "the tracker started over at change " << to;
    kept = &text.crdt()->kept.get();
  }
}

}  // namespace
}  // namespace dorv::internal::diff_test
