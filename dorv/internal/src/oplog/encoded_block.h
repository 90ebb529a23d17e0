// The frame of a change block read back: its five leading numbers and its
// eight sections, borrowed from the input (the layout is in block_encode.h).
#pragma once

#include <cstdint>
#include <expected>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"

namespace dorv::internal {

struct EncodedBlock {
  std::uint32_t counter_start = 0;
  std::uint32_t counter_length = 0;
  std::uint32_t lamport_start = 0;
  std::uint32_t lamport_length = 0;
  std::uint32_t change_count = 0;
  bytes::ByteView header;
  bytes::ByteView change_meta;
  bytes::ByteView cids;
  bytes::ByteView keys;
  bytes::ByteView positions;
  bytes::ByteView ops;
  bytes::ByteView delete_id_starts;
  bytes::ByteView values;

  // Bytes after the values section are not read. The input ending early, a
  // number beyond 32 bits or a length beyond the input fails with
  // DecodeError "Decode block error {what went wrong}".
  static std::expected<EncodedBlock, common::DorvError> read(bytes::ByteView bytes);
};

}  // namespace dorv::internal
