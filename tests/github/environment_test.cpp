// The client's base addresses taken from the environment at start-up: which
// addresses are taken, what a refusal says and keeps, and that the token's
// secret-store account follows the web host, so a token kept for github.com
// is not sent to a stand-in service.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "server_fixture.h"
#include "tarnwick/github/environment.h"
#include "tarnwick/github/github.h"
#include "tarnwick/key_store/key_store.h"

namespace tarnwick::github::testing {
namespace {

TEST(GitHubEnvironment, TakesHttpsAndThisMachinesHttpOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://api.github.com", "https://api.github.com"},
      {"https://github.example.com:8443/", "https://github.example.com:8443"},
      {"HTTPS://Example.com", "https://Example.com"},
      {"http://127.0.0.1:4000", "http://127.0.0.1:4000"},
      {"http://127.1.2.3", "http://127.1.2.3"},
      {"http://localhost:4000/", "http://localhost:4000"},
      {"http://[::1]:4000", "http://[::1]:4000"},
      {"http://example.com", std::nullopt},
      {"http://127.0.0.1.example.com", std::nullopt},
      {"http://10.0.0.1", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"file:///tmp/x", std::nullopt},
      {"127.0.0.1:4000", std::nullopt},
      {"api.github.com", std::nullopt},
      {"https://me:secret@example.com", std::nullopt},
      {"https://example.com/api", std::nullopt},
      {"https://example.com?x=1", std::nullopt},
      {"https://example.com#top", std::nullopt},
      {"https://exa mple.com", std::nullopt},
      {"https://example.com\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    SCOPED_TRACE(address);
    auto checked = checked_base(address);
    if (expected) {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(*checked, *expected);
    } else {
      EXPECT_FALSE(checked) << *checked;
    }
  }
}

// Runs `configure_from_environment` with the two variables set as given
// (null: unset) and answers what it wrote on its error stream.
std::string configured_with(const char* api, const char* web) {
  for (auto [variable, value] :
       {std::pair{kApiBaseVariable, api}, std::pair{kWebBaseVariable, web}}) {
    if (value == nullptr)
      ::unsetenv(std::string(variable).c_str());
    else
      ::setenv(std::string(variable).c_str(), value, 1);
  }
  std::FILE* errors = std::tmpfile();
  configure_from_environment(errors);
  std::rewind(errors);
  std::string written;
  for (int c; (c = std::fgetc(errors)) != EOF;)
    written += static_cast<char>(c);
  std::fclose(errors);
  ::unsetenv(std::string(kApiBaseVariable).c_str());
  ::unsetenv(std::string(kWebBaseVariable).c_str());
  return written;
}

TEST(GitHubEnvironment, ARefusedAddressIsReportedAndTheDefaultKept) {
  const Settings defaults;
  configure(defaults);
  EXPECT_EQ(configured_with(nullptr, nullptr), "");
  EXPECT_EQ(settings().api_base, "https://api.github.com");
  EXPECT_EQ(settings().web_base, "https://github.com");
  EXPECT_EQ(token_account(), "git:github.com");

  EXPECT_EQ(configured_with("http://127.0.0.1:4000/", "http://me:secret@example.com"),
            "Tarnwick: TARNWICK_GITHUB_WEB_BASE is refused (only an https address or an http "
            "address of this machine, with no user, path, query or fragment, is taken); using "
            "https://github.com.\n");
  EXPECT_EQ(settings().api_base, "http://127.0.0.1:4000");
  EXPECT_EQ(settings().web_base, "https://github.com");

  configure(defaults);
  const std::string both_refused = configured_with("", "http://example.com");
  EXPECT_EQ(std::count(both_refused.begin(), both_refused.end(), '\n'), 2) << both_refused;
  EXPECT_EQ(settings().api_base, "https://api.github.com");
  EXPECT_EQ(settings().web_base, "https://github.com");
  configure(defaults);
}

class GitHubStandIn : public ServerTest {
 protected:
  void TearDown() override {
    key_store::forget_secret("git:github.com");
    key_store::forget_secret(token_account());
  }
};

// Aimed at a stand-in on 127.0.0.1, the token's account is the stand-in's,
// so the avatar request, the one the client signs with a kept token of its
// own accord, does not carry the token kept for github.com.
TEST_F(GitHubStandIn, ATokenKeptForGitHubStaysThere) {
  const std::string base = server().base();
  EXPECT_EQ(configured_with(base.c_str(), base.c_str()), "");
  EXPECT_EQ(token_account(), "git:127.0.0.1");
  key_store::remember_secret("git:github.com", "kept-for-github");
  const Json commit = reply(200, {{"sha", "abc"}, {"author", {{"avatar_url", base + "/u/1"}}}});
  const Json picture = {
      {"status", 200}, {"headers", {{"Content-Type", "image/png"}}}, {"body", "png"}};
  server().script({{"GET /repos/me/notes/commits/abc", commit}, {"GET /u/1?s=40", picture}});
  ASSERT_TRUE(github_commit_avatar(std::nullopt, "me", "notes", "abc"));
  for (const auto& request : server().requests())
    EXPECT_EQ(header(request, "Authorization"), nullptr) << json::dump(request);

  // The stand-in's own token is the one it gets.
  key_store::remember_secret(token_account(), "kept-for-the-stand-in");
  server().script({{"GET /repos/me/notes/commits/abc", commit}, {"GET /u/1?s=40", picture}});
  ASSERT_TRUE(github_commit_avatar(std::nullopt, "me", "notes", "abc"));
  EXPECT_EQ(header(server().requests()[0], "Authorization"), "Bearer kept-for-the-stand-in");
}

}  // namespace
}  // namespace tarnwick::github::testing
