// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding), as the
// commands carry bytes. Decoding is strict: only canonical text is accepted.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::json {

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Refuses characters outside the alphabet, a length that is not a multiple of
// four, misplaced or missing padding, and non-zero stray bits in the last
// symbol.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace tarnwick::json
