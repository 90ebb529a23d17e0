// Percent-encoding of URI components and its reverse, byte by byte: paths in
// asset URLs, file URLs from the desktop and the clipboard, and request paths
// of the embedded front end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::fs {

// Percent-encoding of every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( ), with two
// upper-case hexadecimal digits ("/" becomes %2F).
std::string encode_uri_component(std::string_view text);

// What percent_decode does with a "%" that two hexadecimal digits do not follow.
enum class BadEscape {
  kept,     // it stands for itself, as do the characters after it
  refused,  // the whole text is refused
};

// Each "%XY" (either letter case) becomes the byte XY; everything else,
// "+" included, stays as it is. The result is bytes: "%00" gives a NUL and
// escapes may spell invalid UTF-8, which callers refuse or replace as their
// use needs. nullopt only for a bad escape under BadEscape::refused.
std::optional<std::string> percent_decode(std::string_view text, BadEscape bad_escape);

}  // namespace tarnwick::fs
