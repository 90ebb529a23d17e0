// The engine's stop on broken invariants.
#include "dorv/common/panic.h"

#include <cstdio>
#include <cstdlib>

namespace dorv {

void panic(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace dorv
