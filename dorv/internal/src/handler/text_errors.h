// The errors the text handler's checks answer; an out-of-bound error names
// the check that found it ("Position: " and the place in the source).
#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

#include "dorv/common/error.h"

namespace dorv::internal::text_errors {

inline common::DorvError out_of_bound(
    std::size_t pos, std::size_t len,
    std::source_location where = std::source_location::current()) {
  std::string_view file = where.file_name();
  if (const auto at = file.rfind("dorv/"); at != std::string_view::npos) {
    file.remove_prefix(at);
  }
  return common::DorvError::OutOfBound{pos, len,
                                       "Position: " + std::string(file) + ":" +
                                           std::to_string(where.line()) + ":" +
                                           std::to_string(where.column())};
}

inline common::DorvError misuse_detached() {
  return common::DorvError::MisuseDetachedContainer{"inner_state"};
}

// Text handed in that is not UTF-8 would corrupt the text's lengths.
inline common::DorvError invalid_utf8() {
  return common::DorvError::ArgErr{"the text is not valid UTF-8"};
}

}  // namespace dorv::internal::text_errors
