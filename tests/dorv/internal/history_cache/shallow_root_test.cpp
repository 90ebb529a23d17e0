// The history caches over a shallow root's states: map keys and
// movable-list elements the root holds answer at every version, tree nodes
// stand as moves, lists and texts are read back by id, and a store that
// cannot decode its states is an error that leaves no half-built cache.
#include <gtest/gtest.h>

#include "dorv/internal/history_cache/container_history_cache.h"
#include "history_fixture.h"

namespace dorv::internal {
namespace {

using common::DorvValue;
using common::IdFull;
using common::IdLp;
using testing::HistoryFixture;

// Tests the history caches against a shallow root written out by hand. FakeStore stands in for the
// real container store: a test fills `contents`, hands the store to the cache, and the cache reads
// it through load_all and get. HistoryFixture adds ordinary operations on top where a test needs
// later history. The root's ids are chosen apart from the fixture's own, so each expected answer
// shows whether it came from the root or from the log.
class FakeStore : public ShallowRootStore {
 public:
  std::vector<std::pair<ContainerIdx, ShallowRootContent>> contents;
  // While set, both reads fail; it can be cleared on the same store to let a later read succeed.
  bool broken = false;

  std::expected<std::vector<std::pair<ContainerIdx, ShallowRootContent>>, common::DorvError>
  load_all() override {
    if (broken)
      return std::unexpected(common::DorvError(common::DorvError::DecodeError{"broken state"}));
    return contents;
  }
  // A container the root does not hold is an empty optional, not an error; only `broken` gives an
  // error.
  std::expected<std::optional<ShallowRootContent>, common::DorvError> get(
      ContainerIdx container) override {
    if (broken)
      return std::unexpected(common::DorvError(common::DorvError::DecodeError{"broken state"}));
    for (const auto& [idx, content] : contents)
      if (idx == container)
        return content;
    return std::nullopt;
  }
};

DorvValue str(const char* s) {
  return DorvValue(std::string(s));
}

TEST(ShallowRootCache, RootValuesAnswerAtEveryVersion) {
  HistoryFixture h;
  auto store = std::make_shared<FakeStore>();
  const IdLp old_elem{5, 2};
  // A map entry lists Lamport time before peer, while the expected records below list the peer
  // first: `3, 5` here comes back as `5, 3`. The list item's id is peer 5, Lamport 2, counter 9,
  // and its element id repeats the peer and Lamport time.
  store->contents = {
      {h.map, {ShallowRootContent::Map{{{"a", str("root"), 3, 5}, {"gone", std::nullopt, 4, 6}}}}},
      {h.list,
       {ShallowRootContent::List{{{{5, 2, 9}, str("x"), common::CompactIdLp::make(5, 2)}}}}},
  };
  h.oplog->history_cache().lock()->set_shallow_root_store(store);
  // Peer 1 writes elsewhere first, so its later operations come after the
  // root's Lamport times.
  for (int i = 0; i < 5; ++i)
    h.set_in(h.map2, 1, "z", DorvValue(std::int64_t{i}));
  h.set(1, "a", str("later"));               // 5@1, lamport 5
  const IdFull moved = h.move(1, old_elem);  // 6@1, lamport 6
  auto cache = h.oplog->history_cache().lock();
  auto index = cache->get_checkout_index();
  ASSERT_TRUE(index);
  struct Case {
    VersionVector vv;
    MapOpsAtVersion want;
  };
  // The five writes to `map2` take counters 0 to 4, so `{1, 5}` stops just short of the later
  // write 5@1 and `{1, 6}` includes it. That write wins with Lamport 5 over the root's 3. The
  // deleted key is reported throughout.
  const Case cases[] = {
      {{}, {{"a", {str("root"), 5, 3}}, {"gone", {std::nullopt, 6, 4}}}},
      {{{1, 5}}, {{"a", {str("root"), 5, 3}}, {"gone", {std::nullopt, 6, 4}}}},
      {{{1, 6}}, {{"a", {str("later"), 1, 5}}, {"gone", {std::nullopt, 6, 4}}}},
  };
  for (const Case& c : cases) {
    auto got = (*index)->map.get_container_latest_op_at_vv(h.map, c.vv, *h.oplog);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want) << to_debug_string(c.vv);
  }
  // The value needs no version to show it: even the empty one answers from the root. `{1, 7}`
  // includes the move 6@1, which changes the place and not the value.
  for (const VersionVector& vv : {VersionVector{}, VersionVector{{1, 7}}, VersionVector{{5, 10}}}) {
    auto value = (*index)->movable_list.last_value(old_elem, vv, *h.oplog);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (std::pair{str("x"), IdLp{5, 2}})) << to_debug_string(vv);
  }
  // The place: the root's item once the version holds it, a later move once
  // it holds that.
  auto at_root = (*index)->movable_list.last_pos(old_elem, {{5, 10}}, 0xFFFF'FFFF, *h.oplog);
  ASSERT_TRUE(at_root);
  // The version has nothing of peer 1, so the move is hidden and the root item's full id, counter
  // 9, is the place.
  EXPECT_EQ(*at_root, (IdFull{5, 2, 9}));
  auto after = (*index)->movable_list.last_pos(old_elem, {{5, 10}, {1, 7}}, 0xFFFF'FFFF, *h.oplog);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, moved);
}

TEST(ShallowRootCache, TreeNodesStandAsMovesToWhereTheyAre) {
  HistoryFixture h;
  auto store = std::make_shared<FakeStore>();
  const fractional_index::FractionalIndex at;
  // Each node gives its id, parent, position and last move. The second node was created as 0@8 but
  // last moved by peer 9, so a mix-up of the two ids would show.
  store->contents = {{h.tree,
                      {ShallowRootContent::Tree{{{{7, 1}, std::nullopt, at, {7, 5, 3}},
                                                 {{8, 0}, common::TreeID{7, 1}, at, {9, 6, 4}}}}}}};
  h.oplog->history_cache().lock()->set_shallow_root_store(store);
  auto cache = h.oplog->history_cache().lock();
  auto tree = cache->get_importing_cache(h.tree);
  ASSERT_TRUE(tree);
  ASSERT_EQ((*tree)->ops.size(), 2u);
  // Operations are keyed by the last move's Lamport time and peer, not by the node's id, so the
  // parent at Lamport 5 comes before its child at 6.
  EXPECT_EQ((*tree)->ops.begin()->first, (IdLp{7, 5}));
  EXPECT_EQ((*tree)->ops.begin()->second.counter, 3);
  const auto& move = std::get<TreeOp::Move>((*tree)->ops.rbegin()->second.op->v);
  EXPECT_EQ(move.target, (common::TreeID{8, 0}));
  EXPECT_EQ(move.parent, (common::TreeID{7, 1}));
  auto diff = (*tree)->tree.lock();
  // The version covers node ids as well as moves. Peer 7 has node 1 and move 3, which gives end 4;
  // peer 8 has only node 0, end 1; peer 9 has only move 4, end 5.
  EXPECT_EQ(diff->cache_vv, (VersionVector{{7, 4}, {8, 1}, {9, 5}}));
  ASSERT_EQ(diff->moves.at({8, 0}).size(), 1u);
  // The root's tree is already settled, so its moves are entered as having taken effect.
  EXPECT_TRUE(diff->moves.at({8, 0}).begin()->took_effect);
  EXPECT_EQ(diff->moves.at({8, 0}).begin()->id, (IdFull{9, 6, 4}));
}

// A text at the root: "ab" by 1 from counter 0, a bold style 3@1 (start
// anchor 3@1, end anchor 4@1) around "cde" by 2 from counter 10.
std::vector<RichtextStateChunk> root_text() {
  const bytes::BytesSlice ab = bytes::BytesSlice::from_bytes(bytes::view_of(std::string("ab")));
  const bytes::BytesSlice cde = bytes::BytesSlice::from_bytes(bytes::view_of(std::string("cde")));
  // Both anchors share this one style operation and differ only in their anchor type; the end
  // anchor's id is the operation's counter plus one.
  auto bold = std::make_shared<const StyleOp>(
      StyleOp{8, 1, 3, common::InternalString("bold"), DorvValue(true), {}});
  return {TextChunk::make(ab, {1, 0, 0}), RichtextStateChunk::new_style(bold, AnchorType::Start),
          TextChunk::make(cde, {2, 10, 10}), RichtextStateChunk::new_style(bold, AnchorType::End)};
}

// Writes chunks as a short string: text as `[content first-counter]`, a start anchor as `<` and an
// end anchor as `>`. A cut chunk thus shows both its remaining text and its shifted id.
std::string form(const std::vector<RichtextStateChunk>& chunks) {
  std::string out;
  for (const RichtextStateChunk& c : chunks) {
    if (const TextChunk* t = c.text())
      out += "[" + std::string(t->as_str()) + " " + std::to_string(t->id().counter) + "]";
    else
      out += c.anchor()->anchor_type == AnchorType::Start ? "<" : ">";
  }
  return out;
}

TEST(ShallowRootCache, ListsAndTextsReadBackById) {
  HistoryFixture h;
  auto store = std::make_shared<FakeStore>();
  const ContainerIdx text =
      h.arena.register_container(common::ContainerID::new_root("x", common::ContainerType::text()));
  // The items' counters are deliberately out of list order, with one item of peer 4 among those of
  // peer 3, so the lookups below have to sort and filter.
  store->contents = {
      {h.list,
       {ShallowRootContent::List{{{{3, 0, 5}, str("p"), std::nullopt},
                                  {{3, 0, 2}, str("q"), std::nullopt},
                                  {{4, 0, 3}, str("r"), std::nullopt},
                                  {{3, 0, 9}, str("s"), std::nullopt}}}}},
      {text, {ShallowRootContent::Text{root_text()}}},
  };
  auto cache = h.oplog->history_cache().lock();
  // Without a store the lookup succeeds with nothing found.
  EXPECT_TRUE(cache->find_list_chunks_in(h.list, {3, {0, 10}})->empty());
  cache->set_shallow_root_store(store);
  const auto ids = [](const std::vector<SliceWithId>& items) {
    std::vector<common::Counter> out;
    for (const SliceWithId& s : items)
      out.push_back(s.id.counter);
    return out;
  };
  // The answer is in counter order although 5 stands before 2 in the list. Counter 9 lies past the
  // end, and counter 3 belongs to peer 4.
  EXPECT_EQ(ids(*cache->find_list_chunks_in(h.list, {3, {0, 6}})),
            (std::vector<common::Counter>{2, 5}));
  // A backwards span includes its start and excludes its end: 9 down to 2, still answered in
  // ascending order.
  EXPECT_EQ(ids(*cache->find_list_chunks_in(h.list, {3, {9, 1}})),
            (std::vector<common::Counter>{2, 5, 9}));
  // The root holds nothing for this map, which gives an empty answer and not an error.
  EXPECT_TRUE(cache->find_list_chunks_in(h.map, {3, {0, 10}})->empty());

  struct Case {
    common::IdSpan span;
    std::string want;
  };
  // Text is cut at either end to fit the span, and the first counter moves with a cut at the
  // front: `cde` from 10 asked from 11 becomes `de` at 11. An anchor takes up one counter and is
  // either in or out.
  const Case cases[] = {
      {{1, {1, 3}}, "[b 1]"},   // cut to the overlap; the start anchor 3@1 lies outside
      {{1, {1, 4}}, "[b 1]<"},  // the start anchor's id 3@1 lies inside
      {{1, {4, 5}}, ">"},       // the end anchor is 4@1
      {{2, {11, 20}}, "[de 11]"}, {{2, {12, 9}}, "[cde 10]"},  // a backwards span covers 10..12
      {{5, {0, 100}}, ""},
  };
  for (const Case& c : cases) {
    auto got = cache->find_text_chunks_in(text, c.span);
    ASSERT_TRUE(got);
    EXPECT_EQ(form(*got), c.want) << common::to_debug_string(c.span);
  }
  // Reading in root order takes no span, so the chunks come back whole, in the text's own order
  // and from both peers.
  EXPECT_EQ(form(*cache->find_text_chunks_in_shallow_root_order(text)), "[ab 0]<[cde 10]>");
  auto end = cache->find_text_style_end_in_shallow_root(text, {1, 3});
  ASSERT_TRUE(end && *end);
  EXPECT_EQ((*end)->first.cnt, 3);
  EXPECT_EQ((*end)->second, 5u);  // six entities before the end anchor, less one
  // A style is found by its start anchor's id only; 4@1 is the end anchor. The dereference expects
  // a successful answer that holds nothing.
  EXPECT_FALSE(*cache->find_text_style_end_in_shallow_root(text, {1, 4}));
  EXPECT_FALSE(*cache->find_text_style_end_in_shallow_root(h.map, {1, 3}));
}

// Uses one cache object throughout: first every read fails on the broken store, then the same
// store is mended and asked again.
TEST(ShallowRootCache, AStoreThatDoesNotDecodeIsAnErrorAndLeavesNoCache) {
  HistoryFixture h;
  auto store = std::make_shared<FakeStore>();
  store->broken = true;
  h.set(1, "a", str("v"));
  auto cache = h.oplog->history_cache().lock();
  cache->set_shallow_root_store(store);
  EXPECT_FALSE(cache->get_checkout_index());
  // The failed build must leave neither cache behind; a partial one would pass for complete at the
  // next request and answer without the root.
  EXPECT_FALSE(cache->has_checkout_caches());
  EXPECT_FALSE(cache->has_importing_caches());
  EXPECT_FALSE(cache->get_importing_cache(h.tree));
  // A list lookup passes the store's failure on, unlike a missing store, which gives an empty
  // answer.
  EXPECT_FALSE(cache->find_list_chunks_in(h.list, {1, {0, 1}}));
  store->broken = false;
  // The failure is not remembered: the next request builds the caches anew.
  auto index = cache->get_checkout_index();
  ASSERT_TRUE(index);
  // The mended store has no contents, so the only record is the write of `a` from the log.
  EXPECT_EQ((*index)->map.size(), 1u);
}

}  // namespace
}  // namespace dorv::internal
