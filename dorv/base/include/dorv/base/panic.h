// The engine's one stop on a broken internal invariant: it writes the message
// to standard error and aborts. Only for the engine's own invariants (a stale
// arena index, merging slices that do not touch); failures of outside data
// are error values, never a panic.
#pragma once

#include <string_view>

namespace dorv::base {

[[noreturn]] void panic(std::string_view message);

}  // namespace dorv::base
