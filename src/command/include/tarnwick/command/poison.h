// Poisoning of a managed state object's mutex. An operation that unwinds
// while holding the lock may have left the object half changed; every later
// use then stops the program with the object's fixed text ("search index
// poisoned", "unlocked vaults mutex") instead of working on it.
#pragma once

#include <string_view>

namespace tarnwick::command {

// Taken right after the lock, in the same scope.
class PoisonOnUnwind {
 public:
  // Stops the program with `text` when the object is already poisoned.
  PoisonOnUnwind(bool& poisoned, std::string_view text);
  // Marks the object poisoned when the scope is left by an exception.
  ~PoisonOnUnwind();
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  bool& poisoned_;
  int exceptions_;
};

}  // namespace tarnwick::command
