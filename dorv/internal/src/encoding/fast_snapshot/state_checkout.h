// Moving a document's state to another version of its history without
// delivering events, for the snapshot code: the full export of a detached
// document visits the latest version and comes back, and a snapshot without
// a state section is brought to its latest version after loading. The
// document's own checkout replaces this once it exists; this one computes
// its difference with a calculator of its own and keeps nothing.
#pragma once

#include <expected>

#include "dorv/common/error.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {
struct DorvDocInner;
}  // namespace dorv::internal

namespace dorv::internal::fast_snapshot {

// Moves the state to `target` and sets `detached` to whether the target is
// short of the history's latest version. Takes the history, then the state
// lock; the caller holds neither. The difference is applied with `origin`
// and `trigger`; any recorded events stay in the state.
std::expected<void, common::DorvError> checkout_state_quietly(DorvDocInner& doc,
                                                              const Frontiers& target,
                                                              const common::InternalString& origin,
                                                              TriggerKind trigger);

}  // namespace dorv::internal::fast_snapshot
