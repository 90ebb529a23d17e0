// The shallow-root states of a real container store read through the
// history caches: a document's lists, movable list, map, text and tree
// exported as an image, taken in as the shallow root of another, and read
// back as their content.
#include <gtest/gtest.h>

#include "../state/doc_fixture.h"
#include "dorv/internal/history_cache/container_history_cache.h"
#include "dorv/internal/history_cache/gc_root_store.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {
namespace {

using common::ContainerType;
using common::DorvValue;
using state::test::Doc;

// Writes five root containers in one document, exports it as an image and decodes that into a
// second document whose shallow root covers all nine operations, 0@1 to 8@1. The decoded states
// are then read in two ways: straight from what load_all returns, and through the history caches
// of an OpLog that is given no operation, so the answers there can come only from the store. The
// second half looks its containers up again by name, since an index belongs to the arena that made
// it.
TEST(GcRootStore, TheShallowRootsStatesReadAsTheirContent) {
  Doc base;
  const ContainerIdx list = base.root("l", ContainerType::list());
  const ContainerIdx moving = base.root("ml", ContainerType::movable_list());
  const ContainerIdx map = base.root("m", ContainerType::map());
  const ContainerIdx text = base.root("t", ContainerType::text());
  const ContainerIdx tree = base.root("tr", ContainerType::tree());
  base.list_insert(list, 0, {DorvValue("a"), DorvValue("b")});        // 0@1, 1@1
  base.list_insert(moving, 0, {DorvValue("x")});                      // 2@1
  base.map_set(map, "k", DorvValue("v"));                             // 3@1
  base.map_set(map, "gone", std::nullopt);                            // 4@1
  base.text_insert(text, 0, "hi");                                    // 5@1, 6@1
  const auto [top, top_meta] = base.tree_create(tree, std::nullopt);  // 7@1
  const auto [leaf, leaf_meta] = base.tree_create(tree, top);         // 8@1
  (void)top_meta;
  (void)leaf_meta;
  base.commit();
  // The root stands at the last operation, 8@1, so the image's root state holds everything written
  // above.
  const Frontiers root(common::ID{1, base.counter - 1});
  const bytes::BytesSlice image = base.export_image();

  Doc read;
  ASSERT_TRUE(read.state.store().decode_gc(image, root, read.config));
  const std::shared_ptr<ShallowRootStore> store = shallow_root_store_of(
      read.state.store().shallow_root_store(), read.arena, read.config, read.peer->load());
  auto all = store->load_all();
  ASSERT_TRUE(all) << all.error().message();
  // The pointers lead into `all`, which therefore has to outlive this map.
  std::map<std::string, const ShallowRootContent*> by_name;
  // The tree nodes' data maps are there too, under normal ids.
  for (const auto& [idx, content] : *all)
    if (const auto* named = read.arena.get_container_id(idx)->as_root())
      by_name[std::string(named->name.as_str())] = &content;
  ASSERT_EQ(by_name.size(), 5u);

  const auto& items = std::get<ShallowRootContent::List>(by_name["l"]->v).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].value, DorvValue("b"));
  EXPECT_EQ(items[1].id.counter, 1);
  // An item of a plain list carries no element id; only the movable list's item below has one.
  EXPECT_FALSE(items[1].elem);
  const auto& moved = std::get<ShallowRootContent::List>(by_name["ml"]->v).items;
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].value, DorvValue("x"));
  // With a single peer the Lamport time runs level with the counter, so the element inserted at
  // 2@1 is peer 1, Lamport 2.
  EXPECT_EQ(moved[0].elem, common::CompactIdLp::make(1, 2));
  const auto& entries = std::get<ShallowRootContent::Map>(by_name["m"]->v).entries;
  // The deleted key still has its entry, with no value, so a reader can tell a deletion from a key
  // never written.
  ASSERT_EQ(entries.size(), 2u);
  std::map<std::string, std::optional<DorvValue>> values;
  for (const ShallowMapEntry& e : entries)
    values[std::string(e.key.as_str())] = e.value;
  EXPECT_EQ(values, (std::map<std::string, std::optional<DorvValue>>{{"gone", std::nullopt},
                                                                     {"k", DorvValue("v")}}));
  const auto& chunks = std::get<ShallowRootContent::Text>(by_name["t"]->v).chunks;
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].text()->as_str(), "hi");
  const auto& nodes = std::get<ShallowRootContent::Tree>(by_name["tr"]->v).nodes;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].id, top);
  EXPECT_FALSE(nodes[0].parent);
  EXPECT_EQ(nodes[1].id, leaf);
  EXPECT_EQ(nodes[1].parent, top);
  // The leaf was never moved after its creation, so its last move is the creating operation 8@1.
  EXPECT_EQ(nodes[1].last_move.counter, 8);

  // Through the history caches of the reading document.
  OpLog oplog(read.arena, read.config);
  auto cache = oplog.history_cache().lock();
  cache->set_shallow_root_store(store);
  const ContainerIdx read_list = read.root("l", ContainerType::list());
  // The span's end is exclusive: counters 0 and 1 of peer 1, one chunk for each item.
  auto found = cache->find_list_chunks_in(read_list, {1, {0, 2}});
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(std::get<DorvValue>((*found)[0].values), DorvValue("a"));
  auto index = cache->get_checkout_index();
  ASSERT_TRUE(index);
  auto latest =
      (*index)->map.get_container_latest_op_at_vv(read.root("m", ContainerType::map()), {}, oplog);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->at("k").value, DorvValue("v"));
  // The element is named by peer and Lamport time, and the empty version still finds the root's
  // value.
  auto value = (*index)->movable_list.last_value({1, 2}, {}, oplog);
  ASSERT_TRUE(value && *value);
  EXPECT_EQ((*value)->first, DorvValue("x"));
}

}  // namespace
}  // namespace dorv::internal
