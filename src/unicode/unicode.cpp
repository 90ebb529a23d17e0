// Full lower-casing through ICU's string case mapping.
#include "tarnwick/unicode/unicode.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tarnwick::unicode {

std::string lower(std::string_view text) {
  // fromUTF8 substitutes U+FFFD for every ill-formed sequence.
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

}  // namespace tarnwick::unicode
