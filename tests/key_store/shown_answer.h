// A secret store answer as text, for comparing in the key-store tests:
// "secret:{}", "none" or "error:{}".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <type_traits>

namespace tarnwick::key_store {

template <class E>
std::string shown(const std::expected<std::optional<std::string>, E>& answer) {
  if (!answer) {
    if constexpr (std::is_same_v<E, std::string>)
      return "error:" + answer.error();
    else
      return "error:" + answer.error().display();
  }
  return *answer ? "secret:" + **answer : "none";
}

}  // namespace tarnwick::key_store
