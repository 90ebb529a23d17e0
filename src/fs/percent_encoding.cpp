// Percent-encoding and percent-decoding of URI components.
#include "tarnwick/fs/percent_encoding.h"

namespace tarnwick::fs {
namespace {

// Converts text to percent-escapes and back one byte at a time, with no regard to character
// boundaries. The decoder reads digits through hex_value, whose -1 for a non-digit is what marks a
// bad escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string encode_uri_component(std::string_view text) {
  constexpr std::string_view kept = "-_.!~*'()";
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and index outside `hex`; as
    // unsigned it gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text, BadEscape bad_escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The bound keeps both reads inside the text, so a trailing "%4" is a bad escape.
    const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      if (bad_escape == BadEscape::refused)
        return std::nullopt;
      out += '%';
      // Only the "%" is consumed, so "%%41" becomes "%A".
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace tarnwick::fs
