// Counter arithmetic that stops at the bounds of a signed 32-bit counter
// instead of wrapping (last ids, sliced changes, delete spans near the limit).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "dorv/common/ids.h"

namespace dorv::internal {

constexpr common::Counter saturating_add(common::Counter c, std::int64_t n) {
  const std::int64_t sum = std::int64_t{c} + n;
  return static_cast<common::Counter>(
      std::clamp<std::int64_t>(sum, std::numeric_limits<common::Counter>::min(),
                               std::numeric_limits<common::Counter>::max()));
}

}  // namespace dorv::internal
