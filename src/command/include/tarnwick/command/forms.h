// How C++ values cross the wire: their JSON form names (as the command list
// writes them) and their conversion into reply values.
//
// Records (argument or result) declare
//   static constexpr std::string_view json_name = "VaultHandle";
// results also provide `Json to_json() const`, arguments
// `static std::expected<T, std::string> from_json(const Json&)`.
// Error records declare `json_name` and `Json to_json() const`; a plain
// std::string error is a message.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::command {

using json::Json;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class T>
std::string json_form() {
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return "integer 0-255";
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return "unsigned integer";
  } else if constexpr (std::is_same_v<T, double>) {
    return "number";
  } else if constexpr (std::is_same_v<T, Json>) {
    return "JSON value";
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return "array of bytes";
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return "array of strings";
  } else if constexpr (IsVector<T>::value) {
    return "array of " + json_form<typename T::value_type>();
  } else if constexpr (IsOptional<T>::value) {
    return json_form<typename T::value_type>() + " or null";
  } else {
    return std::string(T::json_name);
  }
}

template <class E>
std::string error_form() {
  if constexpr (std::is_same_v<E, std::string>) {
    return "message";
  } else {
    return std::string(E::json_name);
  }
}

template <class T>
Json to_reply_json(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                std::is_arithmetic_v<T> || std::is_same_v<T, Json>) {
    return Json(value);
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    for (const auto& element : value)
      array.push_back(to_reply_json(element));
    return array;
  } else if constexpr (IsOptional<T>::value) {
    return value ? to_reply_json(*value) : Json(nullptr);
  } else {
    return value.to_json();
  }
}

template <class E>
Json to_error_json(const E& error) {
  if constexpr (std::is_same_v<E, std::string>) {
    return Json(error);
  } else {
    return error.to_json();
  }
}

}  // namespace tarnwick::command
