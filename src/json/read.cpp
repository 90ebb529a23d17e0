// Messages and the non-template readers of read.h.
#include "tarnwick/json/read.h"

namespace tarnwick::json {

// Scalars are shown with their value, while arrays and objects are named by kind alone, which
// keeps messages short however large the value is. Strings pass through `dump`, so quotes and
// control characters appear escaped and the quotation marks come with them.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump(value) + "`";
    case Json::value_t::string:
      return "string " + dump(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "nothing";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> Reader<std::string>::read(const Json& value) {
  if (!value.is_string())
    return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> Reader<bool>::read(const Json& value) {
  if (!value.is_boolean())
    return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Accepts integers as well as floats: `5` reads as 5.0. Integers beyond 2^53 may be rounded, as a
// double cannot hold each of them exactly.
std::expected<double, std::string> Reader<double>::read(const Json& value) {
  if (!value.is_number())
    return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

// The reader keeps a pointer to `value`, not a copy, so the JSON value must outlive it.
std::expected<ObjectReader, std::string> ObjectReader::open(const Json& value,
                                                            std::string_view what) {
  if (!value.is_object())
    return std::unexpected(invalid_type(value, what));
  return ObjectReader(value);
}

// The pointer leads into the object itself and must not be used after that object is changed or
// destroyed. A member that is present but null still gives a non-null pointer, so `has` answers
// true for it.
const Json* ObjectReader::find(std::string_view key) const {
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

}  // namespace tarnwick::json
