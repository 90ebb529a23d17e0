// The shared arena: registration, parents and depths, the parent resolver,
// the value and string arenas, checkpoints and rollback, and the limits.
#include "dorv/internal/arena/shared_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena_ids.h"
#include "unicode_text.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using common::OffsetRange;
using testing::mergeable;
using testing::normal;
using testing::root;
using testing::utf8;

// Checks SharedArena one behaviour at a time on small tables built by hand. Tests reach the
// container table through with_containers, or through with_containers_mut when they change links.
// Slots are handed out in order of registration, so tests can expect exact numbers, and
// registering something earlier in a test shifts those after it. Depths count from 1 at a named
// root, and nullopt means that the way up is not known. The tests of limits and broken invariants
// show which calls report a refusal and which end the process.
std::size_t table_size(const SharedArena& arena) {
  return arena.with_containers([](const ArenaContainers& t) { return t.size(); });
}
// Returns a copy made inside the callback, so the result does not depend on the table afterwards.
std::vector<ContainerIdx> root_list(const SharedArena& arena) {
  return arena.with_containers([](const ArenaContainers& t) {
    return std::vector<ContainerIdx>(t.root_containers().begin(), t.root_containers().end());
  });
}
std::vector<ContainerIdx> plain_root_list(const SharedArena& arena) {
  return arena.with_containers([](const ArenaContainers& t) {
    return std::vector<ContainerIdx>(t.plain_roots().begin(), t.plain_roots().end());
  });
}
// The link step of an op that creates `child` in `parent`.
ContainerIdx link(SharedArena& arena, const ContainerID& child, ContainerIdx parent) {
  // Both calls run in one callback, so no other thread can see the child registered but not yet
  // linked. For a known id the first call answers its handle, so link also serves to relink.
  return arena.with_containers_mut([&](ArenaContainers& t) {
    const ContainerIdx idx = t.register_container(child);
    t.set_parent(idx, parent);
    return idx;
  });
}

TEST(DorvSharedArena, ANewArenaIsEmpty) {
  const SharedArena arena;
  EXPECT_EQ(arena.id_to_idx(root("doc")), std::nullopt);
  // The handle is made by hand for a slot that does not exist yet; the lookup answers nullopt
  // instead of stopping.
  EXPECT_EQ(arena.get_container_id(ContainerIdx::from_slot(0, ContainerType::map())), std::nullopt);
  EXPECT_TRUE(arena.can_import_snapshot());
  EXPECT_EQ(arena.checkpoint_for_rollback(), ArenaCheckpoint{});
  EXPECT_EQ(arena.slice_by_unicode({0, 0}).size(), 0u);
}

TEST(DorvSharedArena, RegisteringTwiceAnswersTheFirstHandle) {
  SharedArena arena;
  // The type is part of the id: peer 7, counter 3 as a list and as a tree are two containers, and
  // so are the two named doc.
  const struct {
    ContainerID id;
    ContainerIdx idx;
  } cases[] = {
      {root("doc"), ContainerIdx::from_slot(0, ContainerType::map())},
      {root("text", ContainerType::text()), ContainerIdx::from_slot(1, ContainerType::text())},
      {normal(7, 3, ContainerType::list()), ContainerIdx::from_slot(2, ContainerType::list())},
      {normal(7, 3, ContainerType::tree()), ContainerIdx::from_slot(3, ContainerType::tree())},
      {root("doc", ContainerType::text()), ContainerIdx::from_slot(4, ContainerType::text())},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arena.register_container(c.id), c.idx) << to_debug_string(c.id);
  }
  // A second pass over the same ids must find the handles of the first one and leave the table at
  // five entries.
  for (const auto& c : cases) {
    EXPECT_EQ(arena.register_container(c.id), c.idx) << to_debug_string(c.id);
    EXPECT_EQ(arena.id_to_idx(c.id), c.idx);
    EXPECT_EQ(arena.get_container_id(c.idx), c.id);
  }
  EXPECT_EQ(table_size(arena), std::size(cases));
}

TEST(DorvSharedArena, TheFirstNamedRoot) {
  SharedArena arena;
  const ContainerIdx doc = arena.register_container(root("doc"));
  EXPECT_EQ(doc.slot(), 0u);
  EXPECT_EQ(arena.get_depth(doc), 1);
  // value() succeeds and holds nullopt: the root is known to have no parent, unlike a container
  // whose parent is unknown.
  EXPECT_EQ(arena.try_get_parent(doc).value(), std::nullopt);
  EXPECT_EQ(root_list(arena), std::vector{doc});
  EXPECT_EQ(plain_root_list(arena), std::vector{doc});
}

TEST(DorvSharedArena, ANamedRootHasNoParentWhateverItsLinkSays) {
  SharedArena arena;
  const ContainerIdx doc = arena.register_container(root("doc"));
  const ContainerIdx other = arena.register_container(root("other"));
  // The table accepts the link, but get_parent goes by the id first and answers none for a named
  // root.
  arena.with_containers_mut([&](ArenaContainers& t) { t.set_parent(doc, other); });
  EXPECT_EQ(arena.get_parent(doc), std::nullopt);
}

TEST(DorvSharedArena, ANormalContainerIsUnknownUntilItsOpLinksIt) {
  SharedArena arena;
  const ContainerIdx doc = arena.register_container(root("doc"));
  const ContainerIdx child = arena.register_container(normal(1, 0));
  EXPECT_EQ(arena.get_depth(child), std::nullopt);
  // The depth is unknown for the same reason: the id of a normal container does not tell its
  // parent, and neither a link nor a resolver does here.
  EXPECT_EQ(arena.try_get_parent(child), std::unexpected(ParentUnknown{}));
  EXPECT_EQ(root_list(arena), std::vector{doc}) << "a normal id is no root";

  // The id is already registered, so this adds the link and answers the same handle.
  EXPECT_EQ(link(arena, normal(1, 0), doc), child);
  EXPECT_EQ(arena.get_depth(child), 2);
  EXPECT_EQ(arena.get_parent(child), doc);
  const ContainerIdx grandchild = link(arena, normal(1, 5, ContainerType::text()), child);
  EXPECT_EQ(arena.get_depth(grandchild), 3);
}

TEST(DorvSharedArena, AChildLinkedBeforeItsParentHasADepthGetsOneWhenAsked) {
  SharedArena arena;
  const ContainerIdx parent = arena.register_container(normal(1, 0));
  // The parent has no link of its own yet, so the child cannot be given a depth at this point.
  const ContainerIdx child = link(arena, normal(1, 1), parent);
  EXPECT_EQ(arena.get_depth(child), std::nullopt) << "the parent's chain is unknown";
  EXPECT_EQ(arena.get_depth(child), std::nullopt) << "and nothing was stored";
  const ContainerIdx doc = arena.register_container(root("doc"));
  link(arena, normal(1, 0), doc);
  // Linking the parent gave it depth 2 but did not reach down to the child. The child's 3 is
  // worked out by this call.
  EXPECT_EQ(arena.get_depth(child), 3);
}

TEST(DorvSharedArena, AMergeableChildRegistersItsNewParentsAfterIt) {
  SharedArena arena;
  // Takes slot 0, so that the slots checked below start at 1.
  const ContainerIdx first = arena.register_container(root("first"));
  const ContainerID notes = root("notes");
  const ContainerID child = mergeable(notes, "a", ContainerType::text());
  // Its id holds the whole chain, notes, then b, then c, so one registration can bring in the
  // missing b.
  const ContainerID grandchild = mergeable(mergeable(notes, "b"), "c", ContainerType::list());

  const ContainerIdx c = arena.register_container(child);
  EXPECT_EQ(c.slot(), 1u);
  const ContainerIdx n = *arena.id_to_idx(notes);
  EXPECT_EQ(n.slot(), 2u) << "the parent takes the next slot";
  EXPECT_EQ(arena.get_parent(c), n);
  EXPECT_EQ(arena.get_depth(c), 2);
  // The child comes before notes because it was registered first and pulled its parent in. As a
  // mergeable id it is left out of the plain roots.
  EXPECT_EQ(root_list(arena), (std::vector{first, c, n}));
  EXPECT_EQ(plain_root_list(arena), (std::vector{first, n}));

  // Two levels of mergeable parents above a known root.
  const ContainerIdx g = arena.register_container(grandchild);
  const ContainerIdx b = *arena.id_to_idx(mergeable(notes, "b"));
  EXPECT_EQ(g.slot(), 3u);
  EXPECT_EQ(b.slot(), 4u);
  // notes was known already, so the grandchild added itself and b, two slots and not three.
  EXPECT_EQ(table_size(arena), 5u);
  EXPECT_EQ(arena.get_parent(g), b);
  EXPECT_EQ(arena.get_parent(b), n);
  EXPECT_EQ(arena.get_depth(g), 3);

  // Below a normal map the depth waits for the map's link.
  const ContainerIdx under_normal = arena.register_container(mergeable(normal(4, 9), "k"));
  const ContainerIdx map = *arena.id_to_idx(normal(4, 9));
  EXPECT_EQ(map.slot(), under_normal.slot() + 1);
  EXPECT_EQ(arena.get_parent(under_normal), map);
  EXPECT_EQ(arena.get_depth(under_normal), std::nullopt);
  // Gives the map depth 2 below first, from which the mergeable child gets 3.
  link(arena, normal(4, 9), first);
  EXPECT_EQ(arena.get_depth(under_normal), 3);
}

TEST(DorvSharedArena, UnknownKindsShareKindBitsButNotIds) {
  SharedArena arena;
  const ContainerIdx seven = arena.register_container(root("x", *ContainerType::unknown(7)));
  const ContainerIdx twenty_three =
      arena.register_container(root("x", *ContainerType::unknown(23)));
  EXPECT_NE(seven, twenty_three);
  // A handle keeps four bits of an unknown kind, and 7 and 23 agree in those. The slots still tell
  // the handles apart, and the full type has to come from the id in the table.
  EXPECT_EQ(seven.to_raw() >> 27, twenty_three.to_raw() >> 27);
  EXPECT_EQ(arena.get_container_id(seven)->container_type(), *ContainerType::unknown(7));
  EXPECT_EQ(arena.get_container_id(twenty_three)->container_type(), *ContainerType::unknown(23));
}

TEST(DorvSharedArena, TheResolverAnswersForContainersWithoutALink) {
  SharedArena arena;
  const ContainerID doc = root("doc");
  const ContainerID map = normal(2, 1);
  const ContainerID text = normal(2, 2, ContainerType::text());
  // Counts the questions, to tell an answer taken from the table from one that came from the
  // resolver.
  int asked = 0;
  arena.set_parent_resolver([&](const ContainerID& id) -> std::optional<ContainerID> {
    ++asked;
    if (id == text) {
      return map;
    }
    if (id == map) {
      return doc;
    }
    return std::nullopt;
  });
  const ContainerIdx t = arena.register_container(text);
  // The text leads to the map and the map to doc, which the table did not know before. The depths
  // are then 1, 2 and 3.
  EXPECT_EQ(arena.get_depth(t), 3) << "the resolver registers the parents it names";
  const ContainerIdx m = *arena.id_to_idx(map);
  EXPECT_EQ(arena.get_depth(m), 2);
  EXPECT_EQ(plain_root_list(arena), std::vector{*arena.id_to_idx(doc)});

  // Asked with the table's lock held, the depth comes through the resolver too.
  const ContainerIdx other = arena.register_container(normal(2, 7, ContainerType::text()));
  arena.set_parent_resolver([&](const ContainerID& id) -> std::optional<ContainerID> {
    ++asked;
    // This resolver does not know the map's parent, so the answer 3 shows that the map's depth of
    // 2 had been stored.
    return id == normal(2, 7, ContainerType::text()) ? std::optional(map) : std::nullopt;
  });
  EXPECT_EQ(
      arena.with_containers_mut([&](ArenaContainers& table) { return table.get_depth(other); }), 3);

  // get_depth records no link; get_parent does.
  arena.set_parent_resolver([&](const ContainerID& id) -> std::optional<ContainerID> {
    ++asked;
    return id == text ? std::optional(map) : std::nullopt;
  });
  asked = 0;
  EXPECT_EQ(arena.get_parent(t), m);
  // The earlier get_depth stored the depth of the text but no link, so its parent had to be asked
  // for once.
  EXPECT_EQ(asked, 1);
  // With the resolver gone, the text's parent must come from the link just recorded. The map's
  // parent was used for a depth alone, so no link was left and it is unknown again.
  arena.set_parent_resolver({});
  EXPECT_EQ(arena.get_parent(t), m);
  EXPECT_EQ(arena.try_get_parent(m), std::unexpected(ParentUnknown{}));
}

TEST(DorvSharedArena, AResolverMayCallBackIntoTheArena) {
  SharedArena arena;
  const ContainerIdx doc = arena.register_container(root("doc"));
  const ContainerIdx child = arena.register_container(normal(1, 1));
  const ContainerIdx grandchild = arena.register_container(normal(1, 2));
  arena.set_parent_resolver([&](const ContainerID& id) -> std::optional<ContainerID> {
    // Lookups and registration from inside the resolver.
    EXPECT_TRUE(arena.id_to_idx(id).has_value());
    // Registering changes the table, so this would hang if the arena held its lock while asking.
    // The first call adds the root and later ones find it.
    arena.register_container(root("seen"));
    // The grandchild is sent to the child and the child to doc, which gives depth 3 at the bottom.
    return id == normal(1, 2) ? normal(1, 1) : *arena.get_container_id(doc);
  });
  EXPECT_EQ(arena.get_depth(grandchild), 3);
  EXPECT_EQ(arena.get_parent(grandchild), child);
  EXPECT_EQ(arena.get_parent(child), doc);
}

TEST(DorvSharedArena, WithAncestorsWalksUpToTheRoot) {
  SharedArena arena;
  const ContainerIdx doc = arena.register_container(root("doc"));
  const ContainerIdx a = link(arena, normal(1, 1), doc);
  const ContainerIdx b = link(arena, normal(1, 2, ContainerType::text()), a);
  std::vector<ContainerIdx> seen;
  // The walk begins with the container itself, not with its parent.
  arena.with_ancestors(b, [&](ContainerIdx idx) { seen.push_back(idx); });
  EXPECT_EQ(seen, (std::vector{b, a, doc}));
}

// Parents from another device can run in a circle; walks end, depths stay
// unknown.
TEST(DorvSharedArena, ACircleOfParentsEnds) {
  SharedArena arena;
  // Lies outside the circle but counts towards the table size, so the walk below may make three
  // calls: a, b and a again.
  arena.register_container(root("doc"));
  const ContainerIdx a = arena.register_container(normal(1, 1));
  const ContainerIdx b = link(arena, normal(1, 2), a);
  link(arena, normal(1, 1), b);
  EXPECT_EQ(arena.get_depth(a), std::nullopt);
  EXPECT_EQ(arena.get_depth(b), std::nullopt);
  std::vector<ContainerIdx> seen;
  arena.with_ancestors(a, [&](ContainerIdx idx) { seen.push_back(idx); });
  EXPECT_EQ(seen.size(), 3u) << "no more calls than the table has containers";

  // A resolver that answers in a circle, too.
  SharedArena resolved;
  // Each of the two ids names the other, so the second one is registered by the walk itself before
  // the circle closes.
  resolved.set_parent_resolver([](const ContainerID& id) -> std::optional<ContainerID> {
    return id == normal(5, 1) ? normal(5, 2) : normal(5, 1);
  });
  EXPECT_EQ(resolved.get_depth(resolved.register_container(normal(5, 1))), std::nullopt);
}

// A chain longer than the depth width: computed without recursion, and
// saturating instead of wrapping to "unknown".
TEST(DorvSharedArena, DepthsSaturateAtTheirWidth) {
  SharedArena arena;
  const ContainerIdx doc = arena.register_container(root("doc"));
  // More than the 65535 levels that a 16-bit depth can count.
  constexpr int kLevels = 70'000;
  // Linked bottom-up, so no depth is known until the last link.
  std::vector<ContainerIdx> chain;
  for (int i = 0; i < kLevels; ++i) {
    chain.push_back(arena.register_container(normal(1, i)));
  }
  arena.with_containers_mut([&](ArenaContainers& t) {
    // Going from the top down would give each container its depth at the time of linking. This way
    // the first get_depth has to climb nearly 70,000 links at once.
    for (int i = kLevels - 1; i > 0; --i) {
      t.set_parent(chain[i], chain[i - 1]);
    }
    t.set_parent(chain[0], doc);
  });
  EXPECT_EQ(arena.get_depth(chain[kLevels - 1]), 0xFFFF);
  // chain[i] lies i + 1 levels below doc, so its depth is i + 2. Index 100 gives 102, 0xFFFC gives
  // 0xFFFE and 0xFFFD gives 0xFFFF, where counting stops.
  EXPECT_EQ(arena.get_depth(chain[100]), 102);
  EXPECT_EQ(arena.get_depth(chain[0xFFFD]), 0xFFFF);
  EXPECT_EQ(arena.get_depth(chain[0xFFFC]), 0xFFFE);
}

TEST(DorvSharedArena, StoredTextAndItsSlices) {
  SharedArena arena;
  const AllocatedStr abc = arena.alloc_str_with_slice("abc");
  EXPECT_EQ(abc.bytes.as_str(), "abc");
  EXPECT_EQ(abc.unicode, (OffsetRange{0, 3}));
  const AllocatedStr de = arena.alloc_str_with_slice("de");
  EXPECT_EQ(de.bytes.as_str(), "de");
  // Ranges run on over the whole arena and do not start again with each text.
  EXPECT_EQ(de.unicode, (OffsetRange{3, 5}));
  const AllocatedStr nothing = arena.alloc_str_with_slice("");
  EXPECT_EQ(nothing.bytes.size(), 0u);
  EXPECT_EQ(nothing.unicode, (OffsetRange{5, 5}));
  EXPECT_NE(to_debug_string(nothing.bytes).find("start: 5, end: 5"), std::string::npos)
      << "an empty text answers an empty slice at the end of the buffer";

  SharedArena mixed;
  // The scalars take 1, 2, 3 and 1 bytes, so scalar 2 starts at byte 3 and scalar 4 would start at
  // byte 7.
  mixed.alloc_str_with_slice(utf8(U"a\u00E9\u4E2Db"));
  const auto slice = mixed.slice_by_unicode({2, 4});
  EXPECT_EQ(slice.as_str(), utf8(U"\u4E2Db"));
  EXPECT_EQ(slice.size(), 4u) << "bytes 3 to 7";
  EXPECT_EQ(mixed.slice_by_unicode({4, 4}).size(), 0u);

  const SharedArena empty;
  // The same kind of reversed range ends the process once the arena holds text; see
  // BrokenInvariantsStop.
  EXPECT_EQ(empty.slice_by_unicode({5, 2}).size(), 0u) << "any range on an empty arena";
}

TEST(DorvSharedArena, StoredValues) {
  SharedArena arena;
  const std::vector<DorvValue> first{DorvValue(1), DorvValue("two")};
  const std::vector<DorvValue> second{DorvValue(true)};
  EXPECT_EQ(arena.alloc_values(first), (OffsetRange{0, 2}));
  // An empty store answers an empty range at the current end and takes no room, so the next store
  // starts at 2 as well.
  EXPECT_EQ(arena.alloc_values({}), (OffsetRange{2, 2}));
  EXPECT_EQ(arena.alloc_values(second), (OffsetRange{2, 3}));
  EXPECT_EQ(arena.get_values({0, 2}), first);
  // The range spans two stores, as values from separate calls lie next to each other.
  EXPECT_EQ(arena.get_values({1, 3}), (std::vector<DorvValue>{DorvValue("two"), DorvValue(true)}));
}

TEST(DorvSharedArena, CanImportSnapshotUntilSomethingIsStored) {
  // The lambdas capture nothing, which lets them convert to plain function pointers.
  const struct {
    const char* what;
    void (*store)(SharedArena&);
  } cases[] = {
      {"a value", [](SharedArena& a) { a.alloc_values(std::vector<DorvValue>{DorvValue(1)}); }},
      {"a text", [](SharedArena& a) { a.alloc_str_with_slice("x"); }},
  };
  for (const auto& c : cases) {
    SharedArena arena;
    // Taken before the registrations, so the rollback takes those back too, along with the stored
    // item.
    const ArenaCheckpoint fresh = arena.checkpoint_for_rollback();
    arena.register_container(root("doc"));
    arena.register_container(normal(1, 1));
    arena.alloc_str_with_slice("");
    arena.alloc_values({});
    EXPECT_TRUE(arena.can_import_snapshot()) << "registrations and empty stores do not count";
    c.store(arena);
    EXPECT_FALSE(arena.can_import_snapshot()) << c.what;
    // Whether a snapshot may be imported depends on what is stored now, not on whether something
    // was stored before.
    arena.rollback(fresh);
    EXPECT_TRUE(arena.can_import_snapshot()) << c.what;
  }
}

TEST(DorvSharedArena, RollbackLeavesNoTrace) {
  SharedArena arena;
  const ContainerIdx doc = arena.register_container(root("doc"));
  const ContainerIdx kept = link(arena, normal(1, 1), doc);
  arena.alloc_values(std::vector<DorvValue>{DorvValue(1)});
  arena.alloc_str_with_slice(std::string(150, 'k'));
  const ArenaCheckpoint checkpoint = arena.checkpoint_for_rollback();
  EXPECT_EQ(checkpoint.containers, 2u);
  // The normal container counts among the containers but not among the roots.
  EXPECT_EQ(checkpoint.root_containers, 1u);
  EXPECT_EQ(checkpoint.plain_roots, 1u);
  EXPECT_EQ(checkpoint.values, 1u);
  EXPECT_EQ(checkpoint.strings.bytes, 150u);

  const ContainerIdx added = link(arena, normal(1, 2), kept);
  arena.register_container(mergeable(root("other"), "k"));
  // Turns a container that survives towards one that will vanish, to check that no link is left
  // pointing at a freed slot.
  arena.with_containers_mut([&](ArenaContainers& t) { t.set_parent(kept, added); });
  arena.alloc_values(std::vector<DorvValue>{DorvValue(2), DorvValue(3)});
  // Held across the rollback; the slice must keep its bytes alive although the arena drops the
  // text.
  const AllocatedStr old = arena.alloc_str_with_slice(std::string(300, 'n'));

  arena.rollback(checkpoint);
  EXPECT_EQ(arena.checkpoint_for_rollback(), checkpoint);
  EXPECT_EQ(arena.id_to_idx(normal(1, 2)), std::nullopt);
  EXPECT_EQ(arena.id_to_idx(root("other")), std::nullopt);
  // The slot is past the end now, so the handle finds nothing. Callers must drop such handles: the
  // last line gives slot 2 to another map, whose handle equals this one.
  EXPECT_EQ(arena.get_container_id(added), std::nullopt);
  EXPECT_EQ(root_list(arena), std::vector{doc});
  EXPECT_EQ(arena.try_get_parent(kept), std::unexpected(ParentUnknown{}))
      << "a link to a container rolled back goes with it";
  EXPECT_EQ(arena.get_values({0, 1}), std::vector<DorvValue>{DorvValue(1)});
  EXPECT_EQ(arena.slice_by_unicode({0, 150}).as_str(), std::string(150, 'k'));
  EXPECT_EQ(old.bytes.as_str(), std::string(300, 'n')) << "old slices keep their bytes";

  // Slots after the checkpoint are handed out again.
  EXPECT_EQ(arena.register_container(normal(9, 9)).slot(), 2u);
}

TEST(DorvSharedArena, TryFormsRefuseWhatGoesPastALimit) {
  // Each limit is small enough to be reached by hand. Limits left out keep their defaults.
  SharedArena arena(ArenaLimits{.containers = 3, .text_bytes = 10, .values = 4});
  arena.register_container(root("doc"));
  EXPECT_TRUE(arena.try_register_container(normal(1, 1)).has_value());
  // A mergeable child with a new parent needs two slots and gets none.
  EXPECT_EQ(arena.try_register_container(mergeable(root("notes"), "k")),
            std::unexpected(ArenaLimit::containers));
  // The child alone would have fitted in the one free slot, so the need for a second must be
  // noticed before anything is added.
  EXPECT_EQ(table_size(arena), 2u) << "a refused registration leaves nothing behind";
  EXPECT_TRUE(arena.try_register_container(normal(1, 2)).has_value());
  EXPECT_EQ(arena.try_register_container(normal(1, 3)), std::unexpected(ArenaLimit::containers));
  // A known id needs no new slot, so a full table does not refuse it.
  EXPECT_TRUE(arena.try_register_container(normal(1, 2)).has_value()) << "known ids still answer";

  // Eleven bytes against a limit of ten. The refusal stores nothing, so the ten bytes of the next
  // call still fit exactly.
  EXPECT_EQ(arena.try_alloc_str_with_slice("eleven byte"), std::unexpected(ArenaLimit::text_bytes));
  EXPECT_TRUE(arena.try_alloc_str_with_slice("ten bytes!").has_value());
  // A full string arena accepts an empty text but not a single byte; the value arena below treats
  // an empty store differently.
  EXPECT_TRUE(arena.try_alloc_str_with_slice("").has_value());
  EXPECT_EQ(arena.try_alloc_str_with_slice("x"), std::unexpected(ArenaLimit::text_bytes));

  const std::vector<DorvValue> five(5);
  // Five values are refused as a whole, not cut to the four that would fit.
  EXPECT_EQ(arena.try_alloc_values(five), std::unexpected(ArenaLimit::values));
  EXPECT_EQ(arena.try_alloc_values(std::span(five).first(4)), (OffsetRange{0, 4}));
  EXPECT_EQ(arena.try_alloc_values({}), std::unexpected(ArenaLimit::values))
      << "no range starts at the limit";

  SharedArena names(ArenaLimits{.mergeable_names = 30});
  // Registering this id would need its three parents too, each with a name of its own. Their names
  // together go past the limit, and not even the root is left behind.
  const ContainerID deep =
      mergeable(mergeable(mergeable(root("notes"), "first key"), "second key"), "third");
  EXPECT_EQ(names.try_register_container(deep), std::unexpected(ArenaLimit::mergeable_names));
  EXPECT_EQ(table_size(names), 0u);
  EXPECT_TRUE(names.try_register_container(mergeable(root("notes"), "k")).has_value());
}

// Here register_container, alloc_str_with_slice and alloc_values end the process where their try
// forms return the limit. EXPECT_DEATH runs its statement in a child process, so this arena is
// unchanged from one check to the next.
TEST(DorvSharedArenaDeathTest, LocalEditsStopAtALimit) {
  SharedArena arena(ArenaLimits{.containers = 1, .text_bytes = 3, .values = 1});
  arena.register_container(root("doc"));
  EXPECT_DEATH(arena.register_container(root("two")),
               "cannot register cid:root-two:Map: the document already holds 1 containers, the "
               "most it can hold");
  EXPECT_DEATH(arena.alloc_str_with_slice("four"),
               "the document's string arena cannot take 4 more bytes: it holds at most 3");
  EXPECT_DEATH(arena.alloc_values(std::vector<DorvValue>(2)),
               "the document's value arena cannot take 2 more values: it holds at most 1");
  SharedArena names(ArenaLimits{.mergeable_names = 3});
  EXPECT_DEATH(names.register_container(mergeable(root("notes"), "k")),
               "the names of its new mergeable parents hold more than 3 bytes");
}

TEST(DorvSharedArenaDeathTest, BrokenInvariantsStop) {
  SharedArena arena;
  const ContainerIdx child = arena.register_container(normal(1, 1));
  // The table holds slot 0 alone, so this handle is the first one past its end.
  const ContainerIdx beyond = ContainerIdx::from_slot(1, ContainerType::map());
  // try_get_parent reports the same unknown parent as an error value; get_parent demands that the
  // parent is known.
  EXPECT_DEATH(arena.get_parent(child), "InternalError: Parent is not registered");
  // The expected text is a regular expression, so the parentheses of the handle are escaped.
  EXPECT_DEATH(arena.get_parent(beyond),
               "get_parent of ContainerIdx\\(Map 1\\): index out of range");
  EXPECT_DEATH(arena.get_depth(beyond), "get_depth of ContainerIdx\\(Map 1\\): index out of range");
  EXPECT_DEATH(arena.with_containers_mut([&](ArenaContainers& t) { t.set_parent(child, beyond); }),
               "set_parent of ContainerIdx\\(Map 1\\): index out of range");
  // A real checkpoint with its count raised to 2 claims more containers than exist. Rolling back
  // can only shrink the table.
  ArenaCheckpoint ahead = arena.checkpoint_for_rollback();
  ahead.containers = 2;
  EXPECT_DEATH(arena.rollback(ahead),
               "rollback to a checkpoint of 2 containers, but the container table holds only 1");
  EXPECT_DEATH(arena.get_values({0, 1}), "values 0..1 of a value arena that holds 0");

  // The range checks need stored text, since an empty arena answers an empty slice for a reversed
  // range. With three scalars, an end of 4 is one too far.
  arena.alloc_str_with_slice("abc");
  EXPECT_DEATH(arena.slice_by_unicode({2, 1}), "assertion failed: start <= end");
  EXPECT_DEATH(arena.slice_by_unicode({1, 4}), "assertion failed: end <= max_len");
}

}  // namespace
}  // namespace dorv::internal
