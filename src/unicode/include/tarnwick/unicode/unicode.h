// Unicode forms of UTF-8 text, as identifiers, paths and passwords are
// compared: Normalization Form C, and the full lower-case mapping.
//
// Byte sequences that are not valid UTF-8 are replaced by U+FFFD first. The
// working copies are wiped before they are released and the result is built
// in place, so a password may pass through here: the caller wipes the result
// (`secure::wipe`) when done with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::unicode {

// The longest text these functions take (64 MiB), so that every form of it
// stays within ICU's 32-bit lengths. Callers refuse longer input themselves;
// longer text stops the program.
inline constexpr std::size_t max_text_size = std::size_t{1} << 26;

// The canonical composition (NFC) of the text.
std::string nfc(std::string_view text);

// The full, context-sensitive lower-case mapping of the root locale: one
// character may become several ("İ" gives "i̇"), and a capital sigma at the end
// of a word becomes the final form "ς".
std::string lower(std::string_view text);

}  // namespace tarnwick::unicode
