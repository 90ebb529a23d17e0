// Unicode forms of UTF-8 text, as names and identifiers are compared. Byte
// sequences that are not valid UTF-8 are replaced by U+FFFD first.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::unicode {

// The full, context-sensitive lower-case mapping of the root locale: one
// character may become several ("İ" gives "i̇"), and a capital sigma at the end
// of a word becomes the final form "ς".
std::string lower(std::string_view text);

}  // namespace tarnwick::unicode
