// How the target of a diff relates to its start, which decides how the diff
// calculation replays the changes between them.
#pragma once

#include <cstdint>

namespace dorv::internal {

enum class DiffMode : std::uint8_t {
  // Any move between two versions, backwards included.
  checkout = 0,
  // Forwards to a version that includes the start, with concurrent changes.
  import = 1,
  // Forwards: the target includes the start.
  import_greater_updates = 2,
  // Forwards along one line of history.
  linear = 3,
};

}  // namespace dorv::internal
