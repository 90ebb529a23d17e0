// The trimming snapshot writers are not part of this build yet: each
// refuses with an export error naming what was asked, so a caller gets a
// clear answer and no blob. The shallow snapshot module replaces this file.
#include <string>

#include "dorv/internal/encoding/shallow_snapshot.h"

namespace dorv::internal::shallow_snapshot {

namespace {

std::unexpected<common::DorvEncodeError> unavailable(const char* what) {
  return std::unexpected(common::DorvEncodeError(
      common::DorvEncodeError::Internal{std::string(what) + " export is not available"}));
}

}  // namespace

std::expected<std::pair<fast_snapshot::Snapshot, Frontiers>, common::DorvEncodeError>
export_shallow_snapshot_inner(DorvDocInner&, const Frontiers&) {
  return unavailable("ShallowSnapshot");
}

std::expected<void, common::DorvEncodeError> export_shallow_snapshot(DorvDocInner&,
                                                                     const Frontiers&,
                                                                     std::vector<std::uint8_t>&) {
  return unavailable("ShallowSnapshot");
}

std::expected<void, common::DorvEncodeError> export_state_only_snapshot(
    DorvDocInner&, const Frontiers&, std::vector<std::uint8_t>&) {
  return unavailable("StateOnly");
}

std::expected<void, common::DorvEncodeError> export_snapshot_at(DorvDocInner&, const Frontiers&,
                                                                std::vector<std::uint8_t>&) {
  return unavailable("SnapshotAt");
}

}  // namespace dorv::internal::shallow_snapshot
