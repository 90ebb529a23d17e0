// Reading the object commands' arguments (private to this folder): the members
// of a JSON object (through json::ObjectReader), read strictly, with messages
// "invalid args `{key}`: {reason}"; a member that is null counts as absent.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/errors/try.h"
#include "tarnwick/json/json.h"
#include "tarnwick/json/read.h"
#include "tarnwick/platform/objects/resource_table.h"

namespace tarnwick::platform::objects::detail {

class Args {
 public:
  // `object` must be a JSON object.
  explicit Args(const json::Json& object);

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    const json::Json* member = find(key);
    if (member == nullptr)
      return std::unexpected("invalid args `" + std::string(key) + "`: missing");
    auto value = json::Reader<T>::read(*member);
    if (!value)
      return std::unexpected(reason(key, value.error()));
    return value;
  }

  // Absent and null alike give nullopt.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    const json::Json* member = find(key);
    if (member == nullptr)
      return std::optional<T>{};
    auto value = json::Reader<std::optional<T>>::read(*member);
    if (!value)
      return std::unexpected(reason(key, value.error()));
    return value;
  }

  std::expected<ResourceId, std::string> rid(std::string_view key = "rid") const {
    return required<ResourceId>(key);
  }

  // A nested object's members, or an empty object when absent or null.
  std::expected<Args, std::string> object(std::string_view key) const;

  // The member as it is; nullptr when absent or null.
  const json::Json* find(std::string_view key) const;

 private:
  static std::string reason(std::string_view key, const std::string& why) {
    return "invalid args `" + std::string(key) + "`: " + why;
  }

  json::ObjectReader reader_;
};

// The members of a command's whole arguments; they must be an object (or
// absent, which reads as empty).
std::expected<Args, std::string> open_args(const json::Json& args);

}  // namespace tarnwick::platform::objects::detail
