// The sorts of command parameters and how each is taken from an invocation:
// managed state objects by type, the application handle and the calling
// window here; JSON arguments by camelCase key in json_args.h. Taking a
// parameter gives its value, or the complete text the page is answered with.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "tarnwick/command/invocation.h"
#include "tarnwick/command/managed_state.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::command {

// What a parameter needs while it is taken.
struct CallContext {
  const Invocation& invocation;
  const ManagedState& states;
  platform::App& app;
};

// A parameter as the command list sees it, for the conformance check. A
// `check` parameter only refuses an invocation (a payload that is no object);
// it is not in the list and hands the function nothing.
struct ParamInfo {
  enum class Sort { json, state, handle, check };
  Sort sort;
  std::string key;   // JSON key, or the state parameter's name
  std::string form;  // JSON form, state type name, or handle name
  bool optional = false;
};

// The value a `check` parameter hands on; the table does not pass it.
struct Checked {};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
std::string unmanaged_state_reason(std::string_view command, std::string_view type);

// A managed state object; T declares `static constexpr std::string_view
// state_name`. Never read from the payload.
template <class T>
struct State {
  std::string_view name;
  std::expected<std::reference_wrapper<T>, std::string> take(const CallContext& context) const {
    T* object = context.states.get<T>();
    if (object == nullptr)
      return std::unexpected(
          invalid_args_text(name, context.invocation.name,
                            unmanaged_state_reason(context.invocation.name, T::state_name)));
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
