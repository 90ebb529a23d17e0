// The document state: applying computed differences and local operations,
// ending transactions, text lengths.
#include <algorithm>
#include <string>

#include "dorv/base/diagnostics.h"
#include "dorv/base/panic.h"
#include "dorv/internal/state/doc_state.h"

namespace dorv::internal::state {

namespace {

const common::ContainerID* container_of(const common::DorvValue& v) {
  return v.get<common::ContainerID>();
}

}  // namespace

DocState::DocState(SharedArena arena, Configure config, PeerCell peer)
    : arena_(arena), config_(config), peer_(peer), store_(arena, config, peer) {}

// The index must come from this state's arena; an unknown one is a programming error and panics
// instead of returning an error.
common::ContainerID DocState::id_of(ContainerIdx idx) const {
  std::optional<common::ContainerID> id = arena_.get_container_id(idx);
  if (!id)
    base::panic("broken invariant: " + to_debug_string(idx) + " is not in the arena");
  return std::move(*id);
}

// Folds "not registered" and "registered without a parent" into one empty result. Code that has to
// tell them apart, such as validate_alive_parent_with_encoded, asks the arena directly.
std::optional<ContainerIdx> DocState::parent_of(ContainerIdx idx) const {
  const auto parent = arena_.try_get_parent(idx);
  return parent ? *parent : std::nullopt;
}

// Collects the containers a difference brings in, so apply_one can create them before the parent
// refers to them. Differences of other kinds, such as text, give an empty list.
std::vector<common::ContainerID> DocState::children_of_diff(const InternalDiff& diff) const {
  std::vector<common::ContainerID> out;
  const auto take = [&](const common::DorvValue& v) {
    if (const auto* id = container_of(v))
      out.push_back(*id);
  };
  if (const auto* list = diff.get<InternalDiff::ListRaw>()) {
    for (const auto& item : list->delta.vec) {
      const auto* insert = item.as_insert();
      if (!insert)
        continue;
      // An insert holds either one value directly or a range of values kept in the arena.
      if (const auto* value = std::get_if<common::DorvValue>(&insert->insert.values)) {
        take(*value);
        continue;
      }
      const SliceRange& range = std::get<SliceRange>(insert->insert.values);
      // Placeholder and empty ranges have no values to look up.
      if (range.is_placeholder() || range.atom_len() == 0)
        continue;
      for (const common::DorvValue& v : arena_.get_values({range.start, range.end}))
        take(v);
    }
  } else if (const auto* map = diff.get<MapDelta>()) {
    for (const auto& [key, entry] : map->updated) {
      // An entry without a value names no child.
      if (entry && entry->value)
        take(*entry->value);
    }
  } else if (const auto* movable = diff.get<MovableListInnerDelta>()) {
    for (const auto& [elem, update] : movable->elements)
      take(update.value);
  } else if (const auto* tree = diff.get<TreeDelta>()) {
    for (const TreeDeltaItem& item : tree->diff) {
      // Only a create introduces a node's data map; other tree actions concern nodes that already
      // have one.
      if (std::holds_alternative<TreeInternalDiff::Create>(item.action.v))
        out.push_back(tree_node_meta(item.target));
    }
  }
  return out;
}

// Checks all differences before apply_diff changes any container, so one that fails here is
// refused with the states untouched.
std::expected<void, common::DorvError> DocState::validate_all(
    const std::vector<InternalContainerDiff>& diffs) {
  for (const InternalContainerDiff& entry : diffs) {
    const auto* diff = std::get_if<InternalDiff>(&entry.diff);
    if (!diff)
      continue;
    auto state = store_.get_container(entry.idx);
    if (!state)
      return std::unexpected(std::move(state.error()));
    if (*state) {
      if (auto checked = (*state)->validate_diff(*diff, entry.diff_mode); !checked)
        return checked;
      continue;
    }
    // With no state in the store yet, the difference is tested against a temporary empty one. It
    // is not stored, so validation adds no containers.
    const State fresh = create_state_(entry.idx, config_.text_style_config(), peer_->load());
    if (auto checked = fresh.validate_diff(*diff, entry.diff_mode); !checked)
      return checked;
  }
  return {};
}

// Ensures the children first and only then fetches the container's state, so the state pointer is
// not held while the store takes in new containers.
std::expected<void, common::DorvError> DocState::apply_one(const InternalContainerDiff& entry,
                                                           const InternalDiff& diff) {
  for (const common::ContainerID& child : children_of_diff(diff)) {
    if (auto ensured = store_.ensure_container(child); !ensured)
      return ensured;
  }
  auto state = store_.get_or_create_mut(entry.idx);
  if (!state)
    return std::unexpected(std::move(state.error()));
  return (*state)->apply_diff(diff, StateDiffContext{arena_, entry.diff_mode});
}

// Works in a fixed order: validate everything, clear the dead cache if needed, apply from the top
// of the tree downwards, then move to the new version. It is refused inside a transaction, whose
// local changes frontiers_ does not show yet.
std::expected<void, common::DorvError> DocState::apply_diff(InternalDocDiff diff, DiffMode mode) {
  if (in_txn_) {
    return std::unexpected(common::DorvError(
        common::DorvError::TransactionError{"apply_diff should not be called in a transaction"}));
  }
  std::vector<InternalContainerDiff> diffs = std::move(diff.diff).into_owned();
  if (auto checked = validate_all(diffs); !checked)
    return checked;

  // A checkout may bring back what was deleted, and so may any difference
  // that brings a container back into view.
  const bool brings_back = std::any_of(
      diffs.begin(), diffs.end(), [](const InternalContainerDiff& d) { return d.brought_back; });
  // Cached dead entries are believed without a new climb, so they must go before anything can come
  // back to life.
  if (mode == DiffMode::checkout || brings_back)
    dead_containers_cache_.clear();
  pre_txn(diff.origin, diff.trigger);

  // Parents first: by depth, stably, unknown depths first.
  std::vector<std::pair<std::uint32_t, std::size_t>> order;
  order.reserve(diffs.size());
  // Sorts indices instead of the differences themselves. Depths of 2, unknown and 1 give the order
  // 1, 2, 0, and equal depths keep their incoming order.
  for (std::size_t i = 0; i < diffs.size(); ++i)
    order.emplace_back(arena_.get_depth(diffs[i].idx).value_or(0), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [unused, i] : order) {
    const InternalContainerDiff& entry = diffs[i];
    // The depth is asked again instead of reusing the sorted one, so a container unknown at
    // sorting time is still applied if an earlier entry has given it a place.
    const auto depth =
        arena_.with_containers_mut([&](ArenaContainers& t) { return t.get_depth(entry.idx); });
    // A container that still has no depth is logged and skipped; it does not fail the whole
    // difference.
    if (!depth) {
      const std::optional<common::ContainerID> id = arena_.get_container_id(entry.idx);
      base::info((id ? "Some(" + common::to_debug_string(*id) + ")" : std::string("None")) +
                 " is not in arena. It could be a dangling container that was deleted before "
                 "the shallow start version.");
      continue;
    }
    const auto* internal = std::get_if<InternalDiff>(&entry.diff);
    if (!internal)
      continue;
    if (auto applied = apply_one(entry, *internal); !applied)
      return applied;
  }
  // Reached only when no entry failed; an error above returns with frontiers_ still at the old
  // version.
  frontiers_ = std::move(diff.new_version).into_owned();
  return {};
}

// Runs in three steps: register the parent of each container the raw op names, make sure the
// created children exist in the store, then apply the op to its own container. The parent links
// have to come first, because reachability and depth are worked out from them.
std::expected<void, common::DorvError> DocState::apply_local_op(const RawOp& raw, const Op& op) {
  // The containers the op makes hang below its container from now on.
  std::vector<common::ContainerID> made;
  if (const auto* set = std::get_if<MapSet>(&raw.content)) {
    if (set->value && container_of(*set->value))
      made.push_back(*container_of(*set->value));
  } else if (const auto* list = std::get_if<raw_op::ListOp>(&raw.content)) {
    if (const auto* insert = std::get_if<raw_op::Insert>(list)) {
      // Only a slice of values can name containers; other slices are passed over.
      if (const auto* values = std::get_if<std::vector<common::DorvValue>>(&insert->slice)) {
        for (const common::DorvValue& v : *values) {
          if (const auto* id = container_of(v))
            made.push_back(*id);
        }
      }
    } else if (const auto* set = std::get_if<list_op::Set>(list)) {
      if (const auto* id = container_of(set->value))
        made.push_back(*id);
    }
  } else if (const auto* tree = std::get_if<std::shared_ptr<const TreeOp>>(&raw.content)) {
    // Each kind of tree op has a target, so its data map is registered below the tree whatever the
    // action is.
    const common::TreeID target = std::visit([](const auto& t) { return t.target; }, (*tree)->v);
    made.push_back(tree_node_meta(target));
  }
  if (!made.empty()) {
    // All links are set within one arena callback, and registering the id first gives set_parent
    // an index to work on.
    arena_.with_containers_mut([&](ArenaContainers& t) {
      for (const common::ContainerID& id : made)
        t.set_parent(t.register_container(id), op.container);
    });
  }

  std::vector<common::ContainerID> created;
  // The ids are gathered first and ensured after the visit has ended, so the store is not called
  // from inside the visitor.
  op.content.visit_created_children(arena_,
                                    [&](const common::ContainerID& id) { created.push_back(id); });
  for (const common::ContainerID& id : created) {
    if (auto ensured = store_.ensure_container(id); !ensured)
      return ensured;
  }

  auto state = store_.get_or_create_mut(op.container);
  if (!state)
    return std::unexpected(std::move(state.error()));
  // Only failure is passed on; the details of a successful outcome are dropped.
  auto outcome = (*state)->apply_local_op(raw, op);
  if (!outcome)
    return std::unexpected(std::move(outcome.error()));
  return {};
}

// Ends the transaction and moves the version together. ensure_all_alive_containers relies on both:
// it may use its cache again, and the changed version makes an older set miss.
void DocState::commit_txn(Frontiers new_version, std::optional<InternalDocDiff>) {
  in_txn_ = false;
  frontiers_ = std::move(new_version);
}

// Entity length needs the rich text state itself, so that branch may create the state. The other
// units are asked of the store directly.
std::expected<std::size_t, common::DorvError> DocState::get_text_len(ContainerIdx idx,
                                                                     PosType kind) {
  if (kind == PosType::Entity) {
    auto state = store_.get_or_create_mut(idx);
    if (!state)
      return std::unexpected(std::move(state.error()));
    // Asking for the entity length of a container that is not a text breaks a precondition and
    // panics.
    const RichtextState* text = (*state)->as_richtext();
    if (!text)
      base::panic("broken invariant: an entity length is asked of a container that is not a text");
    return text->len_entity();
  }
  // Any unit other than bytes and UTF-16 ends up as the Unicode length.
  StoreResult<std::optional<std::size_t>> len = kind == PosType::Bytes ? store_.text_utf8_len(idx)
                                                : kind == PosType::Utf16
                                                    ? store_.text_utf16_len(idx)
                                                    : store_.text_unicode_len(idx);
  if (!len)
    return std::unexpected(std::move(len.error()));
  // A text for which the store reports no length counts as empty, so the answer is 0.
  return len->value_or(0);
}

// Gives a plain yes or no for what check_before_decode_snapshot reports as an error: no open
// transaction, an arena and store that both accept a snapshot, and no shallow root store.
bool DocState::can_import_snapshot() const {
  return !in_txn_ && arena_.can_import_snapshot() && !store_.shallow_root_store() &&
         store_.inner().can_import_snapshot();
}

void DocState::pre_txn(const common::InternalString&, TriggerKind) {}

void DocState::convert_current_batch_diff_into_event() {}

}  // namespace dorv::internal::state
