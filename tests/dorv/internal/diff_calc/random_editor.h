// Random local edits of a replica's five root containers, made from what its
// state shows: text insertions, deletions (forward and backward runs) and
// styled ranges; list insertions and deletions; map writes and deletions;
// movable-list insertions, deletions, moves and sets; tree creations, moves
// (which, made concurrently, can cross) and deletions.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "replica.h"

namespace dorv::internal::diff_test {

// Makes random changes that fit what a replica shows at that moment. An edit starts a change, lets
// one private method per chosen container read the state and push operations, and commits the
// change through the replica. Positions and ids come from the state before the change, which is
// why a container gets at most one pick per change. All choices draw on one random engine, so the
// order of calls decides which edits a seed gives.
class RandomEditor {
 public:
  RandomEditor(World& world, std::uint32_t seed) : world_(world), rng_(seed) {}

  // Gives 0 to n - 1. n must be above 0, because n - 1 would wrap around to the largest size;
  // callers check for empty sequences first.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  std::mt19937& rng() { return rng_; }

  // One change of one to three operations on random containers.
  Change edit(Replica& r) {
    Change c = r.next_change();
    // One or two picks. A style pushes two operations, so a style and a map write make a change of
    // three.
    const std::size_t ops = 1 + pick(2);
    for (std::size_t i = 0; i < ops; ++i) {
      // Every op of the change sees the state before it: only one op per
      // container, and sequence positions as the state shows them.
      const ContainerIdx target = world_.containers[pick(5)];
      bool used = false;
      for (const Op& op : c.ops)
        used = used || op.container == target;
      // A repeated container is dropped, not drawn again, so the change may end up with fewer
      // picks.
      if (used)
        continue;
      if (target == world_.text)
        text_op(r, c);
      else if (target == world_.list)
        list_op(r, c);
      else if (target == world_.map)
        map_op(r, c);
      else if (target == world_.movable)
        movable_op(r, c);
      else
        tree_op(r, c);
    }
    // text_op pushes nothing when its deletion lands on an anchor. map_op pushes exactly one
    // operation whatever the state, so the commit gets a change with content.
    if (c.ops.empty())
      map_op(r, c);
    return r.commit(std::move(c));
  }
  // One change of one text operation.
  Change text_edit(Replica& r) {
    Change c = r.next_change();
    text_op(r, c);
    // The empty change is dropped without a commit. The retries end because at least half of the
    // kinds in text_op insert text.
    if (c.ops.empty())
      return text_edit(r);
    return r.commit(std::move(c));
  }

 private:
  std::string some_text() {
    static const char* pieces[] = {"a", "b", "c", "é", "日", "xy"};
    std::string out;
    for (std::size_t n = 1 + pick(3); n > 0; --n)
      out += pieces[pick(6)];
    return out;
  }

  void text_op(Replica& r, Change& c) {
    state::RichtextState* text = r.container(world_.text)->as_richtext();
    // The id of every text character by entity position (none for anchors).
    std::vector<std::optional<common::ID>> ids;
    text->get_mut().iter([&](const RichtextStateChunk& e) {
      if (const TextChunk* t = e.text()) {
        for (std::uint32_t k = 0; k < t->unicode_len(); ++k)
          ids.push_back(
              common::ID{t->id().peer, t->id().counter + static_cast<common::Counter>(k)});
      } else {
        // An anchor takes up a position as well: "ab" styled as a whole has four entries, with the
        // two ids in the middle.
        ids.push_back(std::nullopt);
      }
    });
    const std::size_t len = ids.size();
    const std::size_t kind = pick(10);
    // Kinds 0 to 4 insert, 5 to 7 delete, 8 and 9 style. An empty text can only be inserted into,
    // which also keeps pick(len) below from getting 0.
    if (kind < 5 || len == 0) {
      const AllocatedStr s = world_.arena.alloc_str_with_slice(some_text());
      r.push_op(
          c, world_.text,
          InnerListOp(list_op::InsertText{s.bytes, s.unicode.start, s.unicode.end - s.unicode.start,
                                          static_cast<std::uint32_t>(pick(len + 1))}));
      return;
    }
    if (kind < 8) {
      const std::size_t p = pick(len);
      if (!ids[p])
        return;
      // A run of characters typed one after another.
      std::size_t n = 1;
      // The span carries a single id, so the run may only go on while the peer is the same and the
      // counters follow each other; an anchor ends it too.
      while (n < 3 && p + n < len && ids[p + n] && ids[p + n]->peer == ids[p]->peer &&
             ids[p + n]->counter == ids[p]->counter + static_cast<common::Counter>(n))
        ++n;
      const auto signed_len = static_cast<std::int64_t>(n);
      // Both forms cover the same characters: for p = 4 and n = 3, {4, 3} goes forward and {6, -3}
      // backward over 4 to 6. The id is that of the leftmost character either way.
      const DeleteSpan span = pick(2) == 0
                                  ? DeleteSpan{static_cast<std::int64_t>(p), signed_len}
                                  : DeleteSpan{static_cast<std::int64_t>(p + n - 1), -signed_len};
      r.push_op(c, world_.text, InnerListOp(DeleteSpanWithId{*ids[p], span}));
      return;
    }
    const std::size_t start = pick(len);
    // The end is exclusive and the range holds at least one entity: with len 5 and start 3 it is 4
    // or 5.
    const std::size_t end = start + 1 + pick(len - start);
    r.push_op(c, world_.text,
              InnerListOp(list_op::StyleStart{static_cast<std::uint32_t>(start),
                                              static_cast<std::uint32_t>(end),
                                              common::InternalString(pick(2) ? "bold" : "link"),
                                              DorvValue(pick(2) == 0), TextStyleInfoFlag{0x04}}));
    r.push_op(c, world_.text, InnerListOp(list_op::StyleEnd{}));
  }

  // The method shares its name with the namespace list_op. Lookup of a name before :: ignores
  // functions, so list_op::Insert still finds the namespace.
  void list_op(Replica& r, Change& c) {
    state::ListState* list = r.container(world_.list)->as_list();
    std::vector<common::ID> ids;
    list->for_each([&](const auto& e) { ids.push_back(e.id.id()); });
    if (ids.empty() || pick(3) > 0) {
      std::vector<DorvValue> values;
      for (std::size_t n = 1 + pick(2); n > 0; --n)
        values.emplace_back(static_cast<std::int64_t>(pick(100)));
      const auto range = world_.arena.alloc_values(values);
      r.push_op(c, world_.list,
                InnerListOp(list_op::Insert{{range.start, range.end}, pick(ids.size() + 1)}));
      return;
    }
    const std::size_t p = pick(ids.size());
    r.push_op(c, world_.list,
              InnerListOp(DeleteSpanWithId{ids[p], DeleteSpan{static_cast<std::int64_t>(p), 1}}));
  }

  void map_op(Replica& r, Change& c) {
    static const char* keys[] = {"a", "b", "c"};
    std::optional<DorvValue> value;
    // One time in four the value stays empty, which deletes the key, whether or not the map holds
    // it.
    if (pick(4) > 0)
      value = DorvValue(static_cast<std::int64_t>(pick(5)));
    r.push_op(c, world_.map, MapSet{common::InternalString(keys[pick(3)]), std::move(value)});
  }

  void movable_op(Replica& r, Change& c) {
    const state::MovableListState* list = r.container(world_.movable)->as_movable_list();
    // Every slot, dead ones included, with the element it holds.
    std::vector<state::ListItem> items;
    list->inner().for_each_item([&](const state::ListItem& item) { items.push_back(item); });
    std::vector<std::size_t> alive;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].pointed_by)
        alive.push_back(i);
    }
    const std::size_t kind = pick(4);
    if (alive.empty() || kind == 0) {
      const DorvValue values[] = {DorvValue(static_cast<std::int64_t>(pick(100)))};
      const auto range = world_.arena.alloc_values(values);
      r.push_op(c, world_.movable,
                InnerListOp(list_op::Insert{{range.start, range.end}, pick(items.size() + 1)}));
      return;
    }
    // An index into all slots, not into the living ones: with slots living, dead, living, alive is
    // {0, 2} and its second entry gives position 2.
    const std::size_t at = alive[pick(alive.size())];
    // A slot and the element in it have separate ids: the deletion below names the slot's, the
    // move and the set name the element's.
    const common::IdLp elem = items[at].pointed_by->to_idlp();
    if (kind == 1) {
      r.push_op(c, world_.movable,
                InnerListOp(DeleteSpanWithId{items[at].id.id(),
                                             DeleteSpan{static_cast<std::int64_t>(at), 1}}));
    } else if (kind == 2) {
      r.push_op(c, world_.movable,
                InnerListOp(list_op::Move{static_cast<std::uint32_t>(at), elem,
                                          static_cast<std::uint32_t>(pick(items.size()))}));
    } else {
      r.push_op(c, world_.movable,
                InnerListOp(list_op::Set{elem, DorvValue(static_cast<std::int64_t>(pick(100)))}));
    }
  }

  void tree_op(Replica& r, Change& c) {
    const state::TreeState* tree = r.container(world_.tree)->as_tree();
    const auto nodes = tree->get_all_tree_nodes_under(TreeParentId::Root{});
    // One byte from 1 to 254, so siblings can get equal positions.
    const auto position = [&] {
      return fractional_index::FractionalIndex::from_bytes(
          {static_cast<std::uint8_t>(1 + pick(254))});
    };
    // A created node is named by the id of the operation creating it. In a change starting at 10,
    // a text insert of two characters in front makes that 12.
    const common::Counter counter =
        c.ops.empty() ? c.id.counter : static_cast<common::Counter>(c.ops.back().end_counter());
    const std::size_t kind = pick(4);
    if (nodes.empty() || kind < 2) {
      std::optional<common::TreeID> parent;
      if (!nodes.empty() && pick(2) == 0)
        parent = nodes[pick(nodes.size())].id;
      r.push_op(c, world_.tree,
                std::make_shared<const TreeOp>(
                    TreeOp{TreeOp::Create{{r.peer(), counter}, parent, position()}}));
      return;
    }
    const common::TreeID target = nodes[pick(nodes.size())].id;
    if (kind == 2) {
      std::optional<common::TreeID> parent;
      const common::TreeID other = nodes[pick(nodes.size())].id;
      // Keeps a node from moving under itself or its own descendant as this replica sees the tree.
      // Otherwise the parent stays empty and the node goes to the root.
      if (other != target && !tree->is_ancestor_of(target, other))
        parent = other;
      r.push_op(c, world_.tree,
                std::make_shared<const TreeOp>(TreeOp{TreeOp::Move{target, parent, position()}}));
      return;
    }
    r.push_op(c, world_.tree, std::make_shared<const TreeOp>(TreeOp{TreeOp::Delete{target}}));
  }

  // Held by reference, so the world must outlive the editor.
  World& world_;
  std::mt19937 rng_;
};

}  // namespace dorv::internal::diff_test
