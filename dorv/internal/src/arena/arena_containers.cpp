// Registration, parent links, depths and rollback of the container table.
#include "dorv/internal/arena/arena_containers.h"

#include <string>
#include <utility>

#include "dorv/base/panic.h"

namespace dorv::internal {
namespace {

using common::ContainerID;

// Depths count from 1 at a root, so 0 is free to mean not yet worked out and 0xFFFF is the cap.
// Every entry of `depths_` holds one of these or a real depth in between.
constexpr std::uint16_t kDepthUnknown = 0;
constexpr std::uint16_t kDeepest = 0xFFFF;

// Drops the items from position n on; a shorter vector stays as it is.
template <class T>
void truncate(std::vector<T>& items, std::uint64_t n) {
  if (n < items.size()) {
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(n), items.end());
  }
}

// A child's depth from its parent's stored one.
std::uint16_t child_depth(std::uint16_t parent) {
  // Both ends pass through unchanged: an unknown parent gives an unknown child, and a parent at
  // 65535 gives 65535, since adding 1 would wrap to 0 and read as unknown. A parent at 1 gives 2.
  if (parent == kDepthUnknown || parent == kDeepest) {
    return parent;
  }
  return static_cast<std::uint16_t>(parent + 1);
}

}  // namespace

ArenaContainers::ArenaContainers(const ArenaLimits& limits) : limits_(limits.clamped()) {}

std::optional<ContainerID> ArenaContainers::mergeable_parent(const ContainerID& id) {
  auto parsed = id.parse_mergeable();
  if (!parsed) {
    return std::nullopt;
  }
  return std::move(parsed->first);
}

bool ArenaContainers::is_plain_root(const ContainerID& id) {
  return id.is_root() && !mergeable_parent(id);
}

// Works in two phases: collect the missing ids and check both limits, then append and link. A
// refusal therefore leaves the table as it was, and an id already present gets its existing handle
// back.
std::expected<ContainerIdx, ArenaLimit> ArenaContainers::try_register_container(
    const ContainerID& id) {
  if (auto found = id_to_idx(id)) {
    return *found;
  }
  // The new ids: this one and, for a mergeable child, each parent map up to
  // the first one the table knows or that is no mergeable child itself.
  std::vector<ContainerID> fresh{id};
  std::optional<ContainerIdx> known_parent;
  std::size_t name_bytes = 0;
  while (auto parent = mergeable_parent(fresh.back())) {
    if (auto found = id_to_idx(*parent)) {
      known_parent = *found;
      break;
    }
    // Counts only the names of parents the table lacks, and checks before storing each one, so a
    // deeply nested id stops the loop early.
    name_bytes += parent->as_root() ? parent->as_root()->name.size() : 0;
    if (name_bytes > limits_.mergeable_names) {
      return std::unexpected(ArenaLimit::mergeable_names);
    }
    fresh.push_back(std::move(*parent));
  }
  // The whole batch must fit. With a limit of 10 and 8 containers held, two new ids pass and three
  // are refused. Because this check keeps the table within its limit, the subtraction cannot go
  // below zero.
  if (fresh.size() > limits_.containers - container_ids_.size()) {
    return std::unexpected(ArenaLimit::containers);
  }
  const std::size_t last = fresh.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    // Every id before the last has its parent right after it in `fresh`. The last is a mergeable
    // child only when the loop ended on a parent the table already knew.
    const bool mergeable = i < last || known_parent.has_value();
    const ContainerIdx idx = append(fresh[i]);
    if (fresh[i].is_normal()) {
      // Each branch pushes exactly one depth, which keeps `depths_` indexed by the same slots as
      // `container_ids_`. A normal container gets no entry in `parents_`, so its parent counts as
      // not yet known.
      depths_.push_back(kDepthUnknown);
    } else if (mergeable) {
      root_containers_.push_back(idx);
      depths_.push_back(kDepthUnknown);
    } else {
      root_containers_.push_back(idx);
      plain_roots_.push_back(idx);
      // An entry holding nullopt says that the container has no parent, unlike a missing entry,
      // which sends the depth search to the lookup.
      parents_.insert_or_assign(idx.slot(), std::nullopt);
      depths_.push_back(1);
    }
  }
  // Link each mergeable child to its parent map, the topmost first, so each
  // child takes a depth its parent already has.
  for (std::size_t i = last + 1; i-- > 0;) {
    // For new ids {c, m, r} with r a plain root, r already has depth 1, then m takes 2 and c takes
    // 3. Linking c first would copy m's unknown depth.
    std::optional<ContainerIdx> parent =
        i < last ? std::optional(container_id_to_idx_.at(fresh[i + 1])) : known_parent;
    if (parent) {
      set_parent(container_id_to_idx_.at(fresh[i]), parent);
    }
  }
  return container_id_to_idx_.at(fresh[0]);
}

ContainerIdx ArenaContainers::register_container(const ContainerID& id) {
  auto idx = try_register_container(id);
  if (idx) {
    return *idx;
  }
  if (idx.error() == ArenaLimit::mergeable_names) {
    base::panic("cannot register " + to_string(id) + ": the names of its new mergeable parents " +
                "hold more than " + std::to_string(limits_.mergeable_names) + " bytes");
  }
  base::panic("cannot register " + to_string(id) + ": the document already holds " +
              std::to_string(container_ids_.size()) + " containers, the most it can hold");
}

ContainerIdx ArenaContainers::append(const ContainerID& id) {
  const auto idx = ContainerIdx::from_slot(static_cast<std::uint32_t>(container_ids_.size()),
                                           id.container_type());
  container_ids_.push_back(id);
  container_id_to_idx_.emplace(id, idx);
  return idx;
}

// The child's depth comes from the parent's stored one, so a parent of unknown depth leaves the
// child unknown until `get_depth` works it out.
void ArenaContainers::set_parent(ContainerIdx child, std::optional<ContainerIdx> parent) {
  check_slot(child, "set_parent");
  if (!parent) {
    parents_.insert_or_assign(child.slot(), std::nullopt);
    depths_[child.slot()] = 1;
    return;
  }
  check_slot(*parent, "set_parent");
  parents_.insert_or_assign(child.slot(), parent);
  depths_[child.slot()] = child_depth(depths_[parent->slot()]);
}

std::optional<std::uint16_t> ArenaContainers::get_depth(ContainerIdx idx) {
  return depth_with(idx, [this](const ContainerID& id) -> std::optional<ContainerID> {
    if (!parent_resolver_) {
      return std::nullopt;
    }
    return (*parent_resolver_)(id);
  });
}

// Climbs from `idx` to the first ancestor with a known depth, then walks back down storing a depth
// for each slot passed. If slot 5 hangs under 3 and 3 under a container of depth 2, the chain is
// {5, 3}, and 3 gets depth 3 and 5 gets depth 4.
std::optional<std::uint16_t> ArenaContainers::depth_with(ContainerIdx idx,
                                                         const ParentResolver& lookup) {
  check_slot(idx, "get_depth");
  // The slots met on the way up, each one level below the next.
  std::vector<std::uint32_t> chain;
  std::uint32_t current = idx.slot();
  std::uint16_t top;
  while (true) {
    // A climb without repeats meets each slot at most once, so a chain longer than the table
    // proves a circle.
    if (chain.size() > container_ids_.size()) {
      return std::nullopt;  // the parents run in a circle
    }
    if (depths_[current] != kDepthUnknown) {
      top = depths_[current];
      break;
    }
    if (auto link = parents_.find(current); link != parents_.end()) {
      if (!link->second) {
        top = depths_[current] = 1;
        break;
      }
      chain.push_back(current);
      current = link->second->slot();
      continue;
    }
    if (is_plain_root(container_ids_[current])) {
      top = depths_[current] = 1;
      break;
    }
    // A copy, because a reference into the vector would dangle if the table grew or shrank during
    // the lookup.
    const ContainerID id = container_ids_[current];
    const std::optional<ContainerID> parent_id = lookup(id);
    // The lookup may have let other threads change the table meanwhile.
    if (!parent_id || current >= container_ids_.size()) {
      return std::nullopt;
    }
    // A parent the table cannot take leaves the depth unknown.
    const auto parent = try_register_container(*parent_id);
    if (!parent) {
      return std::nullopt;
    }
    if (is_plain_root(*parent_id)) {
      settle_plain_root(*parent);
    }
    chain.push_back(current);
    current = parent->slot();
  }
  // All slots are checked before any depth is written, as a table shortened during a lookup may no
  // longer hold slots collected earlier.
  for (const std::uint32_t slot : chain) {
    if (slot >= container_ids_.size()) {
      return std::nullopt;
    }
  }
  std::uint16_t depth = top;
  for (auto slot = chain.rbegin(); slot != chain.rend(); ++slot) {
    depth = child_depth(depth);
    depths_[*slot] = depth;
  }
  return depth;
}

// Fills only what is missing: an existing link or known depth stays.
void ArenaContainers::settle_plain_root(ContainerIdx idx) {
  parents_.try_emplace(idx.slot(), std::nullopt);
  if (depths_[idx.slot()] == kDepthUnknown) {
    depths_[idx.slot()] = 1;
  }
}

std::optional<ContainerIdx> ArenaContainers::id_to_idx(const ContainerID& id) const {
  const auto found = container_id_to_idx_.find(id);
  if (found == container_id_to_idx_.end()) {
    return std::nullopt;
  }
  return found->second;
}

// The pointer leads into the vector, so it holds only until the table next changes; an
// out-of-range slot gives null.
const ContainerID* ArenaContainers::get_container_id(ContainerIdx idx) const {
  return idx.slot() < container_ids_.size() ? &container_ids_[idx.slot()] : nullptr;
}

void ArenaContainers::check_slot(ContainerIdx idx, const char* operation) const {
  if (idx.slot() >= container_ids_.size()) {
    base::panic(std::string(operation) + " of " + to_debug_string(idx) +
                ": index out of range, the container table holds " +
                std::to_string(container_ids_.size()) + " containers");
  }
}

void ArenaContainers::rollback(const ArenaCheckpoint& checkpoint) {
  if (checkpoint.containers > container_ids_.size()) {
    base::panic("rollback to a checkpoint of " + std::to_string(checkpoint.containers) +
                " containers, but the container table holds only " +
                std::to_string(container_ids_.size()));
  }
  const auto kept = static_cast<std::size_t>(checkpoint.containers);
  // The map entries go first, while the dropped ids can still be read from the vector.
  for (std::size_t slot = kept; slot < container_ids_.size(); ++slot) {
    container_id_to_idx_.erase(container_ids_[slot]);
  }
  truncate(container_ids_, kept);
  truncate(depths_, kept);
  truncate(root_containers_, checkpoint.root_containers);
  truncate(plain_roots_, checkpoint.plain_roots);
  // A link goes when either end is dropped. With 4 containers kept, a child in slot 2 linked to
  // slot 5 loses its entry, so its parent counts as unknown again.
  std::erase_if(parents_, [kept](const auto& link) {
    return link.first >= kept || (link.second && link.second->slot() >= kept);
  });
}

}  // namespace dorv::internal
