// Stopping on a poisoned state object, and poisoning on unwind.
#include "tarnwick/command/poison.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tarnwick::command {

PoisonOnUnwind::PoisonOnUnwind(bool& poisoned, std::string_view text)
    : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {
  if (poisoned_) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
}

PoisonOnUnwind::~PoisonOnUnwind() {
  if (std::uncaught_exceptions() > exceptions_)
    poisoned_ = true;
}

}  // namespace tarnwick::command
