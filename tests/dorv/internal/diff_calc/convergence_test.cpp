// Random documents of every container kind edited by two to four peers that
// sync now and then: every replica that has seen the same changes shows the
// same values and the same snapshot bytes whatever order and batching they
// arrived in, and a checkout to any version (and back) shows what a fresh
// replica built to that version shows, with the long-lived calculator and
// with a fresh one alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "random_history.h"

namespace dorv::internal::diff_test {
namespace {

class DorvDiffConvergence : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DorvDiffConvergence, EveryDeliveryOrderGivesOneState) {
  World world;
  RandomEditor editor(world, GetParam());
  const std::size_t peers = 2 + GetParam() % 3;
  const History h = make_history(world, editor, peers, 6);
  const std::vector<Change> all = h.all();

  Replica reference(world, 1);
  ASSERT_TRUE(reference.import(all));
  const Seen expected = seen(reference);

  // Whole peers' histories as batches, in every order of the peers.
  std::vector<std::size_t> order(peers);
  std::iota(order.begin(), order.end(), 0);
  std::uint64_t replica_peer = 100;
  do {
    Replica r(world, ++replica_peer);
    for (std::size_t p : order)
      ASSERT_TRUE(r.import(h.by_peer[p]));
    expect_same(expected, seen(r), "peer order");
  } while (std::next_permutation(order.begin(), order.end()));

  // Single changes and random batches in shuffled orders (a change whose
  // dependencies have not arrived waits for them).
  for (int trial = 0; trial < 3; ++trial) {
    std::vector<Change> shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), editor.rng());
    Replica r(world, ++replica_peer);
    for (std::size_t at = 0; at < shuffled.size();) {
      const std::size_t n = trial == 0 ? 1 : 1 + editor.pick(4);
      std::vector<Change> batch(shuffled.begin() + at,
                                shuffled.begin() + std::min(shuffled.size(), at + n));
      at += batch.size();
      ASSERT_TRUE(r.import(std::move(batch)));
    }
    expect_same(expected, seen(r), "shuffled");
  }
}

TEST_P(DorvDiffConvergence, CheckoutEqualsAFreshReplica) {
  World world;
  RandomEditor editor(world, GetParam() + 1000);
  const std::size_t peers = 2 + GetParam() % 3;
  const History h = make_history(world, editor, peers, 5);
  const std::vector<Change> all = h.all();

  Replica persist(world, 1);
  Replica once(world, 2);
  ASSERT_TRUE(persist.import(all));
  ASSERT_TRUE(once.import(all));
  const Frontiers head = persist.oplog().frontiers();
  const Seen at_head = seen(persist);

  for (int trial = 0; trial < 6; ++trial) {
    // A version of one or two heads.
    std::vector<common::ID> ids;
    for (std::size_t n = 1 + editor.pick(2); n > 0; --n) {
      const Change& c = all[editor.pick(all.size())];
      ids.push_back(
          {c.id.peer, c.id.counter + static_cast<common::Counter>(editor.pick(c.atom_len()))});
    }
    const Frontiers target = persist.oplog().dag().vv_to_frontiers(
        *persist.oplog().dag().frontiers_to_vv(Frontiers::from_ids(ids)));
    const auto target_vv = persist.oplog().dag().frontiers_to_vv(target);
    ASSERT_TRUE(target_vv);

    Replica fresh(world, 50 + static_cast<common::PeerID>(trial));
    ASSERT_TRUE(fresh.import(within(all, *target_vv)));
    ASSERT_EQ(fresh.oplog().vv(), *target_vv);

    ASSERT_TRUE(persist.checkout(target));
    expect_same(seen(fresh), seen(persist), "checkout, long-lived calculator");
    DiffCalculator one_time(RetainMode::once);
    std::swap(one_time, once.checkout_calculator());
    ASSERT_TRUE(once.checkout(target));
    std::swap(one_time, once.checkout_calculator());
    expect_same(seen(fresh), seen(once), "checkout, fresh calculator");
    if (trial % 2 == 1) {
      ASSERT_TRUE(persist.checkout(head));
      ASSERT_TRUE(once.checkout(head));
      expect_same(at_head, seen(persist), "back to head");
      expect_same(at_head, seen(once), "back to head, once");
    }
  }
  ASSERT_TRUE(persist.checkout(head));
  expect_same(at_head, seen(persist), "back to head at the end");
}

INSTANTIATE_TEST_SUITE_P(Seeds, DorvDiffConvergence, ::testing::Range<std::uint32_t>(0, 12));

}  // namespace
}  // namespace dorv::internal::diff_test
