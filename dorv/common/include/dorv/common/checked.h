// Checked integer arithmetic for counters, lengths and offsets: every helper
// answers "no value" instead of wrapping or invoking undefined behaviour, so
// sizes read from outside data can be combined safely.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

namespace dorv {

template <std::integral T>
constexpr std::optional<T> checked_add(T a, T b) {
  T out;
  if (__builtin_add_overflow(a, b, &out))
    return std::nullopt;
  return out;
}

template <std::integral T>
constexpr std::optional<T> checked_sub(T a, T b) {
  T out;
  if (__builtin_sub_overflow(a, b, &out))
    return std::nullopt;
  return out;
}

template <std::integral T>
constexpr std::optional<T> checked_mul(T a, T b) {
  T out;
  if (__builtin_mul_overflow(a, b, &out))
    return std::nullopt;
  return out;
}

// Converts between integer types, refusing values the target cannot hold.
template <std::integral To, std::integral From>
constexpr std::optional<To> checked_cast(From v) {
  if (!std::in_range<To>(v))
    return std::nullopt;
  return static_cast<To>(v);
}

// Two's-complement wrapping addition without signed overflow.
template <std::integral T>
constexpr T wrapping_add(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}

template <std::integral T>
constexpr T wrapping_sub(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
}

}  // namespace dorv
