// UTF-8 helpers of the text handler: validity, scalar counts, decoding to
// scalars and encoding back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::internal::utf8 {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool is_valid(std::string_view text);
std::size_t count_scalars(std::string_view text);
// The scalars of valid UTF-8.
std::vector<std::uint32_t> decode(std::string_view text);
void append(std::string& out, std::uint32_t scalar);

}  // namespace dorv::internal::utf8
