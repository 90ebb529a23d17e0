// The setup step's updater: added only when the plugin settings name it, a
// development build without a key still starts, and malformed settings are
// the fatal setup error.
#include <gtest/gtest.h>

#include "tarnwick/config/app_configuration.h"
#include "tarnwick/json/base64.h"
#include "tarnwick/shell/registration.h"
#include "tarnwick/updater/updater.h"

namespace tarnwick::shell {
namespace {

using json::Json;

// A well-formed endpoint for the cases with a bad key, so that the key is what gets refused.
const std::string kEndpoint =
    "https://github.com/tarnwick/tarnwick-app/releases/latest/download/latest.json";

TEST(UpdaterStep, AddsThePluginOnlyWhenTheSettingsNameIt) {
  command::ManagedState none;
  // Settings without an "updater" entry count as success and leave the state empty.
  ASSERT_TRUE(add_updater_plugin(none, {}, "1.0.4").has_value());
  EXPECT_EQ(none.get<updater::UpdaterPlugin>(), nullptr);

  // This build's own configuration.
  const auto& config = config::app_configuration();
  command::ManagedState states;
  auto added = add_updater_plugin(states, config.plugin_settings, config.version);
  ASSERT_TRUE(added.has_value()) << added.error();
  auto* plugin = states.get<updater::UpdaterPlugin>();
  ASSERT_NE(plugin, nullptr);
  // Only a build whose key is empty runs the check: the plugin is there, but "check" must answer
  // no_key. With a key set, this test stops at the plugin's presence.
  if (config.plugin_settings.at("updater")["pubkey"] == "") {
    auto checked = plugin->run_command("check", Json::object(), {});
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind, updater::UpdaterError::Kind::no_key);
  }
}

TEST(UpdaterStep, MalformedSettingsAreTheSetupError) {
  // Each case pairs the settings with a piece of the message they must cause. The first key is
  // proper Base64 whose decoded text is not a key, while the second already fails as Base64. The
  // rest cover a plain http address, an empty list and settings that are not an object.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"endpoints", Json::array({kEndpoint})},
        {"pubkey", json::base64_encode("untrusted comment: key\nnot a key\n")}},
       "The update key is not valid"},
      {{{"endpoints", Json::array({kEndpoint})}, {"pubkey", "not base64"}}, "not standard Base64"},
      {{{"endpoints", Json::array({"http://releases.example.org/latest.json"})}, {"pubkey", ""}},
       "is not an https address"},
      {{{"endpoints", Json::array()}, {"pubkey", ""}}, "not a list of one address"},
      {Json("updater"), "expected an object"},
  };
  for (const auto& [settings, expected] : cases) {
    SCOPED_TRACE(json::dump(settings));
    command::ManagedState states;
    auto added = add_updater_plugin(states, {{"updater", settings}}, "1.0.4");
    ASSERT_FALSE(added.has_value());
    // The start of the message is the same for every case; the specific cause is looked for
    // separately below.
    EXPECT_TRUE(added.error().starts_with(
        "the updater plugin cannot be added: The updater's settings are not valid: "))
        << added.error();
    EXPECT_NE(added.error().find(expected), std::string::npos) << added.error();
    // A refused plugin must not be left behind in the state.
    EXPECT_EQ(states.get<updater::UpdaterPlugin>(), nullptr);
  }
}

}  // namespace
}  // namespace tarnwick::shell
