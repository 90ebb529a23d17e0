// The sorts of command parameters and how each is taken from an invocation:
// JSON arguments by camelCase key (required or optional), managed state
// objects by type, the application handle and the calling window.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/command/forms.h"
#include "tarnwick/command/invocation.h"
#include "tarnwick/command/managed_state.h"
#include "tarnwick/json/read.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::command {

// What a parameter needs while it is taken.
struct CallContext {
  const Invocation& invocation;
  const ManagedState& states;
  platform::App& app;
};

// A parameter as the command list sees it, for the conformance check.
struct ParamInfo {
  enum class Sort { json, state, handle };
  Sort sort;
  std::string key;   // JSON key, or the state parameter's name
  std::string form;  // JSON form, state type name, or handle name
  bool optional = false;
};

// Reasons a parameter cannot be taken; the frame wraps them into
// "invalid args `{key}` for command `{command}`: {reason}".
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string raw_body_reason(std::string_view command, std::string_view key);
std::string unmanaged_state_reason(std::string_view command, std::string_view type);

namespace detail {
// The payload member under `key`: the member, nullptr when absent, or the
// reason when the payload is a raw body.
std::expected<const Json*, std::string> payload_member(const CallContext& context,
                                                       std::string_view key);
}  // namespace detail

template <class T>
struct Arg {
  std::string_view key;

  std::expected<T, std::string> take(const CallContext& context) const {
    auto member = detail::payload_member(context, key);
    if (!member)
      return std::unexpected(std::move(member.error()));
    if (*member == nullptr)
      return std::unexpected(missing_key_reason(context.invocation.name, key));
    return json::Reader<T>::read(**member);
  }
  ParamInfo info() const {
    return {ParamInfo::Sort::json, std::string(key), json_form<T>(), false};
  }
};

// Absent and null alike give an empty optional.
template <class T>
struct OptionalArg {
  std::string_view key;

  std::expected<std::optional<T>, std::string> take(const CallContext& context) const {
    auto member = detail::payload_member(context, key);
    if (!member)
      return std::unexpected(std::move(member.error()));
    if (*member == nullptr)
      return std::optional<T>{};
    return json::Reader<std::optional<T>>::read(**member);
  }
  ParamInfo info() const { return {ParamInfo::Sort::json, std::string(key), json_form<T>(), true}; }
};

// A managed state object; T declares `static constexpr std::string_view
// state_name`. Never read from the payload.
template <class T>
struct State {
  std::string_view name;

  std::expected<std::reference_wrapper<T>, std::string> take(const CallContext& context) const {
    T* object = context.states.get<T>();
    if (object == nullptr)
      return std::unexpected(unmanaged_state_reason(context.invocation.name, T::state_name));
    return std::ref(*object);
  }
  ParamInfo info() const {
    return {ParamInfo::Sort::state, std::string(name), std::string(T::state_name), false};
  }
};

struct AppHandle {
  std::expected<std::reference_wrapper<platform::App>, std::string> take(
      const CallContext& context) const {
    return std::ref(context.app);
  }
  ParamInfo info() const { return {ParamInfo::Sort::handle, "app", "app", false}; }
};

// The window that holds the calling page: its label, and through it the
// application and its managed state.
struct CallingWindow {
  std::string label;
  platform::App& app;
  const ManagedState& states;
};

struct CallingWindowHandle {
  std::expected<CallingWindow, std::string> take(const CallContext& context) const {
    return CallingWindow{context.invocation.window, context.app, context.states};
  }
  ParamInfo info() const { return {ParamInfo::Sort::handle, "window", "calling window", false}; }
};

// The calling window together with its web view, for commands that change
// how the window and its page look.
struct CallingWebViewWindow {
  std::string label;
  platform::Windows* windows;
};

struct CallingWebViewWindowHandle {
  std::expected<CallingWebViewWindow, std::string> take(const CallContext& context) const {
    return CallingWebViewWindow{context.invocation.window, &context.app.windows()};
  }
  ParamInfo info() const {
    return {ParamInfo::Sort::handle, "window", "calling web view window", false};
  }
};

}  // namespace tarnwick::command
