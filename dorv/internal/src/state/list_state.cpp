/*
 * Keeps a list's elements in a plain vector while there are at most kMaxVectorLen of them and in a
 * length-indexed B-tree beyond that. Each form carries a map that finds child containers: the
 * vector form maps to positions, the tree form to leaves. Inserts and deletes keep the map in step
 * and switch the form when the length crosses the limit. Differences and local operations both
 * come down to insert_batch and delete_range, which panic on bad positions; validate_diff does the
 * same walk with counters alone and returns an error instead.
 */
#include "dorv/internal/state/list_state.h"

#include <algorithm>
#include <string>

#include "dorv/base/panic.h"
#include "local_ops.h"

namespace dorv::internal::state {

namespace {

using Finder = btree::LengthFinder<btree::CacheIsLength>;

const common::ContainerID* container_of(const common::DorvValue& v) {
  return v.get<common::ContainerID>();
}

[[noreturn]] void out_of_range(std::size_t pos, std::size_t len) {
  base::panic("Index " + std::to_string(pos) + " out of range. The length is " +
              std::to_string(len));
}

}  // namespace

std::string to_debug_string(const ListImpl::Elem& e) {
  return "Elem { v: " + common::to_debug_string(e.v) + ", id: " + common::to_debug_string(e.id) +
         " }";
}

std::size_t ListState::len() const {
  if (const auto* v = std::get_if<VectorForm>(&entries_))
    return v->elems.size();
  return static_cast<std::size_t>(std::get<TreeForm>(entries_).tree.root_cache());
}

// Rebuilds the whole map, since one insert or delete shifts the position of each later element.
// The vector form's length limit bounds the cost. If an id occurs twice, the later position wins.
void ListState::rebuild_child_positions(VectorForm& v) {
  if (!v.child_pos.empty())
    v.child_pos.clear();
  for (std::size_t i = 0; i < v.elems.size(); ++i) {
    if (const auto* id = container_of(v.elems[i].v))
      v.child_pos.insert_or_assign(*id, i);
  }
}

// A position equal to the length is allowed and appends; anything beyond it panics.
void ListState::insert(std::size_t pos, common::DorvValue value, common::IdFull id) {
  if (auto* v = std::get_if<VectorForm>(&entries_)) {
    if (v->elems.size() < pos)
      out_of_range(pos, v->elems.size());
    if (v->elems.size() < kMaxVectorLen) {
      v->elems.insert(v->elems.begin() + static_cast<std::ptrdiff_t>(pos),
                      Elem{std::move(value), id});
      rebuild_child_positions(*v);
      return;
    }
    // The vector is full, so this element will be number kMaxVectorLen + 1. The call replaces the
    // variant's content, so v must not be used after it.
    upgrade_to_tree();
  }
  auto& t = std::get<TreeForm>(entries_);
  if (t.tree.root_cache() < pos)
    out_of_range(pos, static_cast<std::size_t>(t.tree.root_cache()));
  const common::ContainerID* child = container_of(value);
  // The id is copied out now because value is moved into the tree before the leaf index is known.
  std::optional<common::ContainerID> child_id;
  if (child)
    child_id = *child;
  btree::LeafIndex leaf;
  if (pos == t.tree.root_cache()) {
    // At the end (as a snapshot is read): no descent.
    leaf = t.tree.push(Elem{std::move(value), id}).leaf;
  } else {
    const btree::InsertOutcome at = t.tree.insert(Finder(pos), Elem{std::move(value), id});
    if (at.split_right)
      base::panic("broken invariant: inserting into a list cut an element");
    leaf = at.cursor.leaf;
  }
  // Only the new child needs an entry. The others name leaves, not positions, so they are not
  // renumbered when elements in front of them are added.
  if (child_id)
    t.child_leaf.insert_or_assign(std::move(*child_id), leaf);
}

// Value i goes to pos + i with the id advanced by i, so three values at 2 land at 2, 3 and 4. Each
// insert picks the form anew, so a batch may turn the vector into a tree halfway through.
void ListState::insert_batch(std::size_t pos, std::vector<common::DorvValue> values,
                             common::IdFull id) {
  for (std::size_t i = 0; i < values.size(); ++i)
    insert(pos + i, std::move(values[i]), advanced(id, i));
}

ListState::TreeForm ListState::tree_of(std::vector<Elem> elems) {
  // Worked out before elems is moved into the tree; a list without children then skips the walk
  // over the leaves.
  const bool has_children = std::any_of(elems.begin(), elems.end(),
                                        [](const Elem& e) { return container_of(e.v) != nullptr; });
  TreeForm t{btree::BTree<ListImpl>::from_iter(std::move(elems)), {}};
  const std::optional<btree::LeafIndex> first = t.tree.first_leaf();
  if (!has_children || !first)
    return t;
  btree::Iter<btree::BTree<ListImpl>> leaves(t.tree, t.tree.get_path(first->arena()), {});
  while (auto leaf = leaves.next()) {
    if (const auto* child = container_of(leaf->leaf->elem.v))
      t.child_leaf.insert_or_assign(*child, btree::LeafIndex::from(leaf->path.back().arena));
  }
  return t;
}

// Replaces the whole content, including the child map. Exactly kMaxVectorLen elements still make a
// vector, the same limit that insert and the downgrade keep.
void ListState::assign(std::vector<Elem> elems) {
  if (elems.size() > kMaxVectorLen) {
    entries_ = tree_of(std::move(elems));
    return;
  }
  VectorForm v{std::move(elems), {}};
  rebuild_child_positions(v);
  entries_ = std::move(v);
}

void ListState::upgrade_to_tree() {
  entries_ = tree_of(std::move(std::get<VectorForm>(entries_).elems));
}

// Goes back to a vector as soon as the length is kMaxVectorLen or less. The elements are copied
// out before entries_ is assigned, which destroys the tree, so callers must not use a reference to
// the tree form afterwards.
void ListState::downgrade_tree_if_tiny() {
  auto* t = std::get_if<TreeForm>(&entries_);
  if (!t || t->tree.root_cache() >= kMaxVectorLen + 1)
    return;
  VectorForm v;
  auto it = t->tree.iter();
  while (auto e = it.next())
    v.elems.push_back(*e);
  rebuild_child_positions(v);
  entries_ = std::move(v);
}

// Unlike insert, this refuses a position equal to the length, as there is no element there to
// remove.
common::DorvValue ListState::delete_at(std::size_t pos) {
  if (auto* v = std::get_if<VectorForm>(&entries_)) {
    if (pos >= v->elems.size())
      out_of_range(pos, v->elems.size());
    common::DorvValue removed = std::move(v->elems[pos].v);
    v->elems.erase(v->elems.begin() + static_cast<std::ptrdiff_t>(pos));
    rebuild_child_positions(*v);
    return removed;
  }
  auto& t = std::get<TreeForm>(entries_);
  if (pos >= t.tree.root_cache())
    out_of_range(pos, static_cast<std::size_t>(t.tree.root_cache()));
  const auto found = t.tree.query_with_finder_return(Finder(pos)).first;
  std::optional<Elem> removed = t.tree.remove_leaf(found->cursor);
  if (!removed)
    base::panic("broken invariant: the leaf of a list position is not in the tree");
  if (const auto* child = container_of(removed->v))
    t.child_leaf.erase(*child);
  common::DorvValue value = std::move(removed->v);
  downgrade_tree_if_tiny();
  return value;
}

// Deletes from start up to but not including end. The ids of deleted child containers are appended
// to removed in list order; a null pointer means the caller does not want them.
void ListState::delete_range(std::size_t start, std::size_t end,
                             std::vector<common::ContainerID>* removed) {
  if (start > end || end > len())
    base::panic("broken invariant: deleting " + std::to_string(start) + ".." + std::to_string(end) +
                " of a list of " + std::to_string(len()));
  if (start == end)
    return;
  if (auto* v = std::get_if<VectorForm>(&entries_)) {
    const auto first = v->elems.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = v->elems.begin() + static_cast<std::ptrdiff_t>(end);
    if (removed) {
      for (auto it = first; it != last; ++it) {
        if (const auto* child = container_of(it->v))
          removed->push_back(*child);
      }
    }
    v->elems.erase(first, last);
    rebuild_child_positions(*v);
    return;
  }
  // A single element skips the drain; delete_at already updates the child map and the form, so
  // only the id is left to report.
  if (end - start == 1) {
    common::DorvValue value = delete_at(start);
    if (const auto* child = container_of(value); child && removed)
      removed->push_back(*child);
    return;
  }
  auto& t = std::get<TreeForm>(entries_);
  const auto from = t.tree.query_with_finder_return(Finder(start)).first;
  const auto to = t.tree.query_with_finder_return(Finder(end)).first;
  {
    // The drain works on t.tree, so its scope must close before downgrade_tree_if_tiny may replace
    // that tree.
    btree::Drain<ListImpl> drain(t.tree, from, to);
    while (std::optional<Elem> e = drain.next()) {
      if (const auto* child = container_of(e->v)) {
        t.child_leaf.erase(*child);
        if (removed)
          removed->push_back(*child);
      }
    }
  }
  downgrade_tree_if_tiny();
}

std::vector<common::DorvValue> ListState::to_vec() const {
  std::vector<common::DorvValue> out;
  out.reserve(len());
  for_each([&out](const Elem& e) { out.push_back(e.v); });
  return out;
}

// The vector form has the position at hand. The tree form starts from the child's leaf and adds up
// the lengths cached before it, so a child with 7 elements in front of it gives 7. An unknown id,
// or a map entry whose element is gone, gives an empty result.
std::optional<std::size_t> ListState::get_child_container_index(
    const common::ContainerID& id) const {
  if (const auto* v = std::get_if<VectorForm>(&entries_)) {
    const auto it = v->child_pos.find(id);
    if (it == v->child_pos.end() || it->second >= v->elems.size())
      return std::nullopt;
    return it->second;
  }
  const auto& t = std::get<TreeForm>(entries_);
  const auto it = t.child_leaf.find(id);
  if (it == t.child_leaf.end() || !t.tree.get_elem(it->second))
    return std::nullopt;
  std::uint64_t before = 0;
  t.tree.visit_previous_caches(
      btree::Cursor{it->second, 0}, [&before](const std::uint64_t& c) { before += c; },
      [](const Elem&, std::size_t) {});
  return static_cast<std::size_t>(before);
}

common::DorvValue ListState::get_value() const {
  return common::DorvValue(to_vec());
}

// index counts in the list as changed so far: retains and inserts advance it, deletes do not.
// Retain 2, delete 1, insert 3 removes position 2, fills positions 2 to 4 and ends with index 5.
void ListState::apply_diff(const InternalDiff& diff, const StateDiffContext& ctx) {
  const auto* list = diff.get<InternalDiff::ListRaw>();
  if (!list)
    base::panic("broken invariant: a list state was given a difference of another kind");
  std::size_t index = 0;
  for (const auto& item : list->delta.vec) {
    if (const auto* r = item.as_retain()) {
      index += r->retain;
    } else if (const auto* d = item.as_delete()) {
      delete_range(index, index + d->delete_count);
    } else {
      const SliceWithId& slice = item.as_insert()->insert;
      std::vector<common::DorvValue> values;
      if (const auto* range = std::get_if<SliceRange>(&slice.values)) {
        // An empty range asks nothing of the arena and inserts nothing.
        if (range->atom_len() > 0)
          values = ctx.arena.get_values(common::OffsetRange{range->start, range->end});
      } else {
        values.push_back(std::get<common::DorvValue>(slice.values));
      }
      const std::size_t n = values.size();
      insert_batch(index, std::move(values), slice.id);
      index += n;
    }
  }
}

// Follows apply_diff's steps on two counters without touching the elements. Retain 2, delete 1,
// insert 3 on a list of 5 takes len to 4 and then 7, with index ending at 5. A difference of
// another kind still panics, as it does in apply_diff.
std::expected<void, common::DorvError> ListState::validate_diff(const InternalDiff& diff) const {
  const auto* list = diff.get<InternalDiff::ListRaw>();
  if (!list)
    base::panic("broken invariant: a list state was given a difference of another kind");
  auto refuse = [](std::string message) {
    return std::unexpected(common::DorvError(
        common::DorvError::Unknown{common::format_internal_error_message(message)}));
  };
  std::size_t len = this->len();
  std::size_t index = 0;
  for (const auto& item : list->delta.vec) {
    if (const auto* r = item.as_retain()) {
      index += r->retain;
      if (len < index)
        return refuse("list diff retains " + std::to_string(index) + " items but state only has " +
                      std::to_string(len));
    } else if (const auto* d = item.as_delete()) {
      if (len < index + d->delete_count)
        return refuse("list diff deletes " + std::to_string(d->delete_count) + " at " +
                      std::to_string(index) + " but state only has " + std::to_string(len));
      len -= d->delete_count;
    } else {
      if (len < index)
        return refuse("list diff inserts at " + std::to_string(index) + " but state only has " +
                      std::to_string(len));
      const std::size_t c = item.as_insert()->insert.length();
      index += c;
      len += c;
    }
  }
  return {};
}

// The values are copied because the operation is const. Only a delete fills the outcome, with the
// ids of the child containers it removed.
LocalOpOutcome ListState::apply_local_op(const RawOp& raw, const Op&) {
  const auto* list = std::get_if<raw_op::ListOp>(&raw.content);
  if (!list)
    base::panic("broken invariant: a list state was given an operation of another kind");
  LocalOpOutcome outcome;
  if (const auto* ins = std::get_if<raw_op::Insert>(list)) {
    const auto* values = std::get_if<std::vector<common::DorvValue>>(&ins->slice);
    if (!values)
      base::panic("broken invariant: a text insert reached a list state");
    insert_batch(static_cast<std::size_t>(ins->pos), *values, raw.id_full());
  } else if (const auto* del = std::get_if<DeleteSpanWithId>(list)) {
    const auto [start, end] = deleted_range(del->span);
    delete_range(start, end, &outcome.deleted_containers);
  } else {
    base::panic("internal error: entered unreachable code");
  }
  return outcome;
}

}  // namespace dorv::internal::state
