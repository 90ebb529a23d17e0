// Reading a record that arrives in either of its two JSON forms: an object
// whose members are found by key (in any order; members the record does not
// name are ignored), or an array that gives the field values by position, in
// the order the record declares them.
//
// Messages follow the rest of the reader: "missing field `{key}`",
// "invalid type: {found}, expected struct {Name}",
// "invalid length {n}, expected struct {Name} with {count} elements" for an
// array that is too short, "invalid length {n}, expected fewer elements in
// array" for one that is too long.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tarnwick/json/read.h"

namespace tarnwick::json {

class RecordReader {
 public:
  struct Shape {
    std::string_view name;  // "SealedBox": messages say "struct SealedBox"
    std::size_t fields;     // fields the record declares
    // Fields an array must give at least; the rest are optional and may be
    // left off its end. The whole record when not set.
    std::optional<std::size_t> array_minimum = std::nullopt;
    // Elements before the fields in the array form (an internally tagged
    // variant's tag); they count in the array's length.
    std::size_t leading = 0;
  };

  static std::expected<RecordReader, std::string> open(const Json& value, const Shape& shape);

  // Reads the field at `position` (array form) or under `key` (object form)
  // into `target`. A field of optional type may be absent or null. After the
  // first failure later fields are not read; `finish` answers that failure.
  template <class T>
  RecordReader& field(std::size_t position, std::string_view key, T& target) {
    if (failure_)
      return *this;
    const Json* member = find(position, key);
    if (member == nullptr) {
      if constexpr (IsOptional<T>::value)
        target.reset();
      else
        failure_ = "missing field `" + std::string(key) + "`";
      return *this;
    }
    store(Reader<T>::read(*member), target);
    return *this;
  }

  // As `field`, but an absent field leaves `target` as it is (its empty value).
  template <class T>
  RecordReader& field_or_empty(std::size_t position, std::string_view key, T& target) {
    if (failure_)
      return *this;
    if (const Json* member = find(position, key); member != nullptr)
      store(Reader<T>::read(*member), target);
    return *this;
  }

  // The record read, or the first failure.
  template <class R>
  std::expected<R, std::string> finish(R record) const {
    if (failure_)
      return std::unexpected(*failure_);
    return record;
  }

 private:
  RecordReader(const Json& value, bool positional, std::size_t leading)
      : value_(&value), positional_(positional), leading_(leading) {}

  template <class T>
  struct IsOptional : std::false_type {};
  template <class T>
  struct IsOptional<std::optional<T>> : std::true_type {};

  template <class T>
  void store(std::expected<T, std::string> read, T& target) {
    if (read)
      target = std::move(*read);
    else
      failure_ = std::move(read.error());
  }

  // nullptr when the field is absent.
  const Json* find(std::size_t position, std::string_view key) const;

  const Json* value_;
  bool positional_;
  std::size_t leading_;
  std::optional<std::string> failure_;
};

}  // namespace tarnwick::json
