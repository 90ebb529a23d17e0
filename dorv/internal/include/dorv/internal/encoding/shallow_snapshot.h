// The fast-snapshot exports of a version other than the latest, or with a
// history trimmed to a later start:
//
// - shallow: the history from a start chosen for the requested version (see
//   shallow_start.h) up to the latest version, the states at the start, and
//   the latest states as a delta over them once more than 256 operations lie
//   after the start (otherwise the importer replays those operations);
// - state-only: the same for a version instead of the latest, its state
//   always present as a delta;
// - at-version: the whole history up to a version and the full state there,
//   with no start section.
//
// The sections of the body are those of the full snapshot: the history's
// change-store image (with "sv"/"sf" naming the start of a trimmed one), the
// state image or "E" for none, and the start's state image with "fr" holding
// the start frontiers. The state images are reduced to the containers a
// reader needs: those alive at the start, and those the later state holds
// except a container created by an operation of the start itself.
//
// Each export may move the document's state to other versions while it
// works, always without events, and puts it back where it was, attached
// again if it was attached; events recorded on the way are discarded. The
// caller holds the document's transaction slot (the export barrier) and has
// checked the target with check_target_version_reachable. A section of
// 2^32 bytes or more is refused, never written with a cut length.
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

// More operations than this after the start ship the latest states too.
inline constexpr std::uint64_t kMaxOpsReplayedOnImport = 256;

// Moves the state back to `before` when it shows another version (without
// events) and, when the document was attached, attaches it again.
std::expected<void, common::DorvEncodeError> restore_export_doc_state(DorvDocInner& doc,
                                                                      const Frontiers& before,
                                                                      bool was_attached);

// The shallow snapshot of the history from the start chosen for `target` to
// the latest version, and that start.
std::expected<std::pair<fast_snapshot::Snapshot, Frontiers>, common::DorvEncodeError>
export_shallow_snapshot_inner(DorvDocInner& doc, const Frontiers& target);

// Appends the body of a shallow snapshot for `target`.
std::expected<void, common::DorvEncodeError> export_shallow_snapshot(
    DorvDocInner& doc, const Frontiers& target, std::vector<std::uint8_t>& out);

// Appends the body of the document as it was at `version` with the least
// history: from the start chosen for it up to it.
std::expected<void, common::DorvEncodeError> export_state_only_snapshot(
    DorvDocInner& doc, const Frontiers& version, std::vector<std::uint8_t>& out);

// Appends the body of a full snapshot of the document as it was at
// `version`. A document with a trimmed history is refused.
std::expected<void, common::DorvEncodeError> export_snapshot_at(DorvDocInner& doc,
                                                                const Frontiers& version,
                                                                std::vector<std::uint8_t>& out);

}  // namespace dorv::internal::shallow_snapshot
