// Searches for ideographs in text as it stands; see tarnwick/search/text.h.
#include <cstring>

#include "tarnwick/search/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::text {
namespace {

bool is_main_ideograph(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

// Whether `text` holds a compatibility ideograph (U+F900 to U+FAFF, UTF-8
// EF A4 80 to EF AB BF, or U+2F800 to U+2FA1F, F0 AF A0 80 to F0 AF A8 9F),
// which folds to an ideograph of the main blocks.
bool holds_compatibility_ideograph(std::string_view text) {
  const auto after = [&](unsigned char lead, auto is_second) {
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
      const void* found = std::memchr(at, lead, static_cast<std::size_t>(end - at));
      if (found == nullptr)
        return false;
      at = static_cast<const char*>(found) + 1;
      if (at < end && is_second(static_cast<unsigned char>(*at)))
        return true;
    }
    return false;
  };
  return after(0xEF, [](unsigned char second) { return second >= 0xA4 && second <= 0xAB; }) ||
         after(0xF0, [](unsigned char second) { return second == 0xAF; });
}

}  // namespace

bool is_main_ideographs(std::string_view folded) {
  if (folded.empty())
    return false;
  for (std::size_t offset = 0; offset < folded.size();) {
    const utf8::Decoded decoded = utf8::decode(folded, offset);
    if (!decoded.valid || !is_main_ideograph(decoded.value))
      return false;
    offset += decoded.length;
  }
  return true;
}

// A match in the folded text is a run of folded ideographs, each folded from
// itself or from a compatibility ideograph (no character after an ideograph
// folds to nothing, so the run stands together in the text). Without the
// compatibility ideographs before its end, then, the first match in the
// folded text is folded from the first match in the text.
std::optional<std::size_t> find_main_ideographs(std::string_view text, std::string_view needle) {
  const std::size_t found = find_bytes(text, needle);
  const std::size_t checked = found == std::string_view::npos ? text.size() : found + needle.size();
  if (holds_compatibility_ideograph(text.substr(0, checked)))
    return std::nullopt;
  return found;
}

}  // namespace tarnwick::search::text
