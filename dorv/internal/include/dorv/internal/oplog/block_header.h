// The two sections of a change block that describe its changes rather than
// their ops, and the decoded header the change store keeps beside a block's
// bytes so it can answer for the block's counters, lamports and dependencies
// without decoding its ops.
//
// `header` section, parts back to back (each column read for exactly the
// values it holds):
//   1 peer count           unsigned LEB128
//   2 peer table           each peer 8 bytes little-endian; entry 0 is the
//                          block's own peer
//   3 change lengths       unsigned LEB128 per change but the last
//   4 self-dependency flags boolean run-length column, one per change: the
//                          change depends on its own peer's previous op
//   5 other-dependency counts run-length column, one per change
//   6 dependency peer indexes run-length column, as many as part 5 adds up to
//   7 dependency counters  delta-of-delta column, as many as part 6
//   8 lamports             delta-of-delta column, per change but the last
// The last change's length and lamport follow from the block's leading
// numbers. Dependencies on other peers are written sorted by peer and counter.
//
// `change_meta` section: timestamps (delta-of-delta, one per change), commit
// message byte lengths (run-length, one per change; 0 is no message, and an
// empty message is written so too), then the messages' bytes back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/encoding/value_register.h"
#include "dorv/internal/utils/filled_once.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {

struct ChangesBlockHeader {
  common::PeerID peer = 0;
  common::Counter counter = 0;  // of the block's first op
  std::size_t change_count = 0;
  std::vector<common::PeerID> peers;
  // The start counter of every change, then the block's end counter.
  std::vector<common::Counter> counters;
  std::vector<Frontiers> deps;
  std::vector<common::Lamport> lamports;
  // The block's key and container tables, filled on first demand.
  FilledOnce<std::vector<common::InternalString>> keys;
  FilledOnce<std::vector<common::ContainerID>> cids;
};

using SharedBlockHeader = std::shared_ptr<const ChangesBlockHeader>;

struct EncodedChanges {
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> change_meta;
};

// Writes both sections for a non-empty run of one peer's changes. `peers`
// holds the block's own peer at index 0 and the peers the op rows and the
// container table registered; the dependencies' peers are registered here and
// the register's final content is the peer table.
EncodedChanges encode_changes(std::span<const Change> changes, PeerRegister& peers);

// Reads a `header` section with the block's five leading numbers. Failures are
// DecodeError with the texts "Decode block error: empty change block", "...
// peer length overflow", "... invalid peer table", "... counter length
// overflow", "... invalid counter length", "... invalid deps", "... invalid
// self dependency", "... invalid peer index", "... counter overflow", "...
// invalid lamport", or "Decode block error {}" with the number reader's own
// words for a number that cannot be read.
std::expected<std::shared_ptr<ChangesBlockHeader>, common::DorvError> decode_changes_header(
    bytes::ByteView bytes, std::uint32_t change_count, std::uint32_t counter_start,
    std::uint32_t counter_length, std::uint32_t lamport_start, std::uint32_t lamport_length);

// The `change_meta` section read for `change_count` changes.
struct ChangeMetaColumns {
  std::vector<std::int64_t> timestamps;
  std::vector<std::uint32_t> message_lengths;
  bytes::ByteView message_bytes;

  // The two columns; a column failure is DecodeDataCorruptionError.
  static std::expected<ChangeMetaColumns, common::DorvError> read(bytes::ByteView bytes,
                                                                  std::size_t change_count);
  // The commit messages, none for a length of 0. A message past the end of
  // the section or not UTF-8 is DecodeDataCorruptionError (the latter also
  // noted to the diagnostics sink as "Invalid UTF8 String").
  std::expected<std::vector<CommitMessage>, common::DorvError> messages() const;
};

}  // namespace dorv::internal
