// UTF-8 decoding by the well-formed byte sequences of the Unicode standard
// (its table 3-7): the second byte's range depends on the first.
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::utf8 {

// Reads, checks, repairs and writes UTF-8. The decoder is the single judge of validity: the
// checking, repairing and counting functions walk the text by the length it returns, which is at
// least 1 even for invalid bytes, so the walks always end. Its offset must be inside the text,
// because the lead byte is read unchecked.
Decoded decode(std::string_view text, std::size_t offset) {
  constexpr Decoded invalid{kReplacement, 1, false};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return {lead, 1, true};
  std::size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    // The narrowed ranges refuse overlong forms after E0 and F0, surrogates after ED, and values
    // above U+10FFFF after F4.
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return invalid;
  }
  // The length test must come first, since byte(1) may lie past the end.
  if (text.size() - offset < length || byte(1) < low || byte(1) > high)
    return invalid;
  // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
  value = (value << 6) | (byte(1) & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return invalid;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, length, true};
}

bool is_valid(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded decoded = decode(bytes, at);
    if (!decoded.valid)
      return false;
    at += decoded.length;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  // Only a first estimate: a bad byte grows to three.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded decoded = decode(bytes, at);
    if (decoded.valid)
      out.append(bytes.substr(at, decoded.length));
    else
      out.append(kReplacementBytes);
    at += decoded.length;
  }
  return out;
}

// Does not check `c`; a surrogate would be written as invalid UTF-8.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < text.size(); ++count)
    next_char(text, offset);
  return count;
}

}  // namespace tarnwick::utf8
