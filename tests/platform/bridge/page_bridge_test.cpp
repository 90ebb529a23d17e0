// Messages from pages through the bridge, without a display: every refusal
// in its order, the routing to the command table, and the reply envelope of
// each form, byte for byte.
#include "tarnwick/platform/bridge/page_bridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "fake_page_host.h"
#include "tarnwick/command/table.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::platform::bridge {
namespace {

using json::Json;

// Each message must carry this key; the bridge of the fixture is built with the same value.
constexpr std::string_view kKey = "the-key";
constexpr std::string_view kPage = "tarnwick://localhost/index.html";

// An error record as a command answers it.
struct Refusal {
  static constexpr std::string_view json_name = "Refusal";
  // Members are written in this order, kind before detail, and the envelope test compares the text
  // byte for byte.
  Json to_json() const { return Json{{"kind", "refused"}, {"detail", "no"}}; }
};

// Binds one small command per kind of outcome: a value, nothing, an error record, an error text,
// an asynchronous value and the calling window. Tests send raw page messages to the bridge and
// compare the envelope text that comes back. The default CommandAuthority already grants some
// plugin commands to some windows, which the plugin cases rely on.
class PageBridgeTest : public ::testing::Test {
 protected:
  PageBridgeTest() {
    table.add_sync(
        "echo", [](const std::string& text) { return text; }, command::Arg<std::string>{"text"});
    table.add_sync("nothing", [] {});
    table.add_sync("refuse",
                   []() -> std::expected<void, Refusal> { return std::unexpected(Refusal{}); });
    table.add_sync("say_no", []() -> std::expected<void, std::string> {
      return std::unexpected(std::string("not today"));
    });
    table.add_async(
        "later", [](const std::string& text) { return text + "!"; },
        command::Arg<std::string>{"text"});
    table.add_sync(
        "window_of", [](const command::CallingWindow& w) { return w.label; },
        command::CallingWindowHandle{});
  }

  // The envelope the page gets for `text` sent from `url` in window `window`.
  std::string send(std::optional<std::string> text, std::string window = "main",
                   std::string url = std::string(kPage)) {
    // The envelope arrives through a callback, possibly from another thread for the asynchronous
    // command, so a promise carries it back to the test.
    std::promise<std::string> answer;
    auto future = answer.get_future();
    bridge.handle(PageMessage{std::move(window), std::move(url), std::move(text)},
                  [&answer](std::string envelope) { answer.set_value(std::move(envelope)); });
    // The limit turns a message that is never answered into a failed comparison with the text "no
    // reply" instead of a test run that hangs.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      return "no reply";
    return future.get();
  }

  // Builds a well-formed message with the right key and empty arguments unless told otherwise, so
  // a case shows just the part it changes.
  static std::string message(std::string_view cmd, Json args = Json::object(),
                             std::string_view key = kKey) {
    return json::dump(Json{{"cmd", cmd}, {"args", std::move(args)}, {"key", key}});
  }

  command::ManagedState states;
  tarnwick::testing::HeadlessApp app{{}};
  tasks::TaskPool pool{1, 1};
  command::CommandTable table{states, app, pool};
  testing::FakePageHost host;
  PageBridge bridge{host, config::CommandAuthority{}, table, std::string(kKey)};
};

TEST_F(PageBridgeTest, RefusesWhatIsNotACallFromTheApplicationsOwnPage) {
  struct Case {
    const char* what;
    std::optional<std::string> text;
    std::string window, url;
    std::string envelope;
  };
  // Wrong key and wrong page get the same words, so the reply does not tell which check failed.
  // The text names the command, which means the message has been parsed by the time this refusal
  // is written.
  const std::string not_allowed = R"({"ok":false,"error":"Command echo not allowed by ACL"})";
  const std::string malformed =
      R"({"ok":false,"error":"the page bridge sent a malformed message"})";
  // The cases go from the outside in: text or not, JSON with a usable command, key and page
  // address, then grant and lookup. A key that is absent or not text counts as a wrong key, not as
  // a malformed message, whereas a repeated member is malformed. An unknown plain command passes
  // the first checks and fails at lookup, but an ungranted plugin command is refused by the ACL. A
  // granted one that nobody serves is reported without its plugin prefix, as bundle_type.
  const Case cases[] = {
      {"not text", std::nullopt, "main", std::string(kPage),
       R"({"ok":false,"error":"the page bridge sent a message that is not text"})"},
      {"bad JSON", "{\"cmd\":", "main", std::string(kPage), malformed},
      {"not an object", "[\"echo\"]", "main", std::string(kPage), malformed},
      {"no command", R"({"args":{},"key":"the-key"})", "main", std::string(kPage), malformed},
      {"command not text", R"({"cmd":5,"key":"the-key"})", "main", std::string(kPage), malformed},
      {"a member twice", R"({"cmd":"echo","cmd":"echo","key":"the-key"})", "main",
       std::string(kPage), malformed},
      {"no key", R"({"cmd":"echo","args":{"text":"a"}})", "main", std::string(kPage), not_allowed},
      {"wrong key", message("echo", {{"text", "a"}}, "other"), "main", std::string(kPage),
       not_allowed},
      {"key not text", R"({"cmd":"echo","key":5})", "main", std::string(kPage), not_allowed},
      {"asset page", message("echo", {{"text", "a"}}), "main", "asset://localhost/%2Ftmp%2Fx.html",
       not_allowed},
      {"development server", message("echo", {{"text", "a"}}), "main", "http://localhost:1420/",
       not_allowed},
      {"other host", message("echo", {{"text", "a"}}), "main", "tarnwick://evil/index.html",
       not_allowed},
      {"with a port", message("echo", {{"text", "a"}}), "main", "tarnwick://localhost:1/",
       not_allowed},
      {"no page", message("echo", {{"text", "a"}}), "main", "", not_allowed},
      {"unknown command", message("nope"), "main", std::string(kPage),
       R"({"ok":false,"error":"command nope not found"})"},
      {"plugin not granted", message("plugin:fs|read_file"), "main", std::string(kPage),
       R"({"ok":false,"error":"Command plugin:fs|read_file not allowed by ACL"})"},
      {"granted, not for this window", message("plugin:app|version"), "settings",
       std::string(kPage),
       R"({"ok":false,"error":"Command plugin:app|version not allowed by ACL"})"},
      {"granted, served by nobody", message("plugin:app|bundle_type"), "vault-3",
       std::string(kPage), R"({"ok":false,"error":"Command bundle_type not found"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(send(c.text, c.window, c.url), c.envelope) << c.what;
}

TEST_F(PageBridgeTest, AnswersEachReplyInItsEnvelope) {
  struct Case {
    std::string text;
    std::string envelope;
  };
  // A command that returns nothing answers with a null value, and args may be left out when it
  // takes none. An error record stays a JSON object inside error, while an error text stays a
  // string. Echo without its text fails in the table before the function runs.
  const Case cases[] = {
      {message("echo", {{"text", "a \"b\""}}), R"({"ok":true,"value":"a \"b\""})"},
      {message("nothing"), R"({"ok":true,"value":null})"},
      {R"({"cmd":"nothing","key":"the-key"})", R"({"ok":true,"value":null})"},
      {message("refuse"), R"({"ok":false,"error":{"kind":"refused","detail":"no"}})"},
      {message("say_no"), R"({"ok":false,"error":"not today"})"},
      {message("echo"),
       R"({"ok":false,"error":"invalid args `text` for command `echo`: command echo missing required key text"})"},
      {message("later", {{"text", "soon"}}), R"({"ok":true,"value":"soon!"})"},
      {message("window_of"), R"({"ok":true,"value":"vault-2"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(send(c.text, "vault-2"), c.envelope) << c.text;
}

TEST_F(PageBridgeTest, GrantedPluginCommandsReachTheTable) {
  std::vector<std::string> seen;
  // The handler records its calls in the local vector, so the test can see what reached it and not
  // just what was answered. An absent extra is recorded as null: the first call leaves "main
  // null".
  table.add_sync(
      "plugin:app|version",
      [&](const command::CallingWindow& w, const std::optional<Json>& extra) {
        seen.push_back(w.label + " " + json::dump(extra.value_or(Json(nullptr))));
        return std::string("1.0.4");
      },
      command::CallingWindowHandle{}, command::OptionalArg<Json>{"extra"});
  const struct {
    std::string text, envelope;
  } cases[] = {
      {message("plugin:app|version"), R"({"ok":true,"value":"1.0.4"})"},
      {message("plugin:app|version", {{"extra", {1, 2}}}), R"({"ok":true,"value":"1.0.4"})"},
      // Granted, but bound by nobody.
      {message("plugin:app|name", {{"a", 1}}), R"({"ok":false,"error":"Command name not found"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(send(c.text), c.envelope) << c.text;
  // Two entries for three messages: plugin:app|name passed the grant but has no binding, so it
  // never came to this handler.
  EXPECT_EQ(seen, (std::vector<std::string>{"main null", "main [1,2]"}));
}

TEST_F(PageBridgeTest, ThePageScriptCarriesTheKeyAndTheLabel) {
  // The label contains quotes on purpose. It must be escaped when placed in the script, or the
  // first inner quote would end the string literal early and break the script.
  const std::string script = bridge.page_script("vault-\"1\"");
  EXPECT_NE(script.find("var key = \"the-key\";"), std::string::npos);
  EXPECT_NE(script.find("var label = \"vault-\\\"1\\\"\";"), std::string::npos);
  // Both placeholders must be gone, since a leftover one would give the page a wrong key or label.
  EXPECT_EQ(script.find("@KEY@"), std::string::npos);
  EXPECT_EQ(script.find("@LABEL@"), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.tarnwick"), std::string::npos);
  // A new key is made on each call. Its length follows from Base64: 32 bytes fill 11 groups of
  // three, the last one padded, and 11 times 4 characters is 44.
  EXPECT_NE(PageBridge::new_invoke_key(), PageBridge::new_invoke_key());
  EXPECT_EQ(PageBridge::new_invoke_key().size(), 44u);  // 32 bytes in Base64
}

}  // namespace
}  // namespace tarnwick::platform::bridge
