// The stop for two values that must be equal, naming both (and what the
// equality means, when given).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dorv/base/panic.h"

namespace dorv::internal {

inline void assert_equal_or_stop(std::int64_t left, std::int64_t right,
                                 std::string_view what = {}) {
  if (left != right) {
    std::string message = "assertion `left == right` failed";
    if (!what.empty()) {
      message += ": ";
      message += what;
    }
    base::panic(message + "\n  left: " + std::to_string(left) +
                "\n right: " + std::to_string(right));
  }
}

}  // namespace dorv::internal
