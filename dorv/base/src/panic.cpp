// The stop on broken invariants. The message is the last thing the process
// says, so it goes to standard error unbuffered, not to the diagnostics sink.
#include "dorv/base/panic.h"

#include <cstdio>
#include <cstdlib>

namespace dorv::base {

void panic(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace dorv::base
