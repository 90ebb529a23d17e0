// Stops the program on a broken internal invariant of the engine, printing the
// message to standard error first. Never used for failures of outside data.
#pragma once

#include <string_view>

namespace dorv {

[[noreturn]] void panic(std::string_view message);

// Stops with "assertion failed: {expr}" unless `ok` holds.
inline void ensure(bool ok, std::string_view message) {
  if (!ok)
    panic(message);
}

}  // namespace dorv
