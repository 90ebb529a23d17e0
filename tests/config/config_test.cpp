/*
 * Pins the built-in application configuration, package details and default window icon to what the
 * application is expected to ship with. Each test reads the accessors itself and shares no state
 * with the others, so their order does not matter. The version is held twice, as text in the
 * configuration and as a parsed value in the package details, and both must say 1.0.4.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tarnwick/config/app_configuration.h"

namespace tarnwick::config {
namespace {

TEST(AppConfiguration, OneMainWindow) {
  const auto& config = app_configuration();
  EXPECT_EQ(config.product_name, "Tarnwick");
  EXPECT_EQ(config.version, "1.0.4");
  EXPECT_EQ(config.identifier, "com.tarnwick.app");
  // Stops the test here on a mismatch, because the next line indexes the first window.
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Tarnwick");
  EXPECT_EQ(main.width, 1100.0);
  EXPECT_EQ(main.height, 720.0);
  EXPECT_EQ(main.title_bar_style, TitleBarStyle::overlay);
  EXPECT_TRUE(main.hidden_title);
  EXPECT_EQ(main.traffic_light_position->x, 14.0);
  EXPECT_EQ(main.traffic_light_position->y, 22.5);
  EXPECT_EQ(main.background_color, (Rgba{238, 240, 243, 255}));
  EXPECT_FALSE(main.drag_drop_enabled);
  EXPECT_FALSE(config.security.content_security_policy);
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_TRUE(config.security.asset_scope_allow.empty());
  EXPECT_EQ(config.bundle_icons.size(), 5u);
}

TEST(AppConfiguration, OnlyTheUpdaterHasPluginSettings) {
  const auto& settings = app_configuration().plugin_settings;
  ASSERT_EQ(settings.size(), 1u);
  const auto& updater = settings.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.begin().key(), "endpoints");
  EXPECT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with(
      "/releases/latest/download/latest.json"));
  EXPECT_TRUE(updater["pubkey"].is_string());
}

TEST(AppConfiguration, PackageVersionIsSemantic) {
  const auto& details = package_details();
  EXPECT_EQ(details.name, "Tarnwick");
  EXPECT_EQ(details.package_name, "tarnwick");
  EXPECT_EQ(details.version, (SemanticVersion{1, 0, 4, "", ""}));
  // 1.0.3 < 1.0.4 < 1.0.10 holds only when the parts compare as numbers; as text, "1.0.10" would
  // sort before "1.0.4".
  EXPECT_LT(*parse_semantic_version("1.0.3"), details.version);
  EXPECT_GT(*parse_semantic_version("1.0.10"), details.version);
  for (const char* bad : {"1.0", "1.0.4.5", "01.0.4", "1..4", "1.0.x", "1.0.4-", ""})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  EXPECT_EQ(parse_semantic_version("2.1.0-beta.1+sha.5")->pre_release, "beta.1");
}

TEST(AppConfiguration, TitleBarStyleInAnyCase) {
  EXPECT_EQ(parse_title_bar_style("Overlay"), TitleBarStyle::overlay);
  EXPECT_EQ(parse_title_bar_style("OVERLAY"), TitleBarStyle::overlay);
  // Sharing the first six letters with "overlay" is not enough: the whole word has to match.
  EXPECT_FALSE(parse_title_bar_style("overlaid"));
}

TEST(AppConfiguration, DefaultIconIsOpaque32By32) {
  const auto icon = default_window_icon();
  // 32 * 32 pixels at 4 bytes each make 4096; the alpha byte is the last of each four, hence the
  // start at 3.
  EXPECT_EQ(icon.size(), 4096u);
  for (std::size_t i = 3; i < icon.size(); i += 4)
    ASSERT_EQ(icon[i], 255) << i;
  // Not a flat colour: the artwork has a square and a mark.
  std::set<std::uint32_t> colours;
  // Packs the first three bytes of a pixel into one number, so 238, 240, 243 becomes 0xEEF0F3.
  for (std::size_t i = 0; i < icon.size(); i += 4)
    colours.insert(icon[i] << 16 | icon[i + 1] << 8 | icon[i + 2]);
  EXPECT_GE(colours.size(), 3u);
}

}  // namespace
}  // namespace tarnwick::config
