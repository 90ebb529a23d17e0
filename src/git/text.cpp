// UTF-8 validation and lossy decoding, trimming and line splitting.
#include <cstdint>

#include "detail/text.h"

namespace tarnwick::git::detail {
namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when it is invalid.
std::size_t sequence_length(std::string_view bytes, std::size_t at, char32_t* decoded) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) {
    *decoded = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size())
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *decoded = value;
  return length;
}

// How many bytes of an invalid sequence one U+FFFD replaces: the lead byte and
// the continuation bytes that could still have belonged to it.
std::size_t invalid_length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  std::size_t taken = 1;
  while (taken < expected && at + taken < bytes.size()) {
    const auto next = static_cast<std::uint8_t>(bytes[at + taken]);
    if ((next & 0xC0) != 0x80)
      break;
    // The second byte of E0, ED, F0 and F4 sequences has a narrower range.
    if (taken == 1 && ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                       (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F)))
      break;
    ++taken;
  }
  return taken;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t decoded;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = sequence_length(bytes, at, &decoded);
    if (length == 0)
      return false;
    at += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t decoded;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = sequence_length(bytes, at, &decoded);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      at += invalid_length(bytes, at);
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  char32_t decoded;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = sequence_length(text, begin, &decoded);
    if (length == 0 || !is_white_space(decoded))
      break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4)
      --start;
    std::size_t length = sequence_length(text, start, &decoded);
    if (length != end - start || !is_white_space(decoded))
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
