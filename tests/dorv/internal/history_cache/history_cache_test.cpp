// The history caches' answers on small histories: the winning write of map
// keys, the last value and place of movable-list elements with their
// fallbacks, the tree records, and when the caches are built and dropped.
#include <gtest/gtest.h>

#include "history_fixture.h"

namespace dorv::internal {
namespace {

using common::DorvValue;
using common::IdFull;
using common::IdLp;
using testing::HistoryFixture;
using testing::idlp;

DorvValue i64(std::int64_t v) {
  return DorvValue(v);
}

TEST(MapHistoryCache, TheLatestVisibleWriteOfEachKey) {
  HistoryFixture h;
  h.set(1, "a", i64(1));   // 0@1, lamport 0
  h.set(2, "a", i64(2));   // 0@2, lamport 0: the same lamport, a higher peer
  h.set(2, "b", i64(20));  // 1@2, lamport 1
  h.sync(1, 2);
  h.set(1, "a", std::nullopt);  // 1@1, lamport 2: deletes a
  h.set_in(h.map2, 1, "a", i64(9));
  struct Case {
    VersionVector vv;
    MapOpsAtVersion want;
  };
  const Case cases[] = {
      {{}, {}},
      {{{1, 1}}, {{"a", {i64(1), 1, 0}}}},
      {{{1, 1}, {2, 1}}, {{"a", {i64(2), 2, 0}}}},
      {{{2, 2}}, {{"a", {i64(2), 2, 0}}, {"b", {i64(20), 2, 1}}}},
      {{{1, 2}, {2, 2}}, {{"a", {std::nullopt, 1, 2}}, {"b", {i64(20), 2, 1}}}},
      {{{1, 5}, {2, 5}}, {{"a", {std::nullopt, 1, 2}}, {"b", {i64(20), 2, 1}}}},
  };
  auto cache = h.oplog->history_cache().lock();
  auto index = cache->get_checkout_index();
  ASSERT_TRUE(index);
  for (const Case& c : cases) {
    auto got = (*index)->map.get_container_latest_op_at_vv(h.map, c.vv, *h.oplog);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want) << to_debug_string(c.vv);
  }
  auto other = (*index)->map.get_container_latest_op_at_vv(h.map2, {{1, 5}, {2, 5}}, *h.oplog);
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, (MapOpsAtVersion{{"a", {i64(9), 1, 3}}}));
}

TEST(MapHistoryCache, TheSameOperationTwiceLeavesOneRecord) {
  HistoryFixture h;
  h.set(1, "a", i64(1));
  auto cache = h.oplog->history_cache().lock();
  auto index = cache->get_checkout_index();
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)->map.size(), 1u);
  const std::optional<BlockChangeRef> change = h.oplog->change_store().get_change({1, 0});
  ASSERT_TRUE(change);
  cache->insert_by_new_change(change->change(), true, true);
  EXPECT_EQ((*index)->map.size(), 1u);
}

TEST(MovableListHistoryCache, ValuesAndPlacesWithTheirFallbacks) {
  HistoryFixture h;
  const IdFull e = h.insert(1, i64(7));  // 0@1, lamport 0
  const IdLp elem = idlp(e);
  h.sync(2, 1);
  h.sync(3, 1);
  const IdFull set2 = h.set_element(2, elem, i64(20));  // lamport 1
  const IdFull set3 = h.set_element(3, elem, i64(30));  // lamport 1, a higher peer
  const IdFull move2 = h.move(2, elem);                 // lamport 2
  auto cache = h.oplog->history_cache().lock();
  auto index = cache->get_checkout_index();
  ASSERT_TRUE(index);
  const MovableListHistoryCache& ml = (*index)->movable_list;
  struct Value {
    VersionVector vv;
    std::optional<std::pair<DorvValue, IdLp>> want;
  };
  const Value values[] = {
      {{}, std::nullopt},
      {{{4, 1}}, std::nullopt},  // the insertion is not in the version
      {{{1, 1}}, std::pair{i64(7), elem}},
      {{{1, 1}, {2, 1}}, std::pair{i64(20), idlp(set2)}},
      {{{1, 1}, {2, 1}, {3, 1}}, std::pair{i64(30), idlp(set3)}},
  };
  for (const Value& v : values) {
    auto got = ml.last_value(elem, v.vv, *h.oplog);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, v.want) << to_debug_string(v.vv);
  }
  struct Place {
    VersionVector vv;
    common::Lamport max_lamport;
    std::optional<IdFull> want;
  };
  const Place places[] = {
      {{{1, 1}}, 0xFFFF'FFFF, e},
      {{{3, 1}}, 0xFFFF'FFFF, std::nullopt},
      {{{1, 1}, {2, 3}}, 0xFFFF'FFFF, move2},
      {{{1, 1}, {2, 3}}, 1, e},
  };
  for (const Place& p : places) {
    auto got = ml.last_pos(elem, p.vv, p.max_lamport, *h.oplog);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, p.want) << to_debug_string(p.vv) << " up to " << p.max_lamport;
  }
  // An element the history never made is an error, not a stop.
  EXPECT_FALSE(ml.last_pos(IdLp{9, 4}, {{1, 1}}, 0xFFFF'FFFF, *h.oplog));
}

TEST(ContainerHistoryCache, BuiltOnFirstUseKeptCurrentAndRebuiltAfterFreeAll) {
  HistoryFixture h;
  h.set(1, "a", i64(1));
  {
    auto cache = h.oplog->history_cache().lock();
    EXPECT_FALSE(cache->has_checkout_caches());
    EXPECT_FALSE(cache->has_importing_caches());
    ASSERT_TRUE(cache->get_checkout_index());
    EXPECT_TRUE(cache->has_checkout_caches());
    EXPECT_TRUE(cache->has_importing_caches());
  }
  h.set(1, "b", i64(2));
  {
    auto cache = h.oplog->history_cache().lock();
    EXPECT_EQ((*cache->get_checkout_index())->map.size(), 2u);
    cache->free_all();
    EXPECT_FALSE(cache->has_checkout_caches());
  }
  h.set(1, "c", i64(3));
  auto cache = h.oplog->history_cache().lock();
  auto index = cache->get_checkout_index();
  ASSERT_TRUE(index);
  auto got = (*index)->map.get_container_latest_op_at_vv(h.map, {{1, 3}}, *h.oplog);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 3u);
}

TEST(ContainerHistoryCache, TreeOperationsByLamportAndPeer) {
  HistoryFixture h;
  const common::TreeID a{1, 0}, b{2, 0};
  const fractional_index::FractionalIndex at;
  h.tree_op(1, TreeOp{TreeOp::Create{a, std::nullopt, at}});
  h.tree_op(2, TreeOp{TreeOp::Create{b, std::nullopt, at}});
  h.sync(1, 2);
  h.tree_op(1, TreeOp{TreeOp::Move{b, a, at}});
  auto cache = h.oplog->history_cache().lock();
  auto tree = cache->get_importing_cache(h.tree);
  ASSERT_TRUE(tree);
  EXPECT_FALSE(cache->has_checkout_caches());
  std::vector<std::pair<IdLp, common::Counter>> got;
  for (const auto& [id, info] : (*tree)->ops)
    got.emplace_back(id, info.counter);
  EXPECT_EQ(got,
            (std::vector<std::pair<IdLp, common::Counter>>{{{1, 0}, 0}, {{2, 0}, 0}, {{1, 1}, 1}}));
  EXPECT_TRUE(std::holds_alternative<TreeOp::Move>((*tree)->ops.rbegin()->second.op->v));
}

// Operations that do not fit their container's kind (which neither a decoded
// block nor a state's local check lets through) are passed over, whether
// the caches are built from the history or kept current as changes come.
TEST(ContainerHistoryCache, OperationsOfAnotherKindArePassedOver) {
  const common::TreeID a{1, 0};
  const fractional_index::FractionalIndex at;
  for (const bool built_first : {false, true}) {
    HistoryFixture h;
    if (built_first) {
      auto cache = h.oplog->history_cache().lock();
      ASSERT_TRUE(cache->get_checkout_index());
    }
    h.set_in(h.tree, 1, "k", i64(1));  // a map write on the tree
    h.tree_op(1, TreeOp{TreeOp::Create{a, std::nullopt, at}});
    h.tree_op(2, TreeOp{TreeOp::Delete{a}});  // and a tree operation on the map:
    h.commit(2, h.map, std::make_shared<const TreeOp>(TreeOp{TreeOp::Delete{a}}));
    h.commit(2, h.list, MapSet{common::InternalString("k"), i64(2)});  // a map write on the list
    h.set(1, "k", i64(3));

    auto cache = h.oplog->history_cache().lock();
    auto tree = cache->get_importing_cache(h.tree);
    ASSERT_TRUE(tree);
    std::vector<std::pair<IdLp, common::Counter>> got;
    for (const auto& [id, info] : (*tree)->ops)
      got.emplace_back(id, info.counter);
    EXPECT_EQ(got, (std::vector<std::pair<IdLp, common::Counter>>{{{2, 0}, 0}, {{1, 1}, 1}}))
        << built_first;
    auto index = cache->get_checkout_index();
    ASSERT_TRUE(index);
    EXPECT_EQ((*index)->map.size(), 1u) << built_first;
  }
}

}  // namespace
}  // namespace dorv::internal
