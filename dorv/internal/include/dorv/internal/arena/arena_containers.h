// `ArenaContainers`: the container table of one document, which turns
// container ids into handles and back and keeps each container's parent and
// depth. The shared arena holds it behind a reader-writer lock; the document
// state also works on it directly, with the write lock held (see
// SharedArena::with_containers_mut).
//
// Slots are handed out densely from 0 in registration order. A named root gets
// depth 1 and a parent link to no parent, and joins both root lists; a normal
// id (one an op created) starts with an unknown depth (0) and no link, until
// the op that created it links it; a mergeable child joins only the list of
// all roots and is linked to its parent map at once, registering that parent
// (and its own mergeable parents) in the slots after it when they are new.
// Depths are a cache: a child's depth is its parent's plus one, saturating at
// 65,535; an unknown depth is computed when asked for and stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/internal/arena/arena_checkpoint.h"
#include "dorv/internal/arena/arena_limits.h"
#include "dorv/internal/arena/container_idx.h"

namespace dorv::internal {

// Answers the recorded parent of a container the table has no link for, or
// none. Installed by the document state's store for containers it holds but
// has not loaded.
using ParentResolver =
    std::function<std::optional<common::ContainerID>(const common::ContainerID&)>;

class ArenaContainers {
 public:
  explicit ArenaContainers(const ArenaLimits& limits = {});

  // The handle of the id, registering it (and a mergeable child's new
  // ancestors) first when it is new. Refused when the table, or the names of
  // the new ancestors, would go past the arena's limits.
  std::expected<ContainerIdx, ArenaLimit> try_register_container(const common::ContainerID& id);
  // As try_register_container; going past a limit stops the program.
  ContainerIdx register_container(const common::ContainerID& id);

  // Makes `parent` the child's parent link; the child's depth becomes the
  // parent's stored depth + 1 (unknown when that is unknown), or 1 without a
  // parent.
  void set_parent(ContainerIdx child, std::optional<ContainerIdx> parent);

  // The container's depth, computed through the recorded links and, where
  // none is recorded, the parent resolver, and stored; unknown when the chain
  // of parents is not known or runs in a circle. The resolver runs here with
  // the caller's lock held, so it must not call into the arena
  // (SharedArena::get_depth runs it unlocked). A slot beyond the table stops
  // the program.
  std::optional<std::uint16_t> get_depth(ContainerIdx idx);

  std::optional<ContainerIdx> id_to_idx(const common::ContainerID& id) const;
  // The id in the handle's slot; null beyond the table.
  const common::ContainerID* get_container_id(ContainerIdx idx) const;
  std::size_t size() const { return container_ids_.size(); }
  // Every container whose id has the root form, in registration order.
  std::span<const ContainerIdx> root_containers() const { return root_containers_; }
  // The named roots that are not mergeable children, in registration order.
  std::span<const ContainerIdx> plain_roots() const { return plain_roots_; }

 private:
  friend class SharedArena;

  // The parent map of a mergeable child id; none for any other id.
  static std::optional<common::ContainerID> mergeable_parent(const common::ContainerID& id);
  // A named root that is not a mergeable child.
  static bool is_plain_root(const common::ContainerID& id);

  ContainerIdx append(const common::ContainerID& id);
  // Stops the program unless the slot lies in the table.
  void check_slot(ContainerIdx idx, const char* operation) const;
  // get_depth with the parent lookup given; `lookup` may release the table's
  // lock and take it again, so nothing of the table is held across it.
  std::optional<std::uint16_t> depth_with(ContainerIdx idx, const ParentResolver& lookup);
  // Makes sure a named root has its link to no parent and depth 1.
  void settle_plain_root(ContainerIdx idx);
  void rollback(const ArenaCheckpoint& checkpoint);

  std::vector<common::ContainerID> container_ids_;
  std::vector<std::uint16_t> depths_;
  std::vector<ContainerIdx> root_containers_;
  std::vector<ContainerIdx> plain_roots_;
  std::unordered_map<common::ContainerID, ContainerIdx, common::ContainerIDHash>
      container_id_to_idx_;
  // Keyed by the child's slot; a link to no parent marks a root.
  std::unordered_map<std::uint32_t, std::optional<ContainerIdx>> parents_;
  std::shared_ptr<const ParentResolver> parent_resolver_;
  ArenaLimits limits_;
};

}  // namespace dorv::internal
