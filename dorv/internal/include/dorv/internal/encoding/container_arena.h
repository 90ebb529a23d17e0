// The container table of a change block: one row per container the block's
// ops refer to, in the order of the block's container register, so a row's
// position is the container index op rows use. A root row names its container
// by an index into the block's key table, a normal row by an index into its
// peer table and the creating op's counter.
//
// Byte form: the row count as unsigned LEB128, then per row
//   04                     the row's field count (LEB128; a reader takes any
//                          count of at least 4 and reads four fields)
//   is_root                one byte, 0 or 1
//   kind                   one byte, the container type's byte code
//   peer_index             unsigned LEB128; 0 for a root
//   key_index_or_counter   zigzag LEB128 of a signed 32-bit value: the name's
//                          key index for a root, the counter otherwise
// A root map whose name has key index 2 is 04 01 00 00 04.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/error.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/encoding/value_register.h"

namespace dorv::internal {

struct EncodedContainer {
  bool is_root = false;
  std::uint8_t kind = 0;
  std::uint64_t peer_index = 0;
  std::int32_t key_index_or_counter = 0;

  // The id this row stands for, over the block's key and peer tables; an
  // index outside its table is DecodeDataCorruptionError.
  std::expected<common::ContainerID, common::DorvError> as_container_id(
      std::span<const common::InternalString> keys, std::span<const common::PeerID> peers) const;

  friend bool operator==(const EncodedContainer&, const EncodedContainer&) = default;
};

struct ContainerArena {
  std::vector<EncodedContainer> rows;

  // One row per id, in order; root names go to the key register, the peers
  // of normal ids to the peer register.
  static ContainerArena from_containers(std::span<const common::ContainerID> ids,
                                        PeerRegister& peers, KeyRegister& keys);
  std::vector<std::uint8_t> encode() const;
  // Reads the rows back, reserving room for at most 65,536 rows ahead. A
  // truncated row, a field count below 4, an is_root byte other than 0 or 1 or
  // a malformed number fails with the columnar codec's error.
  static columnar::Result<ContainerArena> decode(bytes::ByteView bytes);
};

}  // namespace dorv::internal
