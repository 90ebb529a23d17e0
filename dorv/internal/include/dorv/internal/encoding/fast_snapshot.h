// The body of a FastSnapshot blob: a whole document in three sections, each
// a 32-bit little-endian length and its bytes, and nothing after them.
//
//   history       the change store's key-value image (a block per 12-byte
//                 big-endian first id, "vv" and "fr"; "sv" and "sf" when the
//                 history starts at a shallow root)
//   state         the container store's key-value image, or the one byte
//                 "E" when the snapshot carries no state (then the importer
//                 rebuilds it from the history); a section of length 0 is a
//                 present, empty state
//   shallow root  the container states at the shallow start with "fr" (the
//                 start frontiers); empty for a history from the beginning
//
// Loading a snapshot takes the two images as they are instead of replaying
// the history. A snapshot imported into a document that already has history
// gives only its history's changes (decode_oplog); the state sections are
// not read then.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/change/change.h"

namespace dorv::internal {
struct DorvDocInner;
class OpLog;
}  // namespace dorv::internal

namespace dorv::internal::fast_snapshot {

inline constexpr std::uint8_t kAbsentState = 'E';

struct Snapshot {
  bytes::BytesSlice oplog_bytes;
  // None: written as "E".
  std::optional<bytes::BytesSlice> state_bytes;
  bytes::BytesSlice shallow_root_state_bytes;
};

// The three lengths the body writes (1 for an absent state).
struct SectionLengths {
  std::size_t oplog = 0;
  std::size_t state = 0;
  std::size_t shallow_root = 0;
};
SectionLengths section_lengths(const Snapshot& snapshot);
// DorvEncodeError::Internal "snapshot length overflow ..." when a section is
// 2^32 bytes or longer, so no length is ever written cut to 32 bits.
std::expected<void, common::DorvEncodeError> check_section_lengths(const SectionLengths& lens);

// Appends the body. The caller has checked the section lengths.
void _encode_snapshot(const Snapshot& snapshot, std::vector<std::uint8_t>& out);

// The snapshot of the whole document: its history, and its state at the
// latest version (a detached document is moved there and back without
// events). A document loaded from a shallow snapshot is written by the
// shallow writer from its start. Takes the history, then the state lock.
std::expected<Snapshot, common::DorvEncodeError> encode_snapshot_inner(DorvDocInner& doc);

// One little-endian 32-bit length; the cursor moves past it. With fewer
// than 4 bytes left the cursor is emptied and the answer is DecodeError
// "decode_snapshot: unexpected end of snapshot bytes".
std::expected<std::uint32_t, common::DorvError> read_u32_le(bytes::ByteView& cursor);

// Splits a body into its sections (views into `body`) and loads it into the
// empty document.
std::expected<void, common::DorvError> decode_snapshot(DorvDocInner& doc, bytes::BytesSlice body,
                                                       const common::InternalString& origin);

// Loads history and state into an empty document. A refusal before
// anything is loaded changes nothing; a failure while loading leaves the
// document empty again (history and state reset, the arena rolled back).
std::expected<void, common::DorvError> decode_snapshot_inner(Snapshot snapshot, DorvDocInner& doc,
                                                             const common::InternalString& origin);

// The changes of a snapshot's history section that the history lacks, each
// cut to its unknown part, sorted by lamport. The caller holds the history
// lock; nothing of the history changes.
std::expected<std::vector<Change>, common::DorvError> decode_oplog(const OpLog& oplog,
                                                                   bytes::ByteView body);

}  // namespace dorv::internal::fast_snapshot
