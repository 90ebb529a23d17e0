// The records the container states' operations share: what a state needs
// while it applies a computed difference (`StateDiffContext`), while it is
// decoded from snapshot bytes (`StateDecodeContext`), and what a local
// operation reports back (`LocalOpOutcome`).
#pragma once

#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/common/ids.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/configure/configure.h"
#include "dorv/internal/diff_calc/diff_mode.h"

namespace dorv::internal::state {

// The document's shared arena (whose value list list diffs name) and the
// mode of the calculation that made the difference, by which the map and the
// movable list choose their conflict rule.
struct StateDiffContext {
  SharedArena arena;
  DiffMode mode = DiffMode::checkout;
};

// The document settings (the text takes its style table from them) and the
// document's current peer.
struct StateDecodeContext {
  Configure configure;
  common::PeerID peer = 0;
};

// The child containers a local operation detached from its container (a map
// key overwritten while it held one, deleted list elements that held one),
// in the order met.
struct LocalOpOutcome {
  std::vector<common::ContainerID> deleted_containers;
};

}  // namespace dorv::internal::state
