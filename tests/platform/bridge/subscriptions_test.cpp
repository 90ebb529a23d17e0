// The pages' event listeners and what reaches a page as script calls: events
// to every window or to one, channel messages, and listeners that go with
// their page.
#include <gtest/gtest.h>

#include "fake_page_host.h"
#include "tarnwick/command/table.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::platform::bridge {
namespace {

using json::Json;

// Registers listeners directly on the bridge and compares the scripts the fake host recorded, as
// pairs of window label and script text.
class SubscriptionsTest : public ::testing::Test {
 protected:
  // The host keeps its whole record, so seen marks how much earlier calls have returned. Each
  // check then covers just the deliveries since the last one.
  std::vector<std::pair<std::string, std::string>> take_scripts() {
    auto all = host.scripts();
    std::vector<std::pair<std::string, std::string>> fresh(all.begin() + seen, all.end());
    seen = all.size();
    return fresh;
  }
  // The id is the number of the emission, not of the listener. The guard before runCallback makes
  // the script do nothing in a page where the object is not defined.
  static std::string call(std::uint64_t handler, std::string_view event, std::uint64_t id,
                          std::string_view payload) {
    return "window.__TARNWICK__&&window.__TARNWICK__.runCallback(" + std::to_string(handler) +
           ",{\"event\":\"" + std::string(event) + "\",\"id\":" + std::to_string(id) +
           ",\"payload\":" + std::string(payload) + "});\n";
  }

  command::ManagedState states;
  tarnwick::testing::HeadlessApp app{{}};
  tasks::TaskPool pool{1, 1};
  command::CommandTable table{states, app, pool};
  testing::FakePageHost host;
  PageBridge bridge{host, config::CommandAuthority{}, table, "key"};
  std::size_t seen = 0;
};

TEST_F(SubscriptionsTest, EventsReachTheListenersOfTheirWindows) {
  const auto main_saved = bridge.listen("main", "saved", {}, 7);
  bridge.listen("main", "saved", {"vault-1"}, 8);  // hears only what is sent to vault-1
  bridge.listen("vault-1", "saved", {"vault-1"}, 9);
  bridge.listen("vault-1", "other", {}, 10);
  EXPECT_EQ(main_saved, 1u);
  // Four listeners took the ids 1 to 4. Emissions are counted separately and start at 1 below.
  EXPECT_EQ(bridge.next_listener_id(), 5u);

  using Scripts = std::vector<std::pair<std::string, std::string>>;
  // Without a target, each listener of the event runs, whatever its own target. A page gets one
  // script holding its calls in order of registration, 7 before 8, and both pages see the same
  // emission id.
  bridge.deliver(std::nullopt, "saved", Json{{"n", 1}});
  EXPECT_EQ(take_scripts(),
            (Scripts{{"main", call(7, "saved", 1, "{\"n\":1}") + call(8, "saved", 1, "{\"n\":1}")},
                     {"vault-1", call(9, "saved", 1, "{\"n\":1}")}}));

  bridge.deliver("main", "saved", nullptr);
  EXPECT_EQ(take_scripts(), (Scripts{{"main", call(7, "saved", 2, "null")}}));
  // Handler 8 is aimed at vault-1 but lives in main, so it stays silent: a targeted emission runs
  // in the page of that window alone.
  bridge.deliver("vault-1", "saved", "x");
  EXPECT_EQ(take_scripts(), (Scripts{{"vault-1", call(9, "saved", 3, "\"x\"")}}));
  // These two reach nobody but still use up the emission ids 4 and 5, which is why the last
  // delivery carries 6.
  bridge.deliver("vault-2", "saved", "x");  // no such window
  bridge.deliver(std::nullopt, "unheard", "x");
  EXPECT_TRUE(take_scripts().empty());

  bridge.unlisten("main", main_saved);
  // An unknown id is ignored.
  bridge.unlisten("main", 99);
  bridge.page_gone("vault-1");
  bridge.deliver(std::nullopt, "saved", 1);
  EXPECT_EQ(take_scripts(), (Scripts{{"main", call(8, "saved", 6, "1")}}));
}

TEST_F(SubscriptionsTest, ChannelMessagesRunThePagesCallback) {
  // No listener is registered here: the callback number addresses the page's function directly,
  // and the message is passed as it is, without an emission id around it.
  bridge.run_callback("main", 12, Json{{"event", "Progress"}, {"data", {{"chunkLength", 5}}}});
  using Scripts = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(take_scripts(),
            (Scripts{{"main",
                      "window.__TARNWICK__&&window.__TARNWICK__.runCallback(12,{\"event\":"
                      "\"Progress\",\"data\":{\"chunkLength\":5}});"}}));
}

}  // namespace
}  // namespace tarnwick::platform::bridge
