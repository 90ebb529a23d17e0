// Block compression: the codes of `CompressionType` and the codec behind them.
//
// A stored block's payload is its raw bytes (code 0) or one standard LZ4
// frame of them (code 1). Frames are written with the codec's default frame
// settings; any standard frame is accepted when reading.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/kv_store/compression_type.h"

namespace dorv::kv_store {

// "None" or "LZ4".
std::string_view debug_name(CompressionType type);

// 0 and 1 as listed; any other byte is DecodeError "Invalid compression type: {}".
std::expected<CompressionType, common::DorvError> compression_type_from_u8(std::uint8_t code);

// Appends the payload of `input` compressed with `type`.
void compress(std::vector<std::uint8_t>& out, bytes::ByteView input, CompressionType type);

// Appends the decoded payload. Decoding stops with DecodeError when the
// output would grow beyond `max_output` bytes (a damaged or hostile frame).
std::expected<void, common::DorvError> decompress(std::vector<std::uint8_t>& out,
                                                  bytes::ByteView payload, CompressionType type,
                                                  std::size_t max_output = SIZE_MAX);

}  // namespace dorv::kv_store
