// NFC and lower-casing through ICU's UTF-16 functions. Every buffer lives in
// wiping storage and is sized by a first, measuring call, so nothing of the
// text is left in memory that was given back.
#include "tarnwick/unicode/unicode.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tarnwick/secure/wipe.h"

namespace tarnwick::unicode {
namespace {

using Utf16 = std::vector<UChar, secure::WipingAllocator<UChar>>;

constexpr UChar32 kReplacement = 0xFFFD;

// ICU reports failure only for arguments we control (sizes, buffers).
void check(UErrorCode status) {
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "ICU failed: %s\n", u_errorName(status));
    std::abort();
  }
}

// Runs a measuring call with no room, then the real one with exactly the room
// it asked for.
template <class Call>
Utf16 measured(Call call) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = call(nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && status != U_STRING_NOT_TERMINATED_WARNING)
    check(status);
  Utf16 out(static_cast<std::size_t>(length));
  status = U_ZERO_ERROR;
  call(out.data(), length, &status);
  check(status);
  return out;
}

Utf16 to_utf16(std::string_view text) {
  if (text.size() > max_text_size) {
    std::fputs("text beyond the Unicode helper's limit\n", stderr);
    std::abort();
  }
  return measured([&](UChar* dest, int32_t capacity, UErrorCode* status) {
    int32_t length = 0;
    u_strFromUTF8WithSub(dest, capacity, &length, text.data(), static_cast<int32_t>(text.size()),
                         kReplacement, nullptr, status);
    return length;
  });
}

std::string to_utf8(const Utf16& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && status != U_STRING_NOT_TERMINATED_WARNING)
    check(status);
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  check(status);
  return out;
}

}  // namespace

std::string nfc(std::string_view text) {
  if (text.empty())
    return {};  // ICU takes no null source
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
  check(status);
  const Utf16 source = to_utf16(text);
  const Utf16 composed = measured([&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return unorm2_normalize(normalizer, source.data(), static_cast<int32_t>(source.size()), dest,
                            capacity, status);
  });
  return to_utf8(composed);
}

std::string lower(std::string_view text) {
  if (text.empty())
    return {};
  const Utf16 source = to_utf16(text);
  const Utf16 lowered = measured([&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return u_strToLower(dest, capacity, source.data(), static_cast<int32_t>(source.size()), "",
                        status);
  });
  return to_utf8(lowered);
}

}  // namespace tarnwick::unicode
