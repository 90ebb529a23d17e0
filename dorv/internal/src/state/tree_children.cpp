// The children of one tree node: a sorted vector, or a B-tree ordered by
// position with a table from each child to its leaf.
#include <algorithm>
#include <string>

#include "dorv/base/panic.h"
#include "dorv/internal/state/tree_state.h"

namespace dorv::internal::state {

std::string to_debug_string(const NodePosition& pos) {
  return "NodePosition { position: " + fractional_index::to_debug_string(pos.position) +
         ", idlp: " + common::to_debug_string(pos.idlp) + " }";
}

std::string to_debug_string(const ChildTreeTrait::Elem& e) {
  return "Elem { pos: " + to_debug_string(e.pos) + ", id: " + common::to_debug_string(e.id) + " }";
}

std::string to_debug_string(const ChildTreeTrait::Cache& c) {
  const std::string range = c.range ? "Some(" + to_debug_string(c.range->first) + ".." +
                                          to_debug_string(c.range->second) + ")"
                                    : std::string("None");
  return "Cache { range: " + range + ", len: " + std::to_string(c.len) + " }";
}

// Rebuilds a parent's cache from its children, which stand in position order. The range therefore
// runs from the low end of the first child that has one to the high end of the last: children
// a..c, none and f..k give a..k.
void ChildTreeTrait::calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children) {
  c = {};
  const btree::Child<Cache>* first = nullptr;
  const btree::Child<Cache>* last = nullptr;
  for (const auto& child : children) {
    c.len += child.cache.len;
    if (!child.cache.range)
      continue;
    if (!first)
      first = &child;
    last = &child;
  }
  if (first)
    c.range = std::pair{first->cache.range->first, last->cache.range->second};
}

// Finds the child to descend into by binary search. With children 1..3, 5..7 and 9..11, key 8
// settles on base 1, which lies below it, and the answer is child 2, not found; key 6 gives child
// 1, found. The children must not be empty, since child 0 is read even when the loop does not run.
btree::Choice KeyQuery::choose_child(
    std::span<const btree::Child<ChildTreeTrait::Cache>> children) const {
  // Whether the slot lies above the key (-1 below, 0 holding it, 1 above).
  const auto order = [&](std::size_t i) {
    const auto& range = children[i].cache.range;
    // A child without a range counts as below the key, so the search moves on past it.
    if (!range || key > range->second)
      return -1;
    if (key < range->first)
      return 1;
    return 0;
  };
  std::size_t base = 0;
  std::size_t size = children.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    if (order(base + half) <= 0)
      base += half;
    size -= half;
  }
  const int at_base = order(base);
  if (at_base == 0)
    return {base, true};
  const std::size_t i = at_base > 0 ? base : base + 1;
  // A key above all ranges would give one past the end; it is held at the last child, so that the
  // key can go in behind that child's content.
  return {std::min(i, children.size() - 1), false};
}

// A leaf element holds one child, so the offset is 0 for before it (or at it, when found) and 1
// for after it.
btree::Choice KeyQuery::confirm_leaf(const ChildTreeTrait::Elem& e) const {
  if (key == e.pos)
    return {0, true};
  return {key < e.pos ? std::size_t{0} : std::size_t{1}, false};
}

void ChildTree::insert_child(NodePosition pos, common::TreeID id) {
  // The key needs its own copy because pos is moved into the element within the same call.
  const NodePosition key = pos;
  const btree::InsertOutcome at =
      tree.insert(KeyQuery{key}, ChildTreeTrait::Elem{std::move(pos), id});
  id_to_leaf.insert_or_assign(id, at.cursor.leaf);
}

void ChildTree::push_child_in_order(NodePosition pos, common::TreeID id) {
  const btree::Cursor at = tree.push(ChildTreeTrait::Elem{std::move(pos), id});
  id_to_leaf.insert_or_assign(id, at.leaf);
}

void NodeChildren::insert_child(NodePosition pos, common::TreeID id) {
  if (auto* small = std::get_if<Small>(&v_)) {
    if (small->size() < kMaxSmallLen) {
      const auto at =
          std::upper_bound(small->begin(), small->end(), pos,
                           [](const NodePosition& p, const auto& pair) { return p < pair.first; });
      // upper_bound returns the first larger position, so an equal one can only stand directly
      // before it.
      if (at != small->begin() && std::prev(at)->first == pos)
        base::panic("broken invariant: a tree node's children hold one position twice");
      small->insert(at, {std::move(pos), id});
      return;
    }
    upgrade();
  }
  std::get<ChildTree>(v_).insert_child(std::move(pos), id);
}

void NodeChildren::push_child_in_order(NodePosition pos, common::TreeID id) {
  if (auto* small = std::get_if<Small>(&v_)) {
    // Positions must be pushed in strictly rising order, because appending does no search. The
    // check comes before the size test, so it also covers the push that triggers the upgrade.
    if (!small->empty() && !(small->back().first < pos))
      base::panic("assertion failed: last.0 < pos");
    if (small->size() < kMaxSmallLen) {
      small->emplace_back(std::move(pos), id);
      return;
    }
    upgrade();
  }
  std::get<ChildTree>(v_).push_child_in_order(std::move(pos), id);
}

// Removes a child by id alone; an id that is not listed changes nothing. The small form scans its
// pairs, while the large form gets the leaf from id_to_leaf and needs no position.
void NodeChildren::delete_child(common::TreeID id) {
  if (auto* small = std::get_if<Small>(&v_)) {
    std::erase_if(*small, [&](const auto& pair) { return pair.second == id; });
    return;
  }
  auto& large = std::get<ChildTree>(v_);
  const auto found = large.id_to_leaf.find(id);
  if (found == large.id_to_leaf.end())
    return;
  // Copied out first, because erasing the entry invalidates the iterator.
  const btree::LeafIndex leaf = found->second;
  large.id_to_leaf.erase(found);
  large.tree.remove_leaf(btree::Cursor{leaf, 0});
}

void NodeChildren::upgrade() {
  auto* small = std::get_if<Small>(&v_);
  if (!small)
    return;
  ChildTree large;
  // The positions are moved out of the small vector, and the assignment to v_ then destroys it, so
  // small must not be used after this.
  for (auto& [pos, id] : *small)
    large.insert_child(std::move(pos), id);
  v_ = std::move(large);
}

std::size_t NodeChildren::size() const {
  if (const auto* small = std::get_if<Small>(&v_))
    return small->size();
  // The root cache already holds the total, so the tree is not walked.
  return std::get<ChildTree>(v_).tree.root_cache().len;
}

std::optional<NodePosition> NodeChildren::last_position() const {
  if (const auto* small = std::get_if<Small>(&v_)) {
    if (small->empty())
      return std::nullopt;
    return small->back().first;
  }
  // The upper end of the root's range is the largest position held.
  const auto& range = std::get<ChildTree>(v_).tree.root_cache().range;
  if (!range)
    return std::nullopt;
  return range->second;
}

}  // namespace dorv::internal::state
