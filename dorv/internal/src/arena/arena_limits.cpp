// Limits never above the widths of the data model.
#include "dorv/internal/arena/arena_limits.h"

#include <algorithm>

namespace dorv::internal {

ArenaLimits ArenaLimits::clamped() const {
  const ArenaLimits widest;
  return ArenaLimits{std::min(containers, widest.containers),
                     std::min(text_bytes, widest.text_bytes), std::min(values, widest.values),
                     mergeable_names};
}

}  // namespace dorv::internal
