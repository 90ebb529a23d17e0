// The application plugin's listener registry and its two commands.
#include "tarnwick/platform/plugins/app_listeners.h"

#include <gtest/gtest.h>

namespace tarnwick::platform::plugins {
namespace {

using json::Json;

// Tests the registry through the two functions behind the commands, which take it by reference
// with JSON arguments and answer with JSON or an error text. The caller chooses the id of a new
// listener, and that id is the reply. The helper here reduces the registry to its ids in stored
// order, so one comparison shows both which listeners are left and that their order held.
std::vector<std::uint64_t> ids(const AppListeners& listeners) {
  std::vector<std::uint64_t> out;
  for (const auto& listener : listeners.all())
    out.push_back(listener.id);
  return out;
}

TEST(PluginAppListeners, RegisterAndRemove) {
  AppListeners listeners;
  auto first = register_app_listener(listeners, {{"event", "back-button"}, {"handler", 7}}, 11);
  ASSERT_TRUE(first.has_value()) << first.error();
  // The reply is the id passed as the last argument, not the page's handler number 7.
  EXPECT_EQ(*first, Json(11));
  ASSERT_TRUE(register_app_listener(listeners, {{"event", "back-button"}, {"handler", 8}}, 12));
  ASSERT_TRUE(register_app_listener(listeners, {{"event", "resumed"}, {"handler", 9}}, 13));
  ASSERT_EQ(listeners.all().size(), 3u);
  EXPECT_EQ(listeners.all()[0].event, "back-button");
  EXPECT_EQ(listeners.all()[0].handler, 7u);

  struct Step {
    Json args;
    std::vector<std::uint64_t> left;
  };
  // The rows run in order on one registry, so each `left` builds on the row before. A listener
  // goes only when event and id both match: 12 survives under "resumed" and is removed under
  // "back-button".
  const std::vector<Step> steps = {
      {{{"event", "back-button"}, {"id", 99}}, {11, 12, 13}},  // unknown id
      {{{"event", "resumed"}, {"id", 12}}, {11, 12, 13}},      // another event's id
      {{{"event", "back-button"}, {"id", 12}}, {11, 13}},
      {{{"event", "back-button"}, {"id", 12}}, {11, 13}},  // removed twice
      {{{"event", "resumed"}, {"id", 13}}, {11}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(json::dump(step.args));
    auto removed = remove_app_listener(listeners, step.args);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    // A removal that matches nothing gives the same null as one that worked, so removing twice is
    // no error.
    EXPECT_EQ(*removed, Json(nullptr));
    EXPECT_EQ(ids(listeners), step.left);
  }
  listeners.clear();  // the page went
  EXPECT_TRUE(listeners.all().empty());
}

TEST(PluginAppListeners, BadArguments) {
  struct Case {
    // Picks the command: true registers, false removes.
    bool register_it;
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {true, R"({"handler":1})",
       "invalid args `event` for command `register_listener`: missing field `event`"},
      {true, R"({"event":"x"})",
       "invalid args `handler` for command `register_listener`: missing field `handler`"},
      {true, R"({"event":"x","handler":-1})",
       "invalid args `handler` for command `register_listener`: invalid value: integer `-1`, "
       "expected u64"},
      {true, R"({"event":5,"handler":1})",
       "invalid args `event` for command `register_listener`: invalid type: integer `5`, "
       "expected a string"},
      {true, "7",
       "invalid args for command `register_listener`: invalid type: integer `7`, "
       "expected a map"},
      {false, R"({"event":"x"})",
       "invalid args `id` for command `remove_listener`: missing field `id`"},
      {false, R"({"id":1})",
       "invalid args `event` for command `remove_listener`: missing field `event`"},
      {false, R"({"event":"x","id":"1"})",
       "invalid args `id` for command `remove_listener`: invalid type: string \"1\", expected "
       "u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    AppListeners listeners;
    // This entry has id 1 and event "x", so the row with the id "1" as a string would remove it if
    // strings were read as numbers.
    listeners.add({1, "x", 1});
    // A registration let through by mistake would appear as id 2 next to 1.
    auto answer = c.register_it ? register_app_listener(listeners, Json::parse(c.args), 2)
                                : remove_app_listener(listeners, Json::parse(c.args));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(ids(listeners), std::vector<std::uint64_t>{1});  // nothing changed
  }
}

}  // namespace
}  // namespace tarnwick::platform::plugins
