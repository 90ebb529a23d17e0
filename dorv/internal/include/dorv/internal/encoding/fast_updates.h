// The body of a FastUpdates blob: changes, not state, as a run of change
// blocks, each preceded by its length in unsigned LEB128 (at most 64 bits).
// An empty body carries no change. The writers group the chosen changes
// into blocks as the change store does and write them in ascending order of
// their first change's id; the reader takes them in any order.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {
struct DorvDocInner;
class OpLog;
}  // namespace dorv::internal

namespace dorv::internal::fast_snapshot {

// Appends every change of the document's history that `from` does not
// cover, cut at `from` (a negative counter counts as 0). Takes the history
// lock.
void encode_updates(DorvDocInner& doc, const VersionVector& from, std::vector<std::uint8_t>& out);

// Appends the parts of the history's changes inside the spans; a span written
// backwards (end below start) covers end + 1 to start + 1. Spans may overlap
// or come in any order. The caller holds the history lock.
void encode_updates_in_range(const OpLog& oplog, std::span<const common::IdSpan> spans,
                             std::vector<std::uint8_t>& out);

// The changes of a body the history does not fully hold, each cut to its
// unknown part, sorted by lamport (equal lamports in no set order). The
// failures: DecodeError "decode_updates: invalid block length", "...: block
// length overflow", "...: truncated block payload", and the block decoder's
// own. The history is not changed; the caller holds its lock.
std::expected<std::vector<Change>, common::DorvError> decode_updates(const OpLog& oplog,
                                                                     bytes::BytesSlice body);

}  // namespace dorv::internal::fast_snapshot
