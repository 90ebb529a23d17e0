// From a checked blob to the document: the changes of a snapshot's history
// or of an update body, handed to the history, and the load of a snapshot
// into an empty document. The blob's header has been read by
// parse_header_and_body; the older modes 1 and 2 are refused here.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "dorv/common/error.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/encoding/blob_header.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {
struct DorvDocInner;
}  // namespace dorv::internal

namespace dorv::internal::encoding {

// What an import added: per peer the counter range it brought into the
// history (held-back changes it released included), and per peer the range
// of the changes that still wait for a missing dependency (none: nothing
// waits).
struct ImportStatus {
  AppliedRanges imported;
  std::optional<AppliedRanges> pending;
  friend bool operator==(const ImportStatus&, const ImportStatus&) = default;
};

// The changes of a FastSnapshot or FastUpdates body the history lacks,
// sorted by lamport; ImportUnsupportedEncodingMode for modes 1 and 2. The
// caller holds the history lock.
std::expected<std::vector<Change>, common::DorvError> decode_oplog_changes(
    const OpLog& oplog, const BlobHeaderAndBody& blob);

// decode_oplog_changes, then apply_decoded_changes_to_oplog: the changes
// that depend on history before the shallow start answer
// ImportUpdatesThatDependsOnOutdatedVersion (the others are in the history
// then). The caller holds the history lock.
std::expected<ImportStatus, common::DorvError> decode_oplog(OpLog& oplog,
                                                            const BlobHeaderAndBody& blob);

// Loads a FastSnapshot body into the empty document; the imported ranges
// run from 0 to each peer's end. Mode 2 is ImportUnsupportedEncodingMode,
// any other mode DecodeError "Invalid snapshot encoding mode: {mode}".
std::expected<ImportStatus, common::DorvError> decode_snapshot(
    DorvDocInner& doc, EncodeMode mode, bytes::ByteView body, const common::InternalString& origin);

}  // namespace dorv::internal::encoding
