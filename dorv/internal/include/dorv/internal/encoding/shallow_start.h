// Where a trimmed export of a document starts: the version chosen as the new
// start of the history for a requested version, never before the start of a
// history that is trimmed already, and the byte-form ids of the containers
// whose states such an export keeps at that start.
#pragma once

#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/oplog/app_dag.h"
#include "dorv/internal/state/doc_state.h"
#include "dorv/internal/utils/kv_wrapper.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal::shallow_snapshot {

// The frontiers as given, or the history's start when they lie before it,
// are concurrent with it, or name an operation the history does not hold.
// A history that starts at the beginning takes any frontiers unchanged.
Frontiers clamp_to_shallow_root(const AppDag& dag, const Frontiers& frontiers);

// The start of a trimmed export for `target`: several heads are reduced
// pairwise to their common ancestors until one identifier (or nothing) is
// left; a start on a style's opening operation moves one counter on, so the
// style travels whole in the kept history; then clamped as above.
Frontiers calc_shallow_doc_start(const AppDag& dag, const Frontiers& target);

// The byte forms of the containers' ids, in bytewise order. A handle the
// arena holds no id for is a broken invariant and stops the program.
KeySet alive_indices_to_bytes(const SharedArena& arena, const state::ContainerIdxSet& containers);

}  // namespace dorv::internal::shallow_snapshot
