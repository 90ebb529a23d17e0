// Whether a version can be the target of a shallow, state-only or
// at-version export.
#pragma once

#include <expected>

#include "dorv/common/error.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {
struct DorvDocInner;
}  // namespace dorv::internal

namespace dorv::internal::encoding {

// Every id of `target` must lie inside the history (a counter from 0 below
// its peer's end) and the version must not lie before a shallow start; an
// empty target only in a history that starts at the beginning. Otherwise
// FrontiersNotFound with the target's debug form. Takes the history lock.
std::expected<void, common::DorvEncodeError> check_target_version_reachable(
    DorvDocInner& doc, const Frontiers& target);

}  // namespace dorv::internal::encoding
