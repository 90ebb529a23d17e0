// Block compression codes and the codec behind them.
//
// A stored block's payload is its raw bytes (code 0) or one standard LZ4
// frame of them (code 1). Frames are written with the codec's default frame
// settings; any standard frame is accepted when reading.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "dorv/common/error.h"
#include "dorv/kv_store/shared_bytes.h"

namespace dorv::kv {

enum class CompressionType : std::uint8_t { None = 0, LZ4 = 1 };

// "None" or "LZ4".
std::string_view debug_name(CompressionType type);

// 0 and 1 as listed; any other byte is DecodeError "Invalid compression type: {}".
std::expected<CompressionType, DorvError> compression_type_from_u8(std::uint8_t code);

// Appends the payload of `input` compressed with `type`.
void compress(std::vector<std::uint8_t>& out, ByteView input, CompressionType type);

// Appends the decoded payload. Decoding stops with DecodeError when the
// output would grow beyond `max_output` bytes (a damaged or hostile frame).
std::expected<void, DorvError> decompress(std::vector<std::uint8_t>& out, ByteView payload,
                                          CompressionType type, std::size_t max_output = SIZE_MAX);

}  // namespace dorv::kv
