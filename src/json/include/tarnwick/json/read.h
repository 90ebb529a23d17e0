// Typed, strict reading of JSON values into C++ values, with short messages
// that say what was found and what was expected ("invalid type: integer `5`,
// expected a string"). Used for command arguments and the application's own
// records.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::json {

// How a value shows up in messages: "string \"abc\"", "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Json& value);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(const Json& value, std::string_view expected);

// Reader<T>::read(value) converts or explains why not. Records provide
//   static std::expected<T, std::string> from_json(const Json&);
template <class T>
struct Reader {
  static std::expected<T, std::string> read(const Json& value) { return T::from_json(value); }
};

template <class T>
std::expected<T, std::string> read(const Json& value) {
  return Reader<T>::read(value);
}

template <>
struct Reader<std::string> {
  static std::expected<std::string, std::string> read(const Json& value);
};

template <>
struct Reader<bool> {
  static std::expected<bool, std::string> read(const Json& value);
};

// Any JSON value, as it stands.
template <>
struct Reader<Json> {
  static std::expected<Json, std::string> read(const Json& value) { return value; }
};

namespace detail {
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
}
}  // namespace detail

// Integers must be JSON integers (not floats) inside the type's range.
template <class T>
requires(std::integral<T> && !std::is_same_v<T, bool>) struct Reader<T> {
  static std::expected<T, std::string> read(const Json& value) {
    constexpr std::string_view name = detail::integer_name<T>();
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(value, name));
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      const auto n = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0)
          return std::unexpected(invalid_value(value, name));
        if (static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())
          return std::unexpected(invalid_value(value, name));
      } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
          return std::unexpected(invalid_value(value, name));
      }
      return static_cast<T>(n);
    }
    return std::unexpected(invalid_type(value, name));
  }
};

template <>
struct Reader<double> {
  static std::expected<double, std::string> read(const Json& value);
};

template <class T>
struct Reader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Json& value) {
    if (!value.is_array())
      return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
      auto item = Reader<T>::read(element);
      if (!item)
        return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// Null and absence read alike as "no value".
template <class T>
struct Reader<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const Json& value) {
    if (value.is_null())
      return std::optional<T>{};
    auto inner = Reader<T>::read(value);
    if (!inner)
      return std::unexpected(std::move(inner.error()));
    return std::optional<T>{std::move(*inner)};
  }
};

// Reads the members of one record object. Members the record does not name are
// ignored; a missing required member is "missing field `{}`".
class ObjectReader {
 public:
  // Fails with "invalid type: …, expected {what}" when `value` is not an object.
  static std::expected<ObjectReader, std::string> open(const Json& value, std::string_view what);

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr)
      return std::unexpected("missing field `" + std::string(key) + "`");
    return Reader<T>::read(*member);
  }

  // Absent or null gives an empty optional.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr)
      return std::optional<T>{};
    return Reader<std::optional<T>>::read(*member);
  }

  bool has(std::string_view key) const { return find(key) != nullptr; }
  // The member as it stands; nullptr when absent.
  const Json* find(std::string_view key) const;

 private:
  explicit ObjectReader(const Json& object) : object_(&object) {}

  const Json* object_;
};

}  // namespace tarnwick::json
