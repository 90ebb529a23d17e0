// UTF-8 stepping for the folding and snippet code. An ill-formed sequence
// counts as one character U+FFFD spanning its bytes, so every byte of a text
// belongs to exactly one character and offsets stay inside the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::search::detail {

// The character at `offset`, advancing `offset` past it.
char32_t next_char(std::string_view text, std::size_t& offset);

void append_utf8(std::string& out, char32_t c);

// Number of characters in the text.
std::size_t char_count(std::string_view text);

}  // namespace tarnwick::search::detail
