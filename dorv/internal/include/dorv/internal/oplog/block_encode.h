// The change block: a run of consecutive changes of one peer as one byte
// string, the form in which the change store keeps, exports and ships them.
// Blocks come from other devices too, so the readers check every length,
// count, range and reference and answer an error, never a stop.
//
// Layout, nothing before the first field and nothing read after the last. A
// number is unsigned LEB128 of a 32-bit value (at most 5 bytes); a byte string
// is an unsigned LEB128 length and that many bytes.
//    1 counter_start     number: counter of the first op
//    2 counter_length    number: atoms in the block
//    3 lamport_start     number: lamport of the first change
//    4 lamport_length    number: the last change's lamport plus its length,
//                        minus lamport_start
//    5 change_count      number
//    6 header            byte string: peers, change lengths, dependencies,
//                        lamports (block_header.h)
//    7 change_meta       byte string: timestamps and commit messages
//    8 cids              byte string: the container table (container_arena.h)
//    9 keys              byte string: per key its UTF-8 length and bytes, no
//                        count
//   10 positions         byte string: the tree positions (position_arena.h),
//                        empty without any
//   11 ops               byte string: the op rows (encoded_ops.h)
//   12 delete_id_starts  byte string: one row per deletion (peer index,
//                        counter, signed length), empty without any
//   13 values            byte string: the value stream, one value per op row
//                        (value.h)
// The block's tables hold each peer, key, container and position once, in
// order of first registration: peers the block's own first, then those the op
// rows name, those of normal containers, those of dependencies; keys the op
// rows name, then root container names; positions sorted and distinct. Op
// counters are not stored: they follow from counter_start and the op lengths.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/oplog/block_header.h"

namespace dorv::internal {

// Encodes a non-empty run of one peer's changes in counter order, each
// starting where the one before ends, its ops contiguous from its counter,
// any dependency on its own peer being the op just before it. Container
// handles, inserted text and values are resolved through `arena`. The section
// sizes go to the informational sink as "Diagnosing EncodedBlock:" lines.
std::vector<std::uint8_t> encode_block(std::span<const Change> changes, const SharedArena& arena);

// The block's counter and lamport ranges, half-open, the ends wrapping at 32
// bits.
struct BlockRange {
  std::uint32_t counter_start = 0;
  std::uint32_t counter_end = 0;
  std::uint32_t lamport_start = 0;
  std::uint32_t lamport_end = 0;
  friend bool operator==(const BlockRange&, const BlockRange&) = default;
};

// Reads only the four leading numbers; DecodeError "Failed to read counter
// start: {}" (and counter length, lamport start, lamport length) with the
// number reader's words.
std::expected<BlockRange, common::DorvError> decode_block_range(bytes::ByteView bytes);

// The decoded header alone, its key and container tables unfilled.
std::expected<SharedBlockHeader, common::DorvError> decode_header(bytes::ByteView bytes);

// The header (decoded here unless given) with its key and container tables
// filled.
std::expected<SharedBlockHeader, common::DorvError> decode_cids(bytes::ByteView bytes,
                                                                SharedBlockHeader header = nullptr);

// The `keys` section; DecodeDataCorruptionError for a length past the end or
// a key that is not UTF-8.
std::expected<std::vector<common::InternalString>, common::DorvError> decode_keys(
    bytes::ByteView keys);

// The block's changes with their ops; containers, texts and values enter
// `arena` through its checked entries. The op rows must fill the changes
// exactly: each op's length matches its content, no op runs past its change,
// every change is filled to the block's end counter, no row is left over and
// every delete-start row is used; anything else is DecodeDataCorruptionError,
// and so are more than 65,536 + 4 per byte of the block op rows (run-length
// columns could otherwise make a billion ops from a few bytes). The
// delete-start rows are read one per deletion, never held as a table. What a
// failed decode registered in the arena stays there.
std::expected<std::vector<Change>, common::DorvError> decode_block(
    bytes::ByteView bytes, SharedArena& arena, SharedBlockHeader header = nullptr);

}  // namespace dorv::internal
