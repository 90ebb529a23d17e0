// The shallow-root states of a document's container store as the history
// caches read them: each state decoded from the store's records on first
// need and turned into its content (list items, text chunks, map entries,
// tree nodes).
#pragma once

#include <memory>

#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/configure/configure.h"
#include "dorv/internal/history_cache/shallow_root_store.h"

namespace dorv::internal {

namespace state {
struct GcStore;
}  // namespace state

// Reads `gc` (held, not copied); `arena` and `configure` are the
// document's, `peer` the peer its states decode for.
std::shared_ptr<ShallowRootStore> shallow_root_store_of(std::shared_ptr<state::GcStore> gc,
                                                        SharedArena arena, Configure configure,
                                                        common::PeerID peer);

}  // namespace dorv::internal
