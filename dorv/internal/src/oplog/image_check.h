// The soundness check of a change-store image before it is taken: the image
// comes from another device, and the history reads it lazily later, so what
// would stop the program or go wrong unseen then is refused now.
#pragma once

#include <expected>

#include "dorv/common/error.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/version_vector.h"
#include "dorv/kv_store/kv_store.h"

namespace dorv::internal {

// DecodeDataCorruptionError unless: no counter of the versions is negative
// and the start lies within "vv"; every block's header decodes and names the
// block's own key, and its ops parse; each peer's blocks run from its start (0 without one) to
// its "vv" entry without gap or overlap, and every peer "vv" holds beyond
// its start has blocks; a change's dependency on its own peer is the
// operation just before it; a peer's lamports rise from change to change; every dependency lies
// inside "vv", and one the image holds has a lower lamport than its dependant (so the graph has no
// cycle); "fr" lies inside the kept history; the start frontiers is at most
// one identifier, the first kept operation of its peer.
std::expected<void, common::DorvError> check_image(const kv_store::KvStore& store,
                                                   const VersionVector& vv,
                                                   const Frontiers& frontiers,
                                                   const VersionVector& start_vv,
                                                   const Frontiers& start_frontiers);

}  // namespace dorv::internal
