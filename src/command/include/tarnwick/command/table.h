// The command table: binds each named command to its parameters and function,
// and dispatches invocations. A synchronous command is served on the calling
// thread before `dispatch` returns; an asynchronous one becomes one task on
// the shared task pool, which takes its parameters, runs it and replies.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnwick/command/forms.h"
#include "tarnwick/command/invocation.h"
#include "tarnwick/command/json_args.h"
#include "tarnwick/command/managed_state.h"
#include "tarnwick/command/params.h"
#include "tarnwick/command/wire_list.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/tasks/task_pool.h"

namespace tarnwick::command {

// Where an asynchronous command runs: on the blocking pool (the default: Git,
// dialogs, network and the secret store block their thread), or on a worker
// for short tasks that must never wait behind blocked ones.
enum class Runs { blocking, worker };

struct BoundCommand {
  std::string name;
  Class cls;
  Runs runs;
  std::vector<ParamInfo> params;
  std::string result_form;
  std::string error_form;
  std::function<void(const CallContext&, ReplyHandle&)> serve;
};

namespace detail {

template <class R>
void reply_with(ReplyHandle& reply, R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsExpected<T>::value) {
    if (!result) {
      reply.fail(to_error_json(result.error()));
    } else if constexpr (std::is_void_v<typename T::value_type>) {
      reply.succeed(nullptr);
    } else {
      reply.succeed(to_reply_json(*result));
    }
  } else {
    reply.succeed(to_reply_json(result));
  }
}

template <class V>
struct Unwrap {
  using type = V;
};
template <class V>
struct Unwrap<std::reference_wrapper<V>> {
  using type = V&;
};

// What the function is handed for parameter P (`Checked`: nothing).
template <class P>
using TakenType = typename Unwrap<typename decltype(std::declval<const P&>().take(
    std::declval<const CallContext&>()))::value_type>::type;

// Takes the parameters in order; the first that cannot be taken answers the
// invocation with its text and the function is not called.
template <std::size_t I, class F, class Params, class... Taken>
void take_and_call(F& fn, const Params& params, const CallContext& context, ReplyHandle& reply,
                   Taken&&... taken) {
  if constexpr (I == std::tuple_size_v<Params>) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Taken...>>) {
      std::invoke(fn, std::forward<Taken>(taken)...);
      reply.succeed(nullptr);
    } else {
      reply_with(reply, std::invoke(fn, std::forward<Taken>(taken)...));
    }
  } else {
    const auto& param = std::get<I>(params);
    auto value = param.take(context);
    if (!value) {
      reply.fail(Json(std::move(value.error())));
      return;
    }
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*value)>, Checked>)
      take_and_call<I + 1>(fn, params, context, reply, std::forward<Taken>(taken)...);
    else
      take_and_call<I + 1>(fn, params, context, reply, std::forward<Taken>(taken)...,
                           std::move(*value));
  }
}

// The types the function is called with: those of the parameters, less the
// checks.
template <class... T>
struct Types {};
template <class Acc, class... P>
struct CallTypes {
  using type = Acc;
};
template <class... A, class P, class... Rest>
struct CallTypes<Types<A...>, P, Rest...> {
  using type = typename CallTypes<std::conditional_t<std::is_same_v<TakenType<P>, Checked>,
                                                     Types<A...>, Types<A..., TakenType<P>>>,
                                  Rest...>::type;
};
template <class F, class List>
struct ResultOf;
template <class F, class... A>
struct ResultOf<F, Types<A...>> {
  using type = std::invoke_result_t<F&, A...>;
};
template <class F, class... P>
using ResultType = typename ResultOf<F, typename CallTypes<Types<>, P...>::type>::type;

template <class R>
std::string result_form_of() {
  if constexpr (IsExpected<R>::value) {
    return json_form<typename R::value_type>();
  } else {
    return json_form<R>();
  }
}

template <class R>
std::string error_form_of() {
  if constexpr (IsExpected<R>::value) {
    return error_form<typename R::error_type>();
  } else {
    return "none";
  }
}

}  // namespace detail

class CommandTable {
 public:
  CommandTable(const ManagedState& states, platform::App& app, tasks::TaskPool& pool)
      : states_(states), app_(app), pool_(pool) {}

  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  template <class F, class... P>
  void add_sync(std::string_view name, F fn, P... params) {
    add(name, Class::sync, Runs::blocking, std::move(fn), std::move(params)...);
  }
  template <class F, class... P>
  void add_async(std::string_view name, F fn, P... params) {
    add(name, Class::async, Runs::blocking, std::move(fn), std::move(params)...);
  }
  template <class F, class... P>
  void add_async_on_worker(std::string_view name, F fn, P... params) {
    add(name, Class::async, Runs::worker, std::move(fn), std::move(params)...);
  }

  // True when the name is a bound command: its reply has been sent, or its task
  // will send it. False for any other name: the invocation is dropped unanswered
  // and the caller answers with its own not-found rejection.
  bool dispatch(Invocation invocation);

  const BoundCommand* find(std::string_view name) const;
  std::vector<const BoundCommand*> commands() const;

 private:
  template <class F, class... P>
  void add(std::string_view name, Class cls, Runs runs, F fn, P... params) {
    using R = detail::ResultType<F, P...>;
    auto bound = std::make_unique<BoundCommand>();
    bound->name = std::string(name);
    bound->cls = cls;
    bound->runs = runs;
    (bound->params.push_back(params.info()), ...);
    bound->result_form = detail::result_form_of<R>();
    bound->error_form = detail::error_form_of<R>();
    bound->serve = [fn = std::move(fn), tuple = std::tuple<P...>(std::move(params)...)](
                       const CallContext& context, ReplyHandle& reply) mutable {
      detail::take_and_call<0>(fn, tuple, context, reply);
    };
    insert(std::move(bound));
  }

  void insert(std::unique_ptr<BoundCommand> command);
  void serve(const BoundCommand& command, Invocation& invocation);

  const ManagedState& states_;
  platform::App& app_;
  tasks::TaskPool& pool_;
  std::unordered_map<std::string_view, std::unique_ptr<BoundCommand>> commands_;
};

}  // namespace tarnwick::command
