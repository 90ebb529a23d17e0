// Reading the release manifest.
#include <gtest/gtest.h>

#include "tarnwick/updater/manifest.h"

namespace tarnwick::updater {
namespace {

// Hands manifest texts to parse_manifest and checks the release or the error that comes back. The
// platform key is an argument, so the results do not depend on the machine running the tests;
// platform_key() itself is checked only for its "linux-" prefix. Good manifests are compared field
// by field, broken ones by the kind of error and a piece of its message.
TEST(UpdaterManifest, ReadsThisPlatformsEntry) {
  EXPECT_EQ(platform_key().substr(0, 6), "linux-");
  auto release = parse_manifest(R"({
    "version": "1.0.5",
    "notes": "Fixes.",
    "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "darwin-aarch64": {"url": "https://example.org/mac", "signature": "c2ln"},
      "linux-x86_64": {"url": "https://example.org/linux", "signature": "c2lnbg=="}
    }
  })",
                                "linux-x86_64");
  ASSERT_TRUE(release.has_value()) << release.error().message;
  EXPECT_EQ(release->version_text, "1.0.5");
  // The version is kept twice, as the text given and as parsed numbers.
  EXPECT_EQ(release->version.patch, 5u);
  EXPECT_EQ(release->notes, "Fixes.");
  EXPECT_EQ(release->pub_date, "2026-12-01T10:00:00Z");
  // Each platform has its own url and signature, so taking the wrong entry would show.
  EXPECT_EQ(release->url, "https://example.org/linux");
  EXPECT_EQ(release->signature, "c2lnbg==");

  // "notes" is null and "pub_date" is absent; both read as no value.
  auto bare = parse_manifest(
      R"({"version":"2.0.0","notes":null,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
      "linux-x86_64");
  ASSERT_TRUE(bare.has_value()) << bare.error().message;
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

TEST(UpdaterManifest, MalformedManifestsAreClearErrors) {
  // A valid entry to splice into the cases, so that the flaw under test is the only one in the
  // text.
  const std::string entry = R"("platforms":{"linux-x86_64":{"url":"https://h/u","signature":"s"}})";
  // A repeated key counts as invalid JSON rather than letting one of the two versions win, and
  // "1.0" fails for want of a patch number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"version\":\"1.0.5\",", "not valid JSON"},
      {"<html>Not Found</html>", "not valid JSON"},
      {R"({"version":"1.0.5","version":"1.0.6",)" + entry + "}", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {"{" + entry + "}", "has no \"version\""},
      {R"({"version":5,)" + entry + "}", "\"version\" that is not text"},
      {R"({"version":"1.0",)" + entry + "}", "not a semantic version"},
      {R"({"version":"1.0.5","notes":7,)" + entry + "}", "\"notes\" that is not text"},
      {R"({"version":"1.0.5"})", "no \"platforms\" object"},
      {R"({"version":"1.0.5","platforms":[]})", "no \"platforms\" object"},
      {R"({"version":"1.0.5","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})",
       "no update for the platform \"linux-x86_64\""},
      {R"({"version":"1.0.5","platforms":{"linux-x86_64":"u"}})", "not an object"},
      {R"({"version":"1.0.5","platforms":{"linux-x86_64":{"signature":"s"}}})", "no \"url\""},
      {R"({"version":"1.0.5","platforms":{"linux-x86_64":{"url":"u","signature":null}}})",
       "\"signature\" that is not text"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto release = parse_manifest(text, "linux-x86_64");
    // This has to stop the test, since calling error() on a result that holds a value is
    // undefined.
    ASSERT_FALSE(release.has_value());
    EXPECT_EQ(release.error().kind, UpdaterError::Kind::manifest);
    EXPECT_NE(release.error().message.find(expected), std::string::npos) << release.error().message;
  }
}

}  // namespace
}  // namespace tarnwick::updater
