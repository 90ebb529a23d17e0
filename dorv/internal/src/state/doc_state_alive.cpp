// The document state's other half: snapshot import checks and reset, the
// walk over alive containers with its parent checks, logical children,
// deletion and existence.
#include <string>

#include "dorv/base/panic.h"
#include "dorv/common/mergeable.h"
#include "dorv/internal/state/decode_readers.h"
#include "dorv/internal/state/doc_state.h"

namespace dorv::internal::state {

namespace {

std::string debug_optional(const std::optional<common::ContainerID>& id) {
  return id ? "Some(" + common::to_debug_string(*id) + ")" : std::string("None");
}

common::DorvError corrupted() {
  return common::DorvError(common::DorvError::DecodeDataCorruptionError{});
}

// A mergeable id can also be a root id but still has a logical parent, so only a plain root is
// alive without any further check.
bool is_plain_root(const common::ContainerID& id) {
  return id.is_root() && !id.is_mergeable();
}

}  // namespace

// Tests the same conditions as can_import_snapshot but says which group failed, so a change to one
// has to be made in both.
std::expected<void, common::DorvError> DocState::check_before_decode_snapshot() const {
  if (in_txn_)
    return std::unexpected(state_decode_error("State is in txn"));
  if (arena_.can_import_snapshot() && !store_.shallow_root_store() &&
      store_.inner().can_import_snapshot())
    return {};
  return std::unexpected(state_decode_error("State is not empty, cannot import snapshot directly"));
}

// Only frontiers_ changes here; container states have to reach the store by another path.
void DocState::init_with_states_and_version(Frontiers frontiers) {
  pre_txn(common::InternalString(""), TriggerKind::import);
  frontiers_ = std::move(frontiers);
}

// Both caches describe the contents of the old store, so they must go together with it. The arena,
// config and peer are kept and shared with the new store.
void DocState::reset_to_empty_for_failed_snapshot_import() {
  frontiers_ = Frontiers();
  store_ = ContainerStore(arena_, config_, peer_);
  in_txn_ = false;
  dead_containers_cache_.clear();
  alive_containers_cache_.reset();
}

// Gives the arena's roots that the store really holds, in arena order. The roots are loaded first
// so that those still encoded are registered before the arena is asked. A root that is merely
// registered is left out.
std::expected<std::vector<ContainerIdx>, common::DorvError> DocState::existing_retention_roots() {
  if (auto loaded = store_.inner().load_roots(); !loaded)
    return std::unexpected(std::move(loaded.error()));
  // The list is copied out so that the store lookups below run outside the arena callback.
  const std::vector<ContainerIdx> all = arena_.with_containers([](const ArenaContainers& t) {
    return std::vector<ContainerIdx>(t.root_containers().begin(), t.root_containers().end());
  });
  std::vector<ContainerIdx> out;
  for (const ContainerIdx idx : all) {
    auto held = store_.inner().contains_id(id_of(idx));
    if (!held)
      return std::unexpected(std::move(held.error()));
    if (*held)
      out.push_back(idx);
  }
  return out;
}

// Returns the set of containers reachable from the stored roots and makes sure each of them has an
// entry in the store. The result is shared and const, so a caller can keep it after the cache is
// replaced.
std::expected<std::shared_ptr<const ContainerIdxSet>, common::DorvError>
DocState::ensure_all_alive_containers() {
  auto roots = existing_retention_roots();
  if (!roots)
    return std::unexpected(std::move(roots.error()));
  // The cache counts only for the same version and the same roots in the same order. Inside a
  // transaction it is bypassed, because frontiers_ moves only at commit and would not show local
  // changes made since.
  if (!in_txn_ && alive_containers_cache_ && alive_containers_cache_->version == frontiers_ &&
      alive_containers_cache_->roots == *roots)
    return alive_containers_cache_->alive;
  // Dropped before the walk, so an error on the way leaves no outdated set behind.
  alive_containers_cache_.reset();
  auto walked = get_all_alive_container_indices_from_roots(*roots);
  if (!walked)
    return std::unexpected(std::move(walked.error()));
  auto alive = std::make_shared<const ContainerIdxSet>(std::move(*walked));
  // The walk can reach a container that its parent names but the store does not hold; such a
  // container is created here.
  for (const ContainerIdx idx : *alive) {
    const common::ContainerID id = id_of(idx);
    auto held = store_.inner().contains_id(id);
    if (!held)
      return std::unexpected(std::move(held.error()));
    if (*held)
      continue;
    if (auto ensured = store_.ensure_container(id); !ensured)
      return std::unexpected(std::move(ensured.error()));
  }
  if (in_txn_)
    return alive;
  // Read again because the walk and the ensure calls may have added roots. Keeping the earlier
  // list would make the next comparison miss.
  auto kept_roots = existing_retention_roots();
  if (!kept_roots)
    return std::unexpected(std::move(kept_roots.error()));
  // 12 bytes per slot of the set's table, 4 per root, saturating.
  const std::size_t slots = alive->bucket_count();
  // Comparing slots with the limit divided by 12 keeps slots * 12 from wrapping. SIZE_MAX then
  // fails the next test, and the set is returned without being cached.
  const std::size_t estimate =
      slots > kMaxAliveCacheBytes / 12 ? SIZE_MAX : slots * 12 + kept_roots->size() * 4;
  if (estimate <= kMaxAliveCacheBytes)
    alive_containers_cache_ = AliveContainersCache{frontiers_, std::move(*kept_roots), alive};
  return alive;
}

// Queues a child together with the parent that named it, so the walk can check that link later.
// False means the arena refused the id, which callers report as data corruption.
bool DocState::register_alive_child(ContainerIdx parent, const common::ContainerID& child,
                                    std::vector<Pending>& stack) {
  const auto idx = arena_.try_register_container(child);
  if (!idx)
    return false;
  stack.push_back({*idx, parent});
  return true;
}

// Finds the children that a container's value names and pushes them on the walk's stack. Only
// direct list elements and map entries are looked at, except in trees, whose records nest. Values
// that are neither list nor map, such as a text's string, have no children.
std::expected<void, common::DorvError> DocState::push_children_of_value(
    ContainerIdx idx, const common::DorvValue& value, std::vector<Pending>& stack) {
  const auto push = [&](const common::ContainerID& child) {
    return register_alive_child(idx, child, stack);
  };
  if (const auto* list = value.get<common::DorvListValue>()) {
    // The kind has to be tested before the plain list case, since a tree's value is also a list
    // but holds node records instead of container ids.
    if (idx.kind() == common::ContainerType::tree()) {
      // Node records at every depth: each gives its data map.
      std::vector<const common::DorvValue*> records;
      for (const common::DorvValue& v : list->get())
        records.push_back(&v);
      while (!records.empty()) {
        const common::DorvValue* record = records.back();
        records.pop_back();
        const auto* map = record->get<common::DorvMapValue>();
        const auto meta = map ? map->get().find("meta") : common::DorvMap::const_iterator();
        const auto children = map ? map->get().find("children") : common::DorvMap::const_iterator();
        // The null test on map must stay first: without a map both iterators are mere placeholders
        // and must not be compared or dereferenced.
        if (!map || meta == map->get().end() || children == map->get().end() ||
            !meta->second.get<common::ContainerID>() ||
            !children->second.get<common::DorvListValue>())
          base::panic("broken invariant: a tree value holds a malformed node record");
        if (!push(*meta->second.get<common::ContainerID>()))
          return std::unexpected(corrupted());
        for (const common::DorvValue& v : children->second.get<common::DorvListValue>()->get())
          records.push_back(&v);
      }
      return {};
    }
    for (const common::DorvValue& v : list->get()) {
      if (const auto* child = v.get<common::ContainerID>(); child && !push(*child))
        return std::unexpected(corrupted());
    }
    return {};
  }
  if (const auto* map = value.get<common::DorvMapValue>()) {
    for (const auto& [key, v] : map->get()) {
      if (const auto* child = v.get<common::ContainerID>(); child && !push(*child))
        return std::unexpected(corrupted());
    }
    // Mergeable children appear in the map as markers, not as container ids, so the loop above
    // does not see them and their ids are rebuilt here.
    for (const auto& [key, child] : mergeable_children_from_value(id_of(idx), map->get())) {
      if (!push(child))
        return std::unexpected(corrupted());
    }
    return {};
  }
  if (value.get<common::ContainerID>())
    base::panic("broken invariant: a container's value is a container reference");
  return {};
}

// Depth-first walk with an explicit stack, so deep nesting cannot exhaust the call stack. Each
// container is expanded once, but its parent is checked on every arrival. Any mismatch or read
// error ends the whole walk.
std::expected<ContainerIdxSet, common::DorvError>
DocState::get_all_alive_container_indices_from_roots(const std::vector<ContainerIdx>& roots) {
  std::vector<Pending> stack;
  for (const ContainerIdx r : roots) {
    const common::ContainerID id = id_of(r);
    std::optional<ContainerIdx> expected;
    // A mergeable root carries its parent in its id and must be checked against it; for a plain
    // root the expected parent stays empty.
    if (const auto mergeable = id.parse_mergeable()) {
      const auto parent = arena_.try_register_container(mergeable->first);
      if (!parent)
        return std::unexpected(corrupted());
      expected = *parent;
    }
    stack.push_back({r, expected});
  }
  ContainerIdxSet visited;
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    // A repeated arrival checks only the parent and does not expand again, which also ends cycles.
    // If P and then Q name the same child, the first arrival leaves P as its registered parent and
    // the second fails because it expects Q.
    if (visited.contains(next.idx)) {
      auto stored = store_.inner().get_parent_ephemeral(next.idx);
      if (!stored)
        return std::unexpected(std::move(stored.error()));
      if (auto checked =
              validate_alive_parent_with_encoded(next.idx, next.expected_parent, *stored);
          !checked)
        return std::unexpected(std::move(checked.error()));
      continue;
    }
    visited.insert(next.idx);
    auto read = store_.inner().try_get_parent_and_value_ephemeral(next.idx);
    if (!read)
      return std::unexpected(std::move(read.error()));
    // Nothing is stored for this container: it still counts as alive, but there is no encoded
    // parent to compare and no value to search.
    if (!*read) {
      if (auto checked =
              validate_alive_parent_with_encoded(next.idx, next.expected_parent, std::nullopt);
          !checked)
        return std::unexpected(std::move(checked.error()));
      continue;
    }
    // The outer optional says whether a state was stored, the inner one whether that state has a
    // parent. A stored root is therefore a filled outer optional around an empty inner one.
    auto& [parent, value] = **read;
    if (auto checked = validate_alive_parent_with_encoded(
            next.idx, next.expected_parent,
            std::optional<std::optional<common::ContainerID>>(parent));
        !checked)
      return std::unexpected(std::move(checked.error()));
    if (auto pushed = push_children_of_value(next.idx, value, stack); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  return visited;
}

// Compares the parent the walk came from with two records: the one encoded in the stored state, if
// there is one, and the one registered in the arena. Both must agree, with "no parent" counting as
// a value of its own.
std::expected<void, common::DorvError> DocState::validate_alive_parent_with_encoded(
    ContainerIdx idx, std::optional<ContainerIdx> expected,
    const std::optional<std::optional<common::ContainerID>>& stored) {
  const common::ContainerID id = id_of(idx);
  const std::optional<common::ContainerID> expected_id =
      expected ? std::optional<common::ContainerID>(id_of(*expected)) : std::nullopt;
  if (stored && *stored != expected_id) {
    return std::unexpected(state_decode_error("container " + common::to_debug_string(id) +
                                              " expects parent " + debug_optional(expected_id) +
                                              ", but its snapshot state encodes parent " +
                                              debug_optional(*stored)));
  }
  const auto registered = arena_.try_get_parent(idx);
  // First sight of this container: the expected parent is registered, even when it is none, and
  // later arrivals are measured against it.
  if (!registered) {
    arena_.with_containers_mut([&](ArenaContainers& t) { t.set_parent(idx, expected); });
    return {};
  }
  if (*registered == expected)
    return {};
  const std::optional<common::ContainerID> registered_id =
      *registered ? std::optional<common::ContainerID>(id_of(**registered)) : std::nullopt;
  return std::unexpected(state_decode_error("container " + common::to_debug_string(id) +
                                            " expects parent " + debug_optional(expected_id) +
                                            ", but its registered parent is " +
                                            debug_optional(registered_id)));
}

// The id of a mergeable child follows entirely from parent, key and type, so the marker in the map
// is enough to rebuild it. Entries that do not parse as a marker for this parent and key are
// passed over.
std::vector<std::pair<common::InternalString, common::ContainerID>>
DocState::mergeable_children_from_value(const common::ContainerID& parent,
                                        const common::DorvMap& map) {
  std::vector<std::pair<common::InternalString, common::ContainerID>> out;
  for (const auto& [key, value] : map) {
    if (const auto type = common::parse_mergeable_marker(parent, key, value))
      out.emplace_back(common::InternalString(key),
                       common::ContainerID::new_mergeable(parent, key, *type));
  }
  return out;
}

// Tells where the parent currently holds the child, or nothing if it does not. A normal child is
// looked up in the parent's state; a mergeable one through the marker under its key in the parent
// map.
std::expected<std::optional<Index>, common::DorvError> DocState::get_logical_child_index(
    ContainerIdx parent, const common::ContainerID& child) {
  const auto mergeable = child.parse_mergeable();
  if (!mergeable) {
    auto state = store_.get_container(parent);
    if (!state)
      return std::unexpected(std::move(state.error()));
    if (!*state)
      return std::nullopt;
    return (*state)->get_child_index(child);
  }
  const auto& [parent_id, key] = *mergeable;
  if (parent.kind() != common::ContainerType::map())
    return std::nullopt;
  // The parent asked about must be the very one written in the child's id; another map with the
  // same key does not count.
  if (arena_.get_container_id(parent) != std::optional<common::ContainerID>(parent_id))
    return std::nullopt;
  auto value = store_.map_get(parent, key);
  if (!value)
    return std::unexpected(std::move(value.error()));
  if (!*value)
    return std::nullopt;
  // The key may since hold an ordinary value or a marker of another type. If it marks a list while
  // the child is a text, the text is not the current child.
  if (common::parse_mergeable_marker(parent_id, key, **value) != child.container_type())
    return std::nullopt;
  return Index(common::InternalString(key));
}

std::expected<bool, common::DorvError> DocState::contains_logical_child(
    ContainerIdx parent, const common::ContainerID& child) {
  auto at = get_logical_child_index(parent, child);
  if (!at)
    return std::unexpected(std::move(at.error()));
  return at->has_value();
}

// Climbs from the container to its root and asks at each step whether the parent still holds the
// child. One broken link makes it unreachable.
std::expected<bool, common::DorvError> DocState::get_reachable(const common::ContainerID& id) {
  if (is_plain_root(id))
    return true;
  std::optional<ContainerIdx> idx = arena_.id_to_idx(id);
  if (!idx) {
    // A normal id unknown to both arena and store is answered here, before registration, so a mere
    // query does not add it to the arena. A mergeable id goes on, since its parent can be read
    // from the id.
    if (id.is_normal()) {
      auto held = store_.inner().contains_id(id);
      if (!held)
        return std::unexpected(std::move(held.error()));
      if (!*held)
        return false;
    }
    const auto registered = arena_.try_register_container(id);
    if (!registered)
      return std::unexpected(corrupted());
    idx = *registered;
  }
  // A chain without repeats cannot be longer than the number of containers, so this count bounds
  // the climb when parents form a circle.
  const std::size_t containers =
      arena_.with_containers([](const ArenaContainers& t) { return t.size(); });
  ContainerIdx current = *idx;
  for (std::size_t steps = 0; steps <= containers; ++steps) {
    const common::ContainerID current_id = id_of(current);
    const std::optional<ContainerIdx> parent = parent_of(current);
    if (!parent)
      return is_plain_root(current_id);
    auto contains = contains_logical_child(*parent, current_id);
    if (!contains)
      return std::unexpected(std::move(contains.error()));
    if (!*contains)
      return false;
    current = *parent;
  }
  // The parents run in a circle and never reach a root.
  return false;
}

// Makes the same climb as get_reachable but remembers dead containers. The cache is asked only
// about idx itself, not about the ancestors met on the way.
std::expected<bool, common::DorvError> DocState::is_deleted(ContainerIdx idx) {
  if (dead_containers_cache_.contains(idx))
    return true;
  const std::size_t containers =
      arena_.with_containers([](const ArenaContainers& t) { return t.size(); });
  std::vector<ContainerIdx> visited{idx};
  bool any_mergeable = false;
  // Starts as true so that a broken link and an exhausted step limit both mean deleted; only
  // arriving at a plain root clears it.
  bool deleted = true;
  ContainerIdx current = idx;
  while (visited.size() <= containers + 1) {
    const common::ContainerID id = id_of(current);
    any_mergeable = any_mergeable || id.is_mergeable();
    const std::optional<ContainerIdx> parent = parent_of(current);
    if (!parent) {
      // A normal id without a parent hangs nowhere; a mergeable root is not
      // active on its own.
      deleted = !is_plain_root(id);
      break;
    }
    auto contains = contains_logical_child(*parent, id);
    if (!contains)
      return std::unexpected(std::move(contains.error()));
    if (!*contains)
      break;
    visited.push_back(*parent);
    current = *parent;
  }
  if (deleted) {
    // Dead chains with a mergeable id are not remembered. Writing the marker again brings the same
    // id back to life, and apply_local_op does not clear this cache.
    if (!any_mergeable) {
      // The parent that no longer holds its child was not added to visited, so the whole list lies
      // below the break and is dead.
      for (const ContainerIdx v : visited)
        dead_containers_cache_.insert_or_assign(v, true);
    }
    return true;
  }
  // The entire chain has just been shown to be alive, so older entries for its ancestors are
  // removed too.
  for (const ContainerIdx v : visited)
    dead_containers_cache_.erase(v);
  return false;
}

// Existing is weaker than reachable: a normal container with a known depth or a stored state
// counts even if its parent no longer holds it.
std::expected<bool, common::DorvError> DocState::does_container_exist(
    const common::ContainerID& id) {
  if (is_plain_root(id))
    return true;
  if (id.is_normal()) {
    if (const auto idx = arena_.id_to_idx(id)) {
      const auto depth =
          arena_.with_containers_mut([&](ArenaContainers& t) { return t.get_depth(*idx); });
      if (depth)
        return true;
    }
    return store_.inner().contains_id(id);
  }
  // A mergeable container may so far be only a marker in its parent map, with no state of its own,
  // so the climb decides when the store has nothing.
  auto held = store_.inner().contains_id(id);
  if (!held)
    return std::unexpected(std::move(held.error()));
  if (*held)
    return true;
  return get_reachable(id);
}

}  // namespace dorv::internal::state
