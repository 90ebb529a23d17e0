// The JSON arguments of commands, read by camelCase key from the invocation's
// payload object. A family of commands words the failures of its arguments
// in its own `Texts` (the application's commands use ApplicationTexts; the
// window shell's plugins keep the wording their pages know):
//
//   static constexpr bool nulls_absent;  // a member that is null counts as absent
//   // The refusal of a payload that is no object; empty: its members are absent.
//   static std::string not_an_object(std::string_view command, const Json& payload);
//   static std::string missing(std::string_view command, std::string_view key);
//   static std::string invalid(std::string_view command, std::string_view key,
//                              std::string_view reason);
//
// Arg and OptionalArg are read before the command runs, in the binding's
// order. LaterArg and LaterOptionalArg hand the command a `Later` that it
// reads when it gets there, for commands whose own checks between two
// arguments decide which failure a call with several faults is answered with.
// LooseArg is optional and takes a value of another type for absent.
// ExpectArg answers every failure with "invalid args `{key}`: expected {what}".
// ArgsObject refuses a payload that is no object, for commands without
// arguments of a family that requires one.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/command/forms.h"
#include "tarnwick/command/params.h"
#include "tarnwick/json/read.h"

namespace tarnwick::command {

std::string missing_key_reason(std::string_view command, std::string_view key);
std::string raw_body_reason(std::string_view command, std::string_view key);

struct ApplicationTexts {
  static constexpr bool nulls_absent = false;
  static std::string not_an_object(std::string_view, const Json&) { return {}; }
  static std::string missing(std::string_view command, std::string_view key) {
    return invalid_args_text(key, command, missing_key_reason(command, key));
  }
  static std::string invalid(std::string_view command, std::string_view key,
                             std::string_view reason) {
    return invalid_args_text(key, command, reason);
  }
};

// The wording of the window shell's plugins that read a record of arguments:
// "invalid args `{key}` for command `{command}`: {reason}", the command named
// without its "plugin:{plugin}|" prefix, and a payload that is no object
// (null included) refused as "invalid args for command `{command}`: …".
struct PluginTexts {
  static constexpr bool nulls_absent = false;
  static std::string not_an_object(std::string_view command, const Json& payload);
  static std::string missing(std::string_view command, std::string_view key);
  static std::string invalid(std::string_view command, std::string_view key,
                             std::string_view reason);
};

namespace detail {

// The payload member under `key`: the member, nullptr when absent, or the
// refusal of a payload that cannot have members.
template <class Texts>
std::expected<const Json*, std::string> member(const CallContext& context, std::string_view key) {
  const std::string& command = context.invocation.name;
  const auto* payload = std::get_if<Json>(&context.invocation.payload);
  if (payload == nullptr)
    return std::unexpected(Texts::invalid(command, key, raw_body_reason(command, key)));
  auto reader = json::ObjectReader::open(*payload, "a map");
  if (!reader) {
    std::string refusal = Texts::not_an_object(command, *payload);
    if (!refusal.empty())
      return std::unexpected(std::move(refusal));
    return nullptr;
  }
  const Json* found = reader->find(key);
  if (found != nullptr && found->is_null() && Texts::nulls_absent)
    return nullptr;
  return found;
}

template <class T, class Texts>
std::expected<T, std::string> read_required(const CallContext& context, std::string_view key) {
  auto found = member<Texts>(context, key);
  if (!found)
    return std::unexpected(std::move(found.error()));
  if (*found == nullptr)
    return std::unexpected(Texts::missing(context.invocation.name, key));
  auto value = json::Reader<T>::read(**found);
  if (!value)
    return std::unexpected(Texts::invalid(context.invocation.name, key, value.error()));
  return value;
}

template <class T, class Texts>
std::expected<std::optional<T>, std::string> read_optional(const CallContext& context,
                                                           std::string_view key) {
  auto found = member<Texts>(context, key);
  if (!found)
    return std::unexpected(std::move(found.error()));
  if (*found == nullptr)
    return std::optional<T>{};
  auto value = json::Reader<std::optional<T>>::read(**found);
  if (!value)
    return std::unexpected(Texts::invalid(context.invocation.name, key, value.error()));
  return value;
}

}  // namespace detail

template <class T, class Texts = ApplicationTexts>
struct Arg {
  std::string_view key;
  std::expected<T, std::string> take(const CallContext& context) const {
    return detail::read_required<T, Texts>(context, key);
  }
  ParamInfo info() const {
    return {ParamInfo::Sort::json, std::string(key), json_form<T>(), false};
  }
};

// Absent and null alike give an empty optional.
template <class T, class Texts = ApplicationTexts>
struct OptionalArg {
  std::string_view key;
  std::expected<std::optional<T>, std::string> take(const CallContext& context) const {
    return detail::read_optional<T, Texts>(context, key);
  }
  ParamInfo info() const { return {ParamInfo::Sort::json, std::string(key), json_form<T>(), true}; }
};

// An argument the command reads itself with `read()`: a T, or with
// `Optional` an std::optional<T>, or the failure text.
template <class T, class Texts, bool Optional>
class Later {
 public:
  Later(CallContext context, std::string_view key) : context_(context), key_(key) {}

  auto read() const {
    if constexpr (Optional)
      return detail::read_optional<T, Texts>(context_, key_);
    else
      return detail::read_required<T, Texts>(context_, key_);
  }
  // The member as it stands (nullptr when absent), for a check before it is
  // converted; a payload that cannot have members reads as absent.
  const Json* raw() const {
    auto found = detail::member<Texts>(context_, key_);
    return found ? *found : nullptr;
  }

 private:
  CallContext context_;
  std::string_view key_;
};

template <class T, class Texts = ApplicationTexts>
struct LaterArg {
  std::string_view key;
  std::expected<Later<T, Texts, false>, std::string> take(const CallContext& context) const {
    return Later<T, Texts, false>(context, key);
  }
  ParamInfo info() const {
    return {ParamInfo::Sort::json, std::string(key), json_form<T>(), false};
  }
};

template <class T, class Texts = ApplicationTexts>
struct LaterOptionalArg {
  std::string_view key;
  std::expected<Later<T, Texts, true>, std::string> take(const CallContext& context) const {
    return Later<T, Texts, true>(context, key);
  }
  ParamInfo info() const { return {ParamInfo::Sort::json, std::string(key), json_form<T>(), true}; }
};

template <class T>
struct LooseArg {
  std::string_view key;
  std::expected<std::optional<T>, std::string> take(const CallContext& context) const {
    auto found = detail::member<ApplicationTexts>(context, key);
    if (!found || *found == nullptr)
      return std::optional<T>{};
    auto value = json::Reader<T>::read(**found);
    if (!value)
      return std::optional<T>{};
    return std::optional<T>{std::move(*value)};
  }
  ParamInfo info() const { return {ParamInfo::Sort::json, std::string(key), json_form<T>(), true}; }
};

template <class T>
struct ExpectArg {
  std::string_view key;
  std::string_view what;  // "a string", "a callback id", …
  std::expected<T, std::string> take(const CallContext& context) const {
    auto found = detail::member<ApplicationTexts>(context, key);
    if (found && *found != nullptr)
      if (auto value = json::Reader<T>::read(**found))
        return value;
    return std::unexpected("invalid args `" + std::string(key) + "`: expected " +
                           std::string(what));
  }
  ParamInfo info() const {
    return {ParamInfo::Sort::json, std::string(key), json_form<T>(), false};
  }
};

template <class Texts>
struct ArgsObject {
  std::expected<Checked, std::string> take(const CallContext& context) const {
    const auto* payload = std::get_if<Json>(&context.invocation.payload);
    if (payload != nullptr && !payload->is_object()) {
      std::string refusal = Texts::not_an_object(context.invocation.name, *payload);
      if (!refusal.empty())
        return std::unexpected(std::move(refusal));
    }
    return Checked{};
  }
  ParamInfo info() const { return {ParamInfo::Sort::check, "", "", false}; }
};

}  // namespace tarnwick::command
