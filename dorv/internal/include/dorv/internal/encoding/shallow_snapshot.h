// The snapshot writers that cut history: the shallow snapshot (history from
// a start version on, with the states at that start), the state-only
// snapshot and the snapshot at a version. The export calls them after
// checking that the target version can be exported; each appends a
// FastSnapshot body (fast_snapshot.h) to a blob whose header is written
// already. The full export calls export_shallow_snapshot_inner for a
// document that was itself loaded from a shallow snapshot.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "dorv/common/error.h"
#include "dorv/internal/encoding/fast_snapshot.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {
struct DorvDocInner;
}  // namespace dorv::internal

namespace dorv::internal::shallow_snapshot {

// The sections of a shallow snapshot starting at `start`, and the start
// version actually used.
std::expected<std::pair<fast_snapshot::Snapshot, Frontiers>, common::DorvEncodeError>
export_shallow_snapshot_inner(DorvDocInner& doc, const Frontiers& start);

std::expected<void, common::DorvEncodeError> export_shallow_snapshot(
    DorvDocInner& doc, const Frontiers& start, std::vector<std::uint8_t>& out);
std::expected<void, common::DorvEncodeError> export_state_only_snapshot(
    DorvDocInner& doc, const Frontiers& version, std::vector<std::uint8_t>& out);
std::expected<void, common::DorvEncodeError> export_snapshot_at(DorvDocInner& doc,
                                                                const Frontiers& version,
                                                                std::vector<std::uint8_t>& out);

}  // namespace dorv::internal::shallow_snapshot
