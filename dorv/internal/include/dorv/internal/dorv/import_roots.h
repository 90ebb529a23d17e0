// Two questions an import asks of a decoded batch about root containers,
// under the history lock.
//
// `isolated_scalar_root_batch`: whether the batch only writes plain values
// into root maps, from peers new to the history, depending on nothing
// outside itself. Such a batch's difference can be computed over the batch
// alone, from the empty version, instead of from the common ancestor of the
// versions before and after. A root name that breaks the root-name rule
// (empty, "/", NUL, the mergeable form) is not taken: the general
// difference imports it.
//
// `pending_root_containers_to_materialize`: the root containers written by
// changes that will wait for a missing dependency, so that they exist
// (empty) in the state from this import on.
#pragma once

#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/oplog/oplog.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

using RootNameSet =
    std::unordered_set<common::InternalString, common::InternalStringHash, std::equal_to<>>;

struct RootMapBatch {
  // Per peer, the end of the batch's changes.
  VersionVector vv;
  // The root maps the batch writes.
  RootNameSet names;
};

std::optional<RootMapBatch> isolated_scalar_root_batch(const OpLog& oplog,
                                                       std::span<const Change> changes);

// Without duplicates, in no set order.
std::vector<common::ContainerID> pending_root_containers_to_materialize(
    const OpLog& oplog, std::span<const Change> changes);

}  // namespace dorv::internal
