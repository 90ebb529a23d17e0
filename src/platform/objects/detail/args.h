// The object commands' arguments (private to this folder), in the wording
// their pages know: "invalid args `{key}`: missing", "invalid args `{key}`:
// {reason}", a member that is null counts as absent, and a payload that is
// neither an object nor null is refused as "invalid type: …, expected a map
// of arguments". Members that are objects of further arguments (menu and tray
// options, a point) are read through `Args`, in the same wording.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/command/json_args.h"
#include "tarnwick/errors/try.h"
#include "tarnwick/json/json.h"
#include "tarnwick/json/read.h"
#include "tarnwick/platform/objects/resource_table.h"

namespace tarnwick::platform::objects::detail {

struct ObjectTexts {
  static constexpr bool nulls_absent = true;
  static std::string not_an_object(std::string_view command, const json::Json& payload);
  static std::string missing(std::string_view command, std::string_view key);
  static std::string invalid(std::string_view command, std::string_view key,
                             std::string_view reason);
};

template <class T>
using Arg = command::Arg<T, ObjectTexts>;
template <class T>
using OptionalArg = command::OptionalArg<T, ObjectTexts>;
template <class T>
using LaterArg = command::LaterArg<T, ObjectTexts>;
template <class T>
using LaterOptionalArg = command::LaterOptionalArg<T, ObjectTexts>;
template <class T>
using Later = command::Later<T, ObjectTexts, false>;
template <class T>
using LaterOptional = command::Later<T, ObjectTexts, true>;
using ArgsObject = command::ArgsObject<ObjectTexts>;

inline const Arg<ResourceId> kRid{"rid"};

// The members of one object of further arguments, read strictly.
class Args {
 public:
  // `object` must be a JSON object.
  explicit Args(const json::Json& object);
  // No members at all.
  static Args none();

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    const json::Json* member = find(key);
    if (member == nullptr)
      return std::unexpected(ObjectTexts::missing({}, key));
    auto value = json::Reader<T>::read(*member);
    if (!value)
      return std::unexpected(ObjectTexts::invalid({}, key, value.error()));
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
      return std::unexpected(ObjectTexts::invalid({}, key, value.error()));
    return value;
  }

  // The member as it is; nullptr when absent or null.
  const json::Json* find(std::string_view key) const;

 private:
  json::ObjectReader reader_;
};

// A member that holds an object of further arguments, read when the command
// gets there: its members, nullopt when it is absent or null.
class LaterMembers {
 public:
  LaterMembers(command::CallContext context, std::string_view key) : context_(context), key_(key) {}
  std::expected<std::optional<Args>, std::string> read() const;

 private:
  command::CallContext context_;
  std::string_view key_;
};

struct MembersArg {
  std::string_view key;
  std::string_view form;  // the record's name in the command list
  std::expected<LaterMembers, std::string> take(const command::CallContext& context) const {
    return LaterMembers(context, key);
  }
  command::ParamInfo info() const {
    return {command::ParamInfo::Sort::json, std::string(key), std::string(form), true};
  }
};

}  // namespace tarnwick::platform::objects::detail
