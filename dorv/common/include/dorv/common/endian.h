// Fixed-width integers in little- and big-endian byte order, written into a
// byte vector or read from the front of a byte span.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dorv/bytes/bytes.h"

namespace dorv::common {

template <typename T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (unsigned i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

template <typename T>
void put_be(std::vector<std::uint8_t>& out, T v) {
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (unsigned i = sizeof(T); i-- > 0;)
    out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Reads sizeof(T) bytes at the front of `in` (which must hold that many).
template <typename T>
T load_le(bytes::ByteView in) {
  std::make_unsigned_t<T> u = 0;
  for (unsigned i = 0; i < sizeof(T); ++i)
    u |= static_cast<decltype(u)>(in[i]) << (8 * i);
  return static_cast<T>(u);
}

template <typename T>
T load_be(bytes::ByteView in) {
  std::make_unsigned_t<T> u = 0;
  for (unsigned i = 0; i < sizeof(T); ++i)
    u = static_cast<decltype(u)>((u << 8) | in[i]);
  return static_cast<T>(u);
}

// Reads and consumes sizeof(T) bytes; no value when `in` is too short.
template <typename T>
std::optional<T> take_le(bytes::ByteView& in) {
  if (in.size() < sizeof(T))
    return std::nullopt;
  T v = load_le<T>(in);
  in = in.subspan(sizeof(T));
  return v;
}

template <typename T>
std::optional<T> take_be(bytes::ByteView& in) {
  if (in.size() < sizeof(T))
    return std::nullopt;
  T v = load_be<T>(in);
  in = in.subspan(sizeof(T));
  return v;
}

}  // namespace dorv::common
