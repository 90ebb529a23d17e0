/*
 * Keeps a movable list in two linked parts: a tree of slots, which fixes the order, and a table of
 * elements, which holds each value, the id of the write that set it and the id of its slot. A slot
 * that names no element is dead: it counts in op indices but not in visible ones. Two side indexes
 * lead from a slot id to its tree leaf and from a child container to the element last known to
 * hold it. A new element takes three steps: insert_list_item makes a dead slot, update_value fills
 * the table and update_pos ties the two together. Local operations and differences are both built
 * from these steps and list_drain.
 */
#include "dorv/internal/state/movable_list_state.h"

#include <string>
#include <unordered_set>

#include "dorv/base/panic.h"
#include "local_ops.h"

namespace dorv::internal::state {

namespace {

// Measures the tree in op indices, where a dead slot is as long as a visible one. OpIndexFinder
// uses it to turn such an index into a place in the tree.
struct IncludeDeadLen {
  static std::uint64_t of_cache(const MovableListCache& c) {
    return btree::widen(c.include_dead_len);
  }
  static std::uint64_t of_elem(const ListItem&) { return 1; }
};

using OpIndexFinder = btree::LengthFinder<IncludeDeadLen>;

const common::ContainerID* container_of(const common::DorvValue& v) {
  return v.get<common::ContainerID>();
}

const MovableListInnerDelta& delta_of(const InternalDiff& diff) {
  const auto* d = diff.get<MovableListInnerDelta>();
  if (!d)
    base::panic("broken invariant: a movable list state was given a difference of another kind");
  return *d;
}

[[noreturn]] void missing_element() {
  base::panic("broken invariant: a slot names an element the element table does not hold");
}

}  // namespace

std::string to_debug_string(const ListItem& item) {
  return "ListItem { pointed_by: " +
         (item.pointed_by ? "Some(" + common::to_debug_string(*item.pointed_by) + ")"
                          : std::string("None")) +
         ", id: " + common::to_debug_string(item.id) + " }";
}

std::string to_debug_string(const MovableListCache& cache) {
  return "Cache { include_dead_len: " + std::to_string(cache.include_dead_len) +
         ", user_len: " + std::to_string(cache.user_len) + " }";
}

const Element* InnerState::element(common::CompactIdLp id) const {
  const auto it = elements_.find(id);
  return it == elements_.end() ? nullptr : &it->second;
}

// Appends a slot that is already tied to its element: pos is overwritten with the slot's id, so
// the two name each other whatever the caller passed. Repeated ids are not checked here and would
// replace the earlier index entries.
void InnerState::push_inner(common::IdFull list_item_id,
                            std::optional<std::pair<common::CompactIdLp, Element>> element) {
  ListItem item{std::nullopt, list_item_id};
  if (element) {
    auto& [elem_id, e] = *element;
    e.pos = item.idlp();
    if (const auto* child = container_of(e.value))
      child_container_to_elem_.insert_or_assign(*child, elem_id);
    item.pointed_by = elem_id;
    elements_.insert_or_assign(elem_id, std::move(e));
  }
  const btree::Cursor at = list_.push(item);
  id_to_list_leaf_.insert_or_assign(item.idlp(), at.leaf);
}

// The slot starts out dead and becomes visible when update_pos gives it an element. A pos equal to
// op_len() appends.
void InnerState::insert_list_item(std::size_t pos, common::IdFull id) {
  if (pos > op_len())
    base::panic("broken invariant: a slot inserted at " + std::to_string(pos) +
                " of a movable list of " + std::to_string(op_len()));
  const ListItem item{std::nullopt, id};
  const btree::InsertOutcome at = list_.insert(OpIndexFinder(pos), item);
  // A slot has length one, so an op index falls between slots and no insert should have to divide
  // one.
  if (at.split_right)
    base::panic("broken invariant: inserting into a movable list cut a slot");
  id_to_list_leaf_.insert_or_assign(item.idlp(), at.cursor.leaf);
}

// Stores the value without comparing ids; a caller that must keep newer writes does that first.
// Returns the value replaced, or nullopt when the element is new.
std::optional<common::DorvValue> InnerState::update_value(common::CompactIdLp elem_id,
                                                          common::DorvValue value,
                                                          common::IdLp value_id) {
  if (const auto* child = container_of(value))
    child_container_to_elem_.insert_or_assign(*child, elem_id);
  const auto it = elements_.find(elem_id);
  if (it == elements_.end()) {
    // The new element has no slot yet: kNoneIdLp stays as its position until update_pos is called.
    elements_.emplace(elem_id, Element{std::move(value), value_id, kNoneIdLp});
    return std::nullopt;
  }
  Element& e = it->second;
  // The old container's record goes only if it still names this element, since another one may
  // have claimed the container meanwhile. With equal values the record was just written above and
  // has to stay.
  if (const auto* old_child = container_of(e.value); old_child && !(e.value == value)) {
    const auto hint = child_container_to_elem_.find(*old_child);
    if (hint != child_container_to_elem_.end() && hint->second == elem_id)
      child_container_to_elem_.erase(hint);
  }
  e.value_id = value_id;
  return std::exchange(e.value, std::move(value));
}

// Points the element at slot new_pos and lets go of the old slot. With remove_old the old slot
// leaves the tree; without it the slot stays as a dead one, so the op indices of the others do not
// shift.
PosUpdate InnerState::update_pos(common::CompactIdLp elem_id, common::IdLp new_pos,
                                 bool remove_old) {
  PosUpdate out;
  std::optional<common::IdLp> old_pos;
  if (const auto it = elements_.find(elem_id); it != elements_.end()) {
    if (it->second.pos == new_pos)
      return out;
    old_pos = it->second.pos;
    it->second.pos = new_pos;
  } else {
    // The slot can be known before the value; the empty value and kNoneIdLp hold the place until
    // update_value fills them.
    elements_.emplace(elem_id, Element{common::DorvValue(), kNoneIdLp, new_pos});
  }
  if (const auto leaf = id_to_list_leaf_.find(new_pos); leaf != id_to_list_leaf_.end()) {
    auto item = list_.get_elem_mut(leaf->second);
    if (!item)
      base::panic("broken invariant: the slot index names a leaf the tree does not hold");
    // Read before the next line overwrites it; apply_diff uses the answer to decide whether the
    // element stays.
    out.new_item_was_empty = !item->pointed_by;
    item->pointed_by = elem_id;
    // The slot was edited in place, so the lengths cached above it must be refreshed, or visible
    // indices would miss the change.
    list_.recursive_update_cache(leaf->second.arena(), true, std::nullopt);
    out.new_leaf = leaf->second;
  }
  if (!old_pos || *old_pos == new_pos)
    return out;
  // An element fresh from update_value arrives here with kNoneIdLp as its old position. Finding no
  // old slot is accepted when remove_old is false and panics when it is true.
  const auto old_leaf = id_to_list_leaf_.find(*old_pos);
  if (remove_old) {
    if (old_leaf == id_to_list_leaf_.end())
      base::panic("broken invariant: the old slot of a moved element is not in the slot index");
    // The leaf is copied out because erasing the index entry invalidates old_leaf.
    const btree::LeafIndex leaf = old_leaf->second;
    id_to_list_leaf_.erase(old_leaf);
    const std::optional<ListItem> removed = list_.remove_leaf(btree::Cursor{leaf, 0});
    if (!removed || removed->pointed_by != elem_id)
      base::panic("broken invariant: the old slot of a moved element held another element");
    return out;
  }
  if (old_leaf != id_to_list_leaf_.end()) {
    auto item = list_.get_elem_mut(old_leaf->second);
    if (!item)
      base::panic("broken invariant: the slot index names a leaf the tree does not hold");
    item->pointed_by.reset();
    list_.recursive_update_cache(old_leaf->second.arena(), true, std::nullopt);
    out.old_leaf = old_leaf->second;
  }
  return out;
}

// Removes the slots [start, end), counted in op indices, along with the elements they hold.
// on_drained receives each element just before it leaves the table; dead slots go without a call.
// Records of child containers are left behind, and get_child_index copes with that.
void InnerState::list_drain(std::size_t start, std::size_t end, const OnDrained& on_drained) {
  if (start > end || end > op_len())
    base::panic("broken invariant: removing slots " + std::to_string(start) + ".." +
                std::to_string(end) + " of a movable list of " + std::to_string(op_len()));
  if (start == end)
    return;
  // Both ends are looked up before the drain starts, while the indices still describe the whole
  // tree.
  const auto from = list_.query_with_finder_return(OpIndexFinder(start)).first;
  const auto to = list_.query_with_finder_return(OpIndexFinder(end)).first;
  btree::Drain<MovableListTreeTrait> drain(list_, from, to);
  while (std::optional<ListItem> item = drain.next()) {
    id_to_list_leaf_.erase(item->idlp());
    if (!item->pointed_by)
      continue;
    const auto e = elements_.find(*item->pointed_by);
    if (e == elements_.end())
      missing_element();
    if (on_drained)
      on_drained(*item->pointed_by, std::move(e->second));
    elements_.erase(e);
  }
}

// Adds up the cached lengths of everything in front of the leaf. In the slots dead, A, dead, B the
// answer for B is 3 by op index and 1 by visible index. A leaf holds a single slot and the cursor
// stands at offset 0, so the element callback has nothing to add.
std::size_t InnerState::index_before(btree::LeafIndex leaf, IndexKind kind) const {
  std::uint64_t before = 0;
  list_.visit_previous_caches(
      btree::Cursor{leaf, 0},
      [&](const MovableListCache& c) {
        before += btree::widen(kind == IndexKind::visible ? c.user_len : c.include_dead_len);
      },
      [](const ListItem&, std::size_t) {});
  return static_cast<std::size_t>(before);
}

// A dead slot has a visible index too: the number of visible slots in front of it.
std::optional<std::size_t> InnerState::get_list_item_index(common::IdLp id, IndexKind kind) const {
  const auto it = id_to_list_leaf_.find(id);
  if (it == id_to_list_leaf_.end())
    return std::nullopt;
  return index_before(it->second, kind);
}

std::optional<std::size_t> InnerState::get_child_index(const common::ContainerID& id,
                                                       IndexKind kind) const {
  const auto hint = child_container_to_elem_.find(id);
  if (hint == child_container_to_elem_.end())
    return std::nullopt;
  // The record is only a hint and may outlive a drained element or a replaced value, so the
  // element must exist and still hold this container. A stale hint gives nullopt.
  const Element* e = element(hint->second);
  if (!e)
    return std::nullopt;
  const auto* held = container_of(e->value);
  if (!held || *held != id)
    return std::nullopt;
  const auto leaf = id_to_list_leaf_.find(e->pos);
  if (leaf == id_to_list_leaf_.end())
    return std::nullopt;
  const auto item = list_.get_elem(leaf->second);
  if (!item)
    return std::nullopt;
  // Unlike a stale hint, this cannot come from normal updates: an element and its slot have to
  // name each other.
  if (item->pointed_by != hint->second)
    base::panic("broken invariant: an element's slot does not point back to it");
  return index_before(leaf->second, kind);
}

std::vector<common::DorvValue> InnerState::visible_values() const {
  std::vector<common::DorvValue> out;
  out.reserve(visible_len());
  // The filter passes over parts of the tree with nothing visible. Dead slots next to visible ones
  // still come through, hence the check in the loop.
  auto it = list_.iter_with_filter<int>([](const MovableListCache& c) {
    return std::pair{c.user_len > 0, 0};
  });
  while (auto visited = it.next()) {
    const ListItem& item = *visited->elem;
    if (!item.pointed_by)
      continue;
    const Element* e = element(*item.pointed_by);
    if (!e)
      missing_element();
    out.push_back(e->value);
  }
  return out;
}

std::optional<ListItem> InnerState::get_list_item(common::IdLp id) const {
  const auto leaf = id_to_list_leaf_.find(id);
  if (leaf == id_to_list_leaf_.end())
    return std::nullopt;
  const auto item = list_.get_elem(leaf->second);
  if (!item)
    return std::nullopt;
  return *item;
}

common::DorvValue MovableListState::get_value() const {
  return common::DorvValue(inner_.visible_values());
}

// Local operations apply without comparing ids. The outcome lists the child containers that a
// deletion or a set pushed out of the list.
LocalOpOutcome MovableListState::apply_local_op(const RawOp& raw, const Op&) {
  const auto* list = std::get_if<raw_op::ListOp>(&raw.content);
  if (!list)
    base::panic("broken invariant: a movable list state was given an operation of another kind");
  LocalOpOutcome outcome;
  const common::IdFull id = raw.id_full();
  if (const auto* ins = std::get_if<raw_op::Insert>(list)) {
    const auto* values = std::get_if<std::vector<common::DorvValue>>(&ins->slice);
    if (!values)
      base::panic("broken invariant: a text insert reached a movable list state");
    for (std::size_t i = 0; i < values->size(); ++i) {
      // Each value is an atom of its own: three values from lamport 20 become elements 20, 21 and
      // 22 in neighbouring slots, each with its slot id and value id equal to its element id.
      const common::IdFull at = advanced(id, i);
      const common::CompactIdLp elem_id = common::CompactIdLp::make(at.peer, at.lamport);
      const common::IdLp idlp{at.peer, at.lamport};
      inner_.insert_list_item(static_cast<std::size_t>(ins->pos) + i, at);
      inner_.update_value(elem_id, (*values)[i], idlp);
      // remove_old is false because the element is new and has no earlier slot to take away.
      inner_.update_pos(elem_id, idlp, false);
    }
  } else if (const auto* del = std::get_if<DeleteSpanWithId>(list)) {
    // For a backward span with pos 5 and signed_len -3 the range is [3, 6), so slots 3, 4 and 5
    // go.
    const auto [start, end] = deleted_range(del->span);
    inner_.list_drain(start, end, [&outcome](common::CompactIdLp, Element&& e) {
      if (const auto* child = container_of(e.value))
        outcome.deleted_containers.push_back(*child);
    });
  } else if (const auto* mv = std::get_if<list_op::Move>(list)) {
    // The new slot goes in while the old one is still there, so a move to the right aims one
    // further. Moving A from 0 to 2 in A, B, C inserts at 3, and taking out the old slot leaves B,
    // C, A with A at 2. A move to the left needs no correction.
    const std::size_t at = mv->from < mv->to ? std::size_t{mv->to} + 1 : std::size_t{mv->to};
    inner_.insert_list_item(at, id);
    const auto elem_id = common::CompactIdLp::try_from(mv->elem_id);
    if (!elem_id)
      base::panic("broken invariant: a moved element has no compact id");
    // The element keeps its id and takes the operation's id as its position. A local move removes
    // the old slot, so it leaves no dead one behind.
    inner_.update_pos(*elem_id, {id.peer, id.lamport}, true);
  } else if (const auto* set = std::get_if<list_op::Set>(list)) {
    const auto elem_id = common::CompactIdLp::try_from(set->elem_id);
    if (!elem_id)
      base::panic("broken invariant: a set element has no compact id");
    const std::optional<common::DorvValue> old =
        inner_.update_value(*elem_id, set->value, {id.peer, id.lamport});
    if (old) {
      if (const auto* child = container_of(*old))
        outcome.deleted_containers.push_back(*child);
    }
  } else {
    base::panic("internal error: entered unreachable code");
  }
  return outcome;
}

// Walks the difference against the current state without changing it, so conditions that would
// make apply_diff panic halfway can be reported as an error beforehand.
std::expected<void, common::DorvError> MovableListState::validate_diff(const InternalDiff& diff,
                                                                       DiffMode mode) const {
  const MovableListInnerDelta& delta = delta_of(diff);
  auto refuse = [](const std::string& message) {
    return std::unexpected(common::DorvError(
        common::DorvError::Unknown{common::format_internal_error_message(message)}));
  };
  const std::size_t len = inner_.op_len();
  // Inserts do not advance it, since they use up no existing slot. Retain 2 followed by delete 3
  // records the range [2, 5) and goes on from 5.
  std::size_t old = 0;  // op index in the current slots
  std::vector<std::pair<std::size_t, std::size_t>> deleted;
  std::unordered_set<common::IdLp, common::IdHash> inserted;
  for (const auto& item : delta.list.vec) {
    if (const auto* r = item.as_retain()) {
      old += r->retain;
      if (len < old)
        return refuse("movable list diff retains " + std::to_string(old) +
                      " items but state only has " + std::to_string(len));
    } else if (const auto* d = item.as_delete()) {
      if (len < old + d->delete_count)
        return refuse("movable list diff deletes " + std::to_string(d->delete_count) + " at " +
                      std::to_string(old) + " but state only has " + std::to_string(len));
      deleted.emplace_back(old, old + d->delete_count);
      old += d->delete_count;
    } else {
      for (const common::IdFull& id : item.as_insert()->insert) {
        const common::IdLp idlp{id.peer, id.lamport};
        // Checks both the state and the earlier inserts of this difference, as the slot index can
        // hold an id once.
        if (inner_.has_list_item(idlp) || !inserted.insert(idlp).second)
          return refuse("movable list diff inserts an item it already has");
      }
    }
  }
  for (const auto& [elem_id, e] : delta.elements) {
    if (e.pos && e.value_id)
      continue;
    // An incomplete change completes from the element it names: the element
    // must be there when the change is applied.
    const Element* current = inner_.element(elem_id);
    bool drained = false;
    if (current) {
      // The position is taken as an op index because the recorded ranges are in op indices as
      // well.
      if (const auto at = inner_.get_list_item_index(current->pos, IndexKind::op)) {
        for (const auto& [start, end] : deleted)
          drained = drained || (start <= *at && *at < end);
      }
    }
    // Outside a checkout apply_diff fills the missing half from the element as it is drained, so a
    // drained element still counts as present. In a checkout it does not, and the change would
    // have nothing to complete it.
    if (!current || (drained && mode == DiffMode::checkout))
      return refuse("movable list diff changes an element it neither has nor places");
  }
  return {};
}

// Works in four passes: deletions, insertions, element changes, and last the removal of elements
// that found no place. Deletions and insertions are split so that each walk can use plain indices,
// and the slots must exist before elements can be tied to them.
void MovableListState::apply_diff(const InternalDiff& diff, const StateDiffContext& ctx) {
  const MovableListInnerDelta& delta = delta_of(diff);
  const bool import_mode = ctx.mode == DiffMode::import;
  std::unordered_map<common::CompactIdLp, common::DorvValue, CompactIdLpHash> removed;
  // Element changes completed from the elements the deletions removed.
  std::unordered_map<common::CompactIdLp, ElementDelta, CompactIdLpHash> completed;

  std::size_t c = 0;
  for (const auto& item : delta.list.vec) {
    if (const auto* r = item.as_retain()) {
      c += r->retain;
    } else if (const auto* d = item.as_delete()) {
      // c stays put after a deletion because the slots behind move up. With retain 1, insert X,
      // delete 1 on A, B, C this pass drains B at index 1, and the next pass puts X at index 1 to
      // give A, X, C.
      inner_.list_drain(c, c + d->delete_count, [&](common::CompactIdLp id, Element&& e) {
        // Notes each drained element; one that a later change puts back is struck off again.
        removed.insert_or_assign(id, e.value);
        if (ctx.mode == DiffMode::checkout)
          return;
        const auto change = delta.elements.find(id);
        if (change == delta.elements.end())
          return;
        // The table entry is about to vanish, so a change that carries only a value or only a
        // position borrows the other half now. The value and its id are borrowed together.
        ElementDelta filled = change->second;
        if (!filled.value_id) {
          filled.value = e.value;
          filled.value_id = e.value_id;
        }
        if (!filled.pos)
          filled.pos = e.pos;
        completed.insert_or_assign(id, std::move(filled));
      });
    }
  }

  c = 0;
  for (const auto& item : delta.list.vec) {
    if (const auto* r = item.as_retain()) {
      c += r->retain;
    } else if (const auto* ins = item.as_insert()) {
      // These slots are dead at first; the element changes below give them their elements.
      // Deletions are skipped in this pass because their slots are already gone.
      for (const common::IdFull& id : ins->insert)
        inner_.insert_list_item(c++, id);
    }
  }

  for (const auto& [elem_id, original] : delta.elements) {
    const auto done = completed.find(elem_id);
    const ElementDelta& change = done == completed.end() ? original : done->second;
    // When update_pos reports that an empty slot was filled, the element is in the list again and
    // must leave removed, or the last loop would take it out. Without that report it is removed at
    // once.
    auto placed = [&](const PosUpdate& update) {
      if (update.new_item_was_empty)
        removed.erase(elem_id);
      else
        inner_.remove_element(elem_id);
    };
    if (const Element* current = inner_.element(elem_id)) {
      const common::IdLp old_pos = current->pos;
      // An import takes the value only if its id is greater than the one held. Other modes skip
      // that comparison, so a checkout can return to an older value; the position below follows
      // the same rule.
      if (change.value_id && !(change.value == current->value) &&
          (!import_mode || current->value_id < *change.value_id)) {
        removed.erase(elem_id);
        inner_.update_value(elem_id, change.value, *change.value_id);
      }
      if (change.pos && *change.pos != old_pos && (!import_mode || old_pos < *change.pos))
        placed(inner_.update_pos(elem_id, *change.pos, false));
      continue;
    }
    // A new element needs both halves. Drained elements outside a checkout have theirs in
    // completed, so a gap here means the difference does not fit the state.
    if (!change.pos || !change.value_id)
      base::panic(
          "broken invariant: a movable list difference places an element it lacks "
          "without its slot or value");
    // update_value comes first and creates the element with no position, so update_pos then finds
    // no old slot to let go of.
    inner_.update_value(elem_id, change.value, *change.value_id);
    placed(inner_.update_pos(elem_id, *change.pos, false));
  }
  // What is left lost its slot and was not put back by a change.
  for (const auto& [elem_id, value] : removed)
    inner_.remove_element(elem_id);
}

}  // namespace dorv::internal::state
