// Trimming of Unicode white space and line splitting.
#include <cstdint>

#include "detail/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::detail {
namespace {

// Trims Unicode white space from both ends of a text and splits text into lines. Both results are
// views into the caller's bytes, so those must outlive them. Bytes that do not decode count as
// content and stop the trimming.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const utf8::Decoded decoded = utf8::decode(text, begin);
    if (!decoded.valid || !is_white_space(decoded.value))
      break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    // Walks back over continuation bytes (10xxxxxx), at most to a 4-byte character: U+2003, stored
    // as E2 80 83, is stepped over as one unit.
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4)
      --start;
    const utf8::Decoded decoded = utf8::decode(text.substr(0, end), start);
    if (!decoded.valid || decoded.length != end - start || !is_white_space(decoded.value))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Drops the "\r" of a "\r\n" ending, but keeps one on an unterminated last line. "a\r\nb\n"
    // gives "a" and "b", with no empty line after the final newline.
    if (newline != std::string_view::npos && line.ends_with('\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos)
      break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

}  // namespace tarnwick::git::detail
