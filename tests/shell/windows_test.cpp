// Vault windows and the window background, through the
// real command table of the headless shell.
#include <gtest/gtest.h>

#include "tarnwick/shell/windows.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::shell {
namespace {

using json::Json;

// The numbers in the labels are the point here: an id that is refused takes no number, while a
// window that fails to build uses one up. The same vault opened twice gives two windows.
TEST(ShellWindows, VaultWindowsAreNumberedPerRunAndCopyTheMainWindow) {
  auto started = testing::HeadlessShell::start({});
  ASSERT_TRUE(started);
  auto& shell = **started;
  const std::string uuid = "3f2b8c1e-9d4a-4e7b-8f6a-0c1d2e3f4a5b";

  EXPECT_TRUE(shell.invoke("window_open_vault", {{"vault", uuid}}).ok);
  EXPECT_TRUE(shell.invoke("window_open_vault", {{"vault", uuid}}).ok);
  // Characters that would change the meaning of the address, such as "?", "#", "&" and "%", are
  // refused, as are dots, slashes, spaces and letters outside ASCII.
  for (const char* refused : {"a/b", "a.b", "a b", "caf\xc3\xa9", "x?y", "%41", "a#b", "a&b"}) {
    auto reply = shell.invoke("window_open_vault", {{"vault", refused}});
    EXPECT_FALSE(reply.ok) << refused;
    EXPECT_EQ(reply.value, "That is not a vault id.");
  }
  // Only the next creation fails; the two that follow succeed again.
  shell.app().windows().fail_next_create("the window could not be built");
  auto failed = shell.invoke("window_open_vault", {{"vault", "after-failure"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "the window could not be built");
  // An empty id is accepted and gives an address that ends in "vault=".
  EXPECT_TRUE(shell.invoke("window_open_vault", {{"vault", ""}}).ok);
  EXPECT_TRUE(shell.invoke("window_open_vault", {{"vault", "Az09-_"}}).ok);

  const auto& created = shell.app().windows().created();
  // Only windows that were really built are listed: two before the failure and two after it.
  ASSERT_EQ(created.size(), 4u);
  const auto& main = config::app_configuration().windows.front();
  const std::pair<const char*, std::string> expected[] = {
      {"vault-1", "index.html?vault=" + uuid},
      {"vault-2", "index.html?vault=" + uuid},
      {"vault-4", "index.html?vault="},  // vault-3 went to the failed build
      {"vault-5", "index.html?vault=Az09-_"},
  };
  for (std::size_t i = 0; i < created.size(); ++i) {
    EXPECT_EQ(created[i].label, expected[i].first);
    EXPECT_EQ(created[i].url, expected[i].second);
    EXPECT_EQ(created[i].title, main.title);
    // The size is compared with fixed numbers, while the title and title bar style are compared
    // with the configuration's first window.
    EXPECT_EQ(created[i].width, 1100.0);
    EXPECT_EQ(created[i].height, 720.0);
    EXPECT_EQ(created[i].title_bar_style, main.title_bar_style);
  }
  // Leaving the argument out is an error, unlike passing it empty.
  auto missing = shell.invoke("window_open_vault", Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("invalid args `vault`"), std::string::npos);
}

// The last argument of invoke names the calling window, and the colour is then looked up under
// that same label.
TEST(ShellWindows, ChromeBackgroundSetsTheCallingWindow) {
  auto started = testing::HeadlessShell::start({});
  ASSERT_TRUE(started);
  auto& shell = **started;
  auto reply = shell.invoke("chrome_background",
                            {{"red", 18}, {"green", 18}, {"blue", 20}, {"dark", true}}, "main");
  ASSERT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  auto chrome = shell.app().windows().chrome("main");
  ASSERT_TRUE(chrome);
  // The page sends no alpha; the window gets 255.
  EXPECT_EQ(chrome->background, (config::Rgba{18, 18, 20, 255}));
  EXPECT_TRUE(chrome->dark);

  // 300 and -1 lie outside the 0 to 255 of a colour part, and "yes" is not a boolean.
  for (const Json& args : {Json{{"red", 300}, {"green", 0}, {"blue", 0}, {"dark", false}},
                           Json{{"red", -1}, {"green", 0}, {"blue", 0}, {"dark", false}},
                           Json{{"red", 1}, {"green", 0}, {"blue", 0}, {"dark", "yes"}}}) {
    auto refused = shell.invoke("chrome_background", args, "main");
    EXPECT_FALSE(refused.ok) << args;
  }
  // The refused calls must leave the earlier colour in place.
  EXPECT_EQ(shell.app().windows().chrome("main")->background, (config::Rgba{18, 18, 20, 255}));

  shell.app().windows().fail_next_chrome("cannot set the colour");
  auto failed = shell.invoke("chrome_background",
                             {{"red", 1}, {"green", 2}, {"blue", 3}, {"dark", false}}, "main");
  EXPECT_FALSE(failed.ok);
  // The window's own error text reaches the caller unchanged.
  EXPECT_EQ(failed.value, "cannot set the colour");
}

}  // namespace
}  // namespace tarnwick::shell
