// Debug form of byte strings.
#include "debug_bytes.h"
#include "dorv/bytes/bytes.h"

namespace dorv::kv_store {

// Builds the quoted form byte by byte, escaping whatever would be unreadable or ambiguous, so the
// result is plain ASCII on one line.
std::string debug_bytes(bytes::ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "b\"";
  for (std::uint8_t b : bytes) {
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      out += "\\x";
      // High digit first: 0xAB gives 10 and 11, printed as \xab.
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  out += '"';
  return out;
}

}  // namespace dorv::kv_store
