// The test helpers' calls: "plugin|command" names and JSON text arguments.
#include "fake_host.h"

#include <gtest/gtest.h>

#include "tarnwick/platform/objects/commands.h"

namespace tarnwick::platform::objects::testing {

Objects::Objects() : objects(host) {
  // The shared_ptr has an empty owner and only points at `objects`, so letting go of the managed
  // state deletes nothing. `objects` is declared before states_ and therefore outlives it.
  states_.manage(std::shared_ptr<ShellObjects>(std::shared_ptr<void>(), &objects));
  register_object_commands(table_);
}

std::expected<json::Json, std::string> Objects::call(std::string_view name, std::string_view args,
                                                     std::string_view caller) {
  // The reply writes into this local by reference, so a command has to answer before call()
  // returns.
  std::optional<std::pair<bool, json::Json>> answer;
  command::ReplyHandle reply(
      [&answer](bool ok, json::Json value) { answer.emplace(ok, std::move(value)); });
  if (!table_.dispatch(command::Invocation{"plugin:" + std::string(name), json::Json::parse(args),
                                           std::string(caller), std::move(reply)}))
    return std::unexpected("(not handled)");
  EXPECT_TRUE(answer) << name << " was not answered at once";
  if (!answer)
    return std::unexpected("(not answered)");
  if (!answer->first)
    return std::unexpected(answer->second.get<std::string>());
  return std::move(answer->second);
}

ResourceId Objects::rid(std::string_view name, std::string_view args, std::string_view caller) {
  auto result = call(name, args, caller);
  // The streamed part, with its error(), is evaluated only when the expectation fails.
  EXPECT_TRUE(result.has_value()) << name << " " << args << ": " << result.error();
  if (!result)
    return 0;
  // Some commands answer with an object that holds the rid, others with the bare number.
  if (result->is_object())
    return (*result)["rid"].get<ResourceId>();
  return result->get<ResourceId>();
}

}  // namespace tarnwick::platform::objects::testing
