/*
 * Refuses a target version on which the history's DAG cannot export a shallow snapshot, and puts
 * the target's text form in the error.
 */
#include "dorv/internal/encoding/export_target.h"

#include "dorv/internal/dorv/doc.h"

namespace dorv::internal::encoding {

std::expected<void, common::DorvEncodeError> check_target_version_reachable(
    DorvDocInner& doc, const Frontiers& target) {
  auto oplog = doc.oplog->lock();
  if (!oplog->dag().can_export_shallow_snapshot_on(target)) {
    return std::unexpected(common::DorvEncodeError(
        common::DorvEncodeError::FrontiersNotFound{to_debug_string(target)}));
  }
  return {};
}

}  // namespace dorv::internal::encoding
