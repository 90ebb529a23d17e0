// The JSON value type used across the native layer, and the strict parser for
// text that comes from outside (command payloads, the application's own files).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::json {

// Objects keep their members in insertion order, so records serialise in the
// order their fields are declared.
using Json = nlohmann::ordered_json;

// Parses one JSON document. Refuses what a lenient parser would let through:
// syntax errors, trailing data and objects that name a member twice. Unsigned
// integers up to 2^64-1 are kept exact.
std::expected<Json, std::string> parse_strict(std::string_view text);

// Serialises without ever throwing: invalid UTF-8 in strings is replaced by
// U+FFFD instead of failing the whole document.
std::string dump(const Json& value);
// Pretty form with two-space indentation, as the application's files use.
std::string dump_pretty(const Json& value);

}  // namespace tarnwick::json
