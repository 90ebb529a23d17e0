// Run-length element interfaces: `Mergable` (whether an element continues
// another so both can become one, and joining them) and `Sliceable` (a new
// element for a sub-range of atoms), plus `push_rle_element` for plain vectors.
#pragma once

#include <concepts>
#include <cstddef>
#include <vector>

namespace dorv::rle {

// The configuration of merges that need none.
struct NoConfig {};

template <typename T, typename Conf = NoConfig>
concept Mergable = requires(T& a, const T& b, const Conf& conf) {
  { a.is_mergable(b, conf) } -> std::convertible_to<bool>;
  a.merge(b, conf);
};

template <typename T>
concept Sliceable = requires(const T& a, std::size_t from, std::size_t to) {
  { a.slice(from, to) } -> std::convertible_to<T>;
};

// Appends `value` to `vec`, merging it into the last element when they form
// one run. Answers whether it merged.
template <typename T, typename Conf = NoConfig>
requires Mergable<T, Conf>
bool push_rle_element(std::vector<T>& vec, T value, const Conf& conf = {}) {
  if (!vec.empty() && vec.back().is_mergable(value, conf)) {
    vec.back().merge(value, conf);
    return true;
  }
  vec.push_back(std::move(value));
  return false;
}

}  // namespace dorv::rle
