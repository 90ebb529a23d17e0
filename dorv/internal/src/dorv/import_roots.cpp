/*
 * Examines a decoded batch of changes against the history before the batch is applied, and changes
 * neither. One check finds out whether the batch consists solely of plain writes to root maps that
 * the older history does not touch, which lets the import compute the difference from the batch's
 * own version. The other collects the root containers used by changes that must wait, so that the
 * import can give them a state. Both compare with the history's version as it was before the
 * batch, so they have to run before the changes are handed over.
 */
#include "dorv/internal/dorv/import_roots.h"

#include "dorv/base/panic.h"
#include "dorv/common/mergeable.h"

namespace dorv::internal {

using common::ContainerID;
using common::Counter;
using common::ID;

namespace {

// The root map an op writes a plain value into (or deletes from), if that
// is what it does.
std::optional<common::InternalString> plain_root_map_write(const SharedArena& arena, const Op& op) {
  const std::optional<ContainerID> id = arena.get_container_id(op.container);
  if (!id || !id->is_root() || id->is_mergeable() ||
      id->container_type() != common::ContainerType::map()) {
    return std::nullopt;
  }
  const MapSet* set = op.content.as_map();
  if (!set) {
    return std::nullopt;
  }
  // A value that names a container, directly or by a mergeable marker, is not plain. A deletion
  // carries no value and passes.
  if (set->value && (set->value->is<ContainerID>() ||
                     common::parse_mergeable_marker(*id, set->key.as_str(), *set->value))) {
    return std::nullopt;
  }
  const common::InternalString& name = id->as_root()->name;
  if (!common::check_root_container_name(name.as_str())) {
    return std::nullopt;
  }
  return name;
}

}  // namespace

std::optional<RootMapBatch> isolated_scalar_root_batch(const OpLog& oplog,
                                                       std::span<const Change> changes) {
  if (changes.empty() || oplog.dag().is_shallow()) {
    return std::nullopt;
  }
  RootMapBatch batch;
  for (const Change& change : changes) {
    const common::PeerID peer = change.id.peer;
    // One peer the history already knows rules out the whole batch, since the batch's version must
    // start from nothing.
    if (oplog.vv().get(peer).value_or(0) != 0) {
      return std::nullopt;
    }
    // A peer's changes must follow each other from counter 0 without gaps: after one covering 0 to
    // 4 the entry is 5, so the next must start at 5.
    if (change.id.counter != batch.vv.get(peer).value_or(0)) {
      return std::nullopt;
    }
    batch.vv.insert(peer, static_cast<Counter>(change.end_counter()));
    for (const Op& op : change.ops) {
      auto name = plain_root_map_write(oplog.arena(), op);
      if (!name) {
        return std::nullopt;
      }
      batch.names.insert(std::move(*name));
    }
  }
  // Needs a second pass, because a dependency may point to a change later in the list and the
  // batch's version is complete only now.
  for (const Change& change : changes) {
    bool inside = true;
    change.deps.for_each(
        [&](ID dep) { inside = inside && dep.counter < batch.vv.get(dep.peer).value_or(0); });
    if (!inside) {
      return std::nullopt;
    }
  }
  // A possible touch is enough to refuse.
  if (oplog.change_store().old_history_may_touch_root_names(batch.names)) {
    return std::nullopt;
  }
  return batch;
}

std::vector<ContainerID> pending_root_containers_to_materialize(const OpLog& oplog,
                                                                std::span<const Change> changes) {
  std::vector<ContainerID> out;
  const auto add = [&](const ContainerID& id) {
    for (const ContainerID& have : out) {
      if (have == id) {
        return;
      }
    }
    out.push_back(id);
  };
  for (const Change& change : changes) {
    // Nothing of this change is new: with the history at 10, a change ending at 8 is skipped.
    if (oplog.vv().get(change.id.peer).value_or(0) >= change.end_counter()) {
      continue;
    }
    if (oplog.dag().is_before_shallow_root(change.deps)) {
      continue;
    }
    bool all_present = true;
    change.deps.for_each([&](ID dep) {
      if (!all_present) {
        return;
      }
      // A dependency on another change of the same batch counts as absent too, as the batch is not
      // in the history yet.
      const auto node = oplog.dag().get(dep);
      if (!node) {
        all_present = false;
        return;
      }
      if (dep.counter < (*node)->cnt) {
        base::panic("assertion failed: id.counter >= node.cnt");
      }
      all_present = (*node)->contains_counter(dep.counter);
    });
    // A change that starts past its peer's end waits too, whatever its
    // dependencies.
    if (all_present && change.id.counter <= oplog.vv().get(change.id.peer).value_or(0)) {
      continue;
    }
    for (const Op& op : change.ops) {
      const std::optional<ContainerID> id = oplog.arena().get_container_id(op.container);
      if (!id) {
        base::panic("decoded op container should be registered");
      }
      if (id->is_root() && !id->is_mergeable()) {
        add(*id);
      }
    }
  }
  return out;
}

}  // namespace dorv::internal
