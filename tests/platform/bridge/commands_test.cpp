// The plugin commands the bridge serves through the command table: the
// application plugin's listener registry and the arguments of the event and
// application plugins, in the wording the pages know.
#include "tarnwick/platform/bridge/commands.h"

#include <gtest/gtest.h>

#include <future>

#include "fake_page_host.h"
#include "tarnwick/command/table.h"
#include "tarnwick/platform/bridge/page_bridge.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::platform::bridge {
namespace {

using json::Json;

// Sends commands through a real table to a real bridge, with a fake host and a headless app around
// them. The bridge is shared with the managed states because register_bridge_commands receives
// just the table, so its commands have to find the bridge there. Members are built in the order
// declared: the table needs states, app and pool, and the bridge needs host and table.
class BridgeCommands : public ::testing::Test {
 protected:
  BridgeCommands() {
    states.manage(bridge);
    register_bridge_commands(table);
  }

  // The reply (ok, value) to `name` with `args` from the page of `window`.
  std::pair<bool, Json> call(std::string name, Json args, std::string window = "main") {
    // The promise lives on this stack frame and the reply captures it by reference. That holds
    // because get() below blocks until the answer is set. A second reply to the same call would
    // make set_value throw.
    std::promise<std::pair<bool, Json>> answer;
    auto future = answer.get_future();
    command::ReplyHandle reply([&answer](bool ok, Json value) {
      answer.set_value({ok, std::move(value)});
    });
    // True means that the table took the call, not that the command succeeded; success is the
    // first half of the returned pair.
    EXPECT_TRUE(table.dispatch(command::Invocation{std::move(name), std::move(args),
                                                   std::move(window), std::move(reply)}));
    return future.get();
  }

  command::ManagedState states;
  tarnwick::testing::HeadlessApp app{{}};
  tasks::TaskPool pool{1, 1};
  command::CommandTable table{states, app, pool};
  testing::FakePageHost host;
  std::shared_ptr<PageBridge> bridge =
      std::make_shared<PageBridge>(host, config::CommandAuthority{}, table, "key");
};

TEST_F(BridgeCommands, AppListenersAreKeptPerPageAndRemovedByEventAndId) {
  auto first = call("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 7}});
  ASSERT_TRUE(first.first) << first.second;
  // The reply is the listener's own id, which is separate from the handler number the page passed
  // in. Removal goes by this id.
  const auto id = first.second.get<std::uint64_t>();
  const auto second =
      call("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 8}})
          .second.get<std::uint64_t>();
  const auto third = call("plugin:app|register_listener", {{"event", "resumed"}, {"handler", 9}})
                         .second.get<std::uint64_t>();
  // Ids are listed in the order of registration, across different events.
  EXPECT_EQ(bridge->app_listener_ids("main"), (std::vector<std::uint64_t>{id, second, third}));

  struct Step {
    Json args;
    std::vector<std::uint64_t> left;
  };
  // The steps build on each other, so their order matters. A listener goes only when event and id
  // both match: second belongs to back-button, so naming it under resumed leaves all three, and
  // the next step, with the right event, leaves id and third.
  const std::vector<Step> steps = {
      {{{"event", "back-button"}, {"id", 99}}, {id, second, third}},  // unknown id
      {{{"event", "resumed"}, {"id", second}}, {id, second, third}},  // another event's id
      {{{"event", "back-button"}, {"id", second}}, {id, third}},
      {{{"event", "back-button"}, {"id", second}}, {id, third}},  // removed twice
      {{{"event", "resumed"}, {"id", third}}, {id}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(json::dump(step.args));
    // Removing something that is not there still answers ok with null, so a page cannot tell from
    // the reply whether a listener was removed.
    EXPECT_EQ(call("plugin:app|remove_listener", step.args), (std::pair{true, Json(nullptr)}));
    EXPECT_EQ(bridge->app_listener_ids("main"), step.left);
  }
  EXPECT_TRUE(bridge->app_listener_ids("other").empty());
  // Listeners belong to a page, and page_gone drops those still left, here the single one that
  // survived the steps.
  bridge->page_gone("main");
  EXPECT_TRUE(bridge->app_listener_ids("main").empty());
}

TEST_F(BridgeCommands, BadArgumentsAreAnsweredInThePluginsWordsAndChangeNothing) {
  struct Case {
    std::string command;
    std::string args;
    std::string error;
  };
  // Two wordings are in use. The app plugin names the command and tells a missing field, a wrong
  // type and a bad value apart: -1 is an integer but out of range for u64, so it is an invalid
  // value, while the text "1" is an invalid type. The event plugin names just the argument and
  // what it expected. Arguments that are no object at all, such as 7, give an error without an
  // argument name.
  const std::vector<Case> cases = {
      {"plugin:app|register_listener", R"({"handler":1})",
       "invalid args `event` for command `register_listener`: missing field `event`"},
      {"plugin:app|register_listener", R"({"event":"x"})",
       "invalid args `handler` for command `register_listener`: missing field `handler`"},
      {"plugin:app|register_listener", R"({"event":"x","handler":-1})",
       "invalid args `handler` for command `register_listener`: invalid value: integer `-1`, "
       "expected u64"},
      {"plugin:app|register_listener", R"({"event":5,"handler":1})",
       "invalid args `event` for command `register_listener`: invalid type: integer `5`, "
       "expected a string"},
      {"plugin:app|register_listener", "7",
       "invalid args for command `register_listener`: invalid type: integer `7`, "
       "expected a map"},
      {"plugin:app|remove_listener", R"({"event":"x"})",
       "invalid args `id` for command `remove_listener`: missing field `id`"},
      {"plugin:app|remove_listener", R"({"id":1})",
       "invalid args `event` for command `remove_listener`: missing field `event`"},
      {"plugin:app|remove_listener", R"({"event":"x","id":"1"})",
       "invalid args `id` for command `remove_listener`: invalid type: string \"1\", expected "
       "u64"},
      {"plugin:event|listen", R"({"handler":1})", "invalid args `event`: expected a string"},
      {"plugin:event|listen", R"({"event":"e","handler":"1"})",
       "invalid args `handler`: expected a callback id"},
      {"plugin:event|listen", R"({"event":"e","handler":1,"target":{"kind":"WebviewWindow"}})",
       "invalid args `target`: expected a label"},
      {"plugin:event|listen", R"({"event":"e","handler":1,"target":{"kind":5}})",
       "invalid args `target`: expected a label"},
      {"plugin:event|unlisten", R"({"eventId":-2})",
       "invalid args `eventId`: expected an unsigned integer"},
      {"plugin:event|emit", R"({"payload":1})", "invalid args `event`: expected a string"},
      {"plugin:event|emit_to", R"({"event":"e","target":{"kind":"Any"}})",
       "invalid args `target`: expected a window label"},
      {"plugin:event|emit_to", R"({"event":"e","target":3})",
       "invalid args `target`: expected a window label"},
  };
  // This listener makes side effects visible: a refused registration that still took hold would
  // add an id to the list, and a refused removal that went through could take this one away. Two
  // of the removal cases name its event, x.
  const auto kept = call("plugin:app|register_listener", {{"event", "x"}, {"handler", 1}})
                        .second.get<std::uint64_t>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(call(c.command, Json::parse(c.args)), (std::pair{false, Json(c.error)}));
    EXPECT_EQ(bridge->app_listener_ids("main"), std::vector<std::uint64_t>{kept});
  }
}

TEST_F(BridgeCommands, ListenersHearTheirTargetsEmissions) {
  const Json any = call("plugin:event|listen", {{"event", "e"}, {"handler", 5}}).second;
  ASSERT_TRUE(any.is_number_unsigned());
  // The listener sits in the page of vault-1 but is aimed at the label x, so it tells the window
  // of a page apart from the target of a listener.
  call("plugin:event|listen",
       {{"event", "e"}, {"handler", 6}, {"target", {{"kind", "WebviewWindow"}, {"label", "x"}}}},
       "vault-1");
  // Nobody hears this one: the first listener lives in main, and the one in vault-1 is aimed at x.
  // The two scripts counted below therefore both come from the next delivery, which has no target
  // and passes over the listeners' own targets.
  bridge->deliver("vault-1", "e", Json(1));
  bridge->deliver(std::nullopt, "e", Json(2));
  const auto scripts = host.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].first, "main");  // an untargeted emission reaches every page
  EXPECT_NE(scripts[0].second.find(R"("payload":2)"), std::string::npos);
  EXPECT_EQ(scripts[1].first, "vault-1");
  EXPECT_NE(scripts[1].second.find(R"("payload":2)"), std::string::npos);
  EXPECT_EQ(call("plugin:event|unlisten", {{"eventId", any}}), (std::pair{true, Json(nullptr)}));
}

}  // namespace
}  // namespace tarnwick::platform::bridge
