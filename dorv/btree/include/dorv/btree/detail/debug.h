// `debug_form`: the diagnostic text of a value inside a fatal message. Numbers
// print as numbers; every other type brings its own `to_debug_string`, found
// beside the type.
#pragma once

#include <string>
#include <type_traits>

namespace dorv::btree::detail {

template <typename T>
std::string debug_form(const T& value) {
  if constexpr (std::is_arithmetic_v<T>)
    return std::to_string(value);
  else
    return to_debug_string(value);
}

}  // namespace dorv::btree::detail
