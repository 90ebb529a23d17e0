// Handing decoded changes to the history. The decoders (snapshot history
// sections, update bodies) answer changes sorted by lamport and cut to what
// the history lacks; here they are inserted in that order, the ones whose
// dependencies are missing are parked as pending, and the ones that depend on
// history a shallow start cut off are set aside.
//
// A change is inserted only when it continues its peer exactly: one that
// starts past its peer's end waits among the pending changes for the
// operation before it, like a change with a missing dependency.
//
// Everything here runs with the history lock held by the caller.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal::encoding {

// What `import_changes_to_oplog` did with a batch.
struct DecodedChangesOutcome {
  // The last op id of every change that was neither known nor set aside as
  // before the shallow start, in batch order (pending ones included).
  std::vector<common::ID> last_ids;
  // Changes waiting for an operation the history lacks.
  std::vector<Change> pending;
  // Changes that depend on history before the shallow start; dropped.
  std::vector<Change> before_shallow_root;
  // Per peer, the counters the inserted parts cover.
  AppliedRanges imported_ranges;
};

// Inserts the changes in the given order. A change the history holds whole
// is dropped. A change it could take by its counters but whose lamport runs
// against its peer's earlier operations is refused with
// DecodeDataCorruptionError; what was inserted before stays, and undoing it
// is the rollback record's business.
std::expected<DecodedChangesOutcome, common::DorvError> import_changes_to_oplog(
    std::vector<Change> changes, OpLog& oplog);

// What handing a batch to the history came to.
struct ApplyDecodedChangesResult {
  // Per peer, the counters this import added, changes it released included.
  AppliedRanges imported;
  // Per peer, the smallest start and the largest end of the changes that
  // still wait; none when nothing waits.
  std::optional<AppliedRanges> pending;
  // Some change depended on history before the shallow start (and was
  // dropped).
  bool before_shallow_root = false;
};

// Checks every change (OpLog::check_importable) before anything changes,
// then inserts them, releases earlier pending changes they complete and
// parks those still waiting.
std::expected<ApplyDecodedChangesResult, common::DorvError> apply_decoded_changes_to_oplog(
    OpLog& oplog, std::vector<Change> changes);

}  // namespace dorv::internal::encoding
