// The transport under every command: failures and their texts, redirects, the
// time limits, what never goes out in the clear, and the commands' replies.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "server_fixture.h"
#include "tarnwick/github/github.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::github::testing {
namespace {

class GitHubTransport : public ServerTest {
 protected:
  void point_at(const std::string& base) {
    Settings changed = settings();
    changed.api_base = base;
    changed.web_base = base;
    configure(changed);
  }
};

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST_F(GitHubTransport, AServiceThatCannotBeReachedGivesTheSendingText) {
  const std::string base = "http://127.0.0.1:" + std::to_string(closed_port());
  point_at(base);
  EXPECT_EQ(github_user("tok"),
            std::unexpected("error sending request for url (" + base + "/user)"));
  EXPECT_EQ(github_device_code("c", "s"),
            std::unexpected("error sending request for url (" + base + "/login/device/code)"));
  EXPECT_EQ(github_commit_avatar(std::nullopt, "o", "r", "s"),
            std::unexpected("error sending request for url (" + base + "/repos/o/r/commits/s)"));
  point_at(server().base());
  server().script(
      {{"GET /repos/o/r/commits/s", reply(200, {{"author", {{"avatar_url", base + "/a"}}}})}});
  EXPECT_EQ(github_commit_avatar(std::nullopt, "o", "r", "s"),
            std::unexpected("error sending request for url (" + base + "/a?s=40)"));
}

// The object with a "pad" member that makes its JSON text exactly `size`
// bytes long.
Json padded(Json object, std::size_t size) {
  object["pad"] = "";
  object["pad"] = std::string(size - json::dump(object).size(), 'x');
  return object;
}

TEST_F(GitHubTransport, JsonRepliesAreReadUpToTheirLimit) {
  const Json over = padded({{"login", "me"}}, kJsonReplyLimit + 1);
  server().script({
      {"GET /user", reply(200, over)},
      {"GET /repos/o/n", reply(200, over)},
      {"POST /user/repos", reply(201, over)},
      {"POST /login/device/code", reply(200, over)},
      {"POST /login/oauth/access_token", reply(200, over)},
      {"GET /repos/o/r/commits/s",
       reply(200,
             padded({{"author", {{"avatar_url", server().base() + "/a"}}}}, kJsonReplyLimit + 1))},
      {"GET /a?s=40",
       {{"status", 200}, {"headers", {{"Content-Type", "image/png"}}}, {"body", "png"}}},
  });
  const auto refused = std::unexpected(std::string("GitHub's reply is larger than 4 MiB."));
  EXPECT_EQ(github_user("tok"), refused);
  EXPECT_EQ(github_repository_exists("tok", "o", "n"), refused);
  EXPECT_EQ(github_create_repository("tok", "n", false), refused);
  EXPECT_EQ(github_device_code("c", "s"), refused);
  EXPECT_EQ(github_device_token("c", "d"), refused);
  // The avatar has no picture for a commit lookup it cannot read.
  auto avatar = github_commit_avatar(std::nullopt, "o", "r", "s");
  ASSERT_TRUE(avatar) << avatar.error();
  EXPECT_FALSE(*avatar);
  for (const auto& request : server().requests())
    EXPECT_NE(request["path"], "/a?s=40");

  server().script({{"GET /user", reply(200, padded({{"login", "me"}}, kJsonReplyLimit))}});
  auto user = github_user("tok");
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(user->login, "me");
}

TEST_F(GitHubTransport, RedirectsAreFollowedWithinLimits) {
  server().script({
      {"GET /user", {{"status", 302}, {"headers", {{"Location", "/v2/user"}}}}},
      {"GET /v2/user", reply(200, {{"login", "moved"}})},
      {"GET /repos/o/loop", {{"status", 301}, {"headers", {{"Location", "/repos/o/loop"}}}}},
      {"GET /repos/o/file", {{"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}}},
  });
  auto user = github_user("tok");
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(user->login, "moved");
  const auto sent = server().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(header(sent[1], "Authorization"), "Bearer tok") << "same host: the token follows";

  EXPECT_EQ(
      github_repository_exists("tok", "o", "loop"),
      std::unexpected("error following redirect for url (" + server().base() + "/repos/o/loop)"));
  const auto looped = github_repository_exists("tok", "o", "file");
  ASSERT_FALSE(looped);
  EXPECT_TRUE(looped.error().starts_with("error following redirect")) << looped.error();
}

TEST_F(GitHubTransport, AStalledServiceHitsTheTimeLimit) {
  server().script({{"GET /user", {{"stall", 8}}}});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(github_user("tok"),
            std::unexpected("error sending request for url (" + server().base() + "/user)"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(GitHubTransport, ATokenNeverTravelsInTheClearToAnotherMachine) {
  // 192.0.2.0/24 is reserved for documentation: the refusal comes before any
  // connection is tried.
  point_at("http://192.0.2.1");
  EXPECT_EQ(github_user("tok"), std::unexpected("builder error for url (http://192.0.2.1/user)"));
  EXPECT_EQ(github_commit_avatar(std::string("tok"), "o", "r", "s"),
            std::unexpected("builder error for url (http://192.0.2.1/repos/o/r/commits/s)"));
  point_at("ftp://127.0.0.1");
  EXPECT_EQ(github_device_code("c", "s"),
            std::unexpected("builder error for url (ftp://127.0.0.1/login/device/code)"));
}

TEST_F(GitHubTransport, CommandsReplyWithRecordsOrMessageStrings) {
  tarnwick::testing::TempDir data;
  auto started = tarnwick::testing::HeadlessShell::start({.dirs = {.data = data.path()}});
  ASSERT_TRUE(started) << started.error();
  auto& shell = **started;
  server().script({{"GET /user", reply(200, {{"login", "me"}, {"id", 1}})},
                   {"GET /repos/me/notes", {{"status", 404}}},
                   {"POST /login/oauth/access_token", reply(200, {{"error", "access_denied"}})}});
  EXPECT_EQ(shell.invoke("github_user", {{"token", "t"}}).value,
            (Json{{"login", "me"}, {"name", nullptr}}));
  EXPECT_EQ(
      shell.invoke("github_repository_exists", {{"token", "t"}, {"owner", "me"}, {"name", "notes"}})
          .value,
      Json(false));
  EXPECT_EQ(
      shell.invoke("github_device_token", {{"clientId", "c"}, {"deviceCode", "d"}}).value,
      (Json{{"status", "failed"}, {"error", "access_denied"}, {"description", "access_denied"}}));
  auto refused = shell.invoke("github_device_code", {{"clientId", "c"}, {"scopes", "repo"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, Json("Failed to get one-time code: Not Found"));
  auto avatar = shell.invoke("github_commit_avatar",
                             {{"token", nullptr}, {"owner", "o"}, {"repo", "r"}, {"sha", "s"}});
  EXPECT_TRUE(avatar.ok);
  EXPECT_EQ(avatar.value, Json(nullptr));
  std::filesystem::remove_all(*shell.app().data_dir());
}

}  // namespace
}  // namespace tarnwick::github::testing

namespace tarnwick::github::testing {
namespace {

TEST(GitHubOpenUrl, OnlyWebAddressesReachTheBrowser) {
  auto started = tarnwick::testing::HeadlessShell::start({});
  ASSERT_TRUE(started) << started.error();
  auto& shell = **started;
  for (const char* refused :
       {"mailto:me@example.com", "file:///etc/passwd", "HTTPS://github.com", "javascript:x", ""}) {
    auto reply = shell.invoke("open_url", {{"url", refused}});
    EXPECT_FALSE(reply.ok) << refused;
    EXPECT_EQ(reply.value, Json("Only web addresses open in the browser.")) << refused;
  }
  EXPECT_TRUE(shell.app().fake_desktop().calls().empty());
  for (const char* passed : {"https://github.com/login/device", "http://"}) {
    auto reply = shell.invoke("open_url", {{"url", passed}});
    EXPECT_TRUE(reply.ok) << passed;
    EXPECT_EQ(reply.value, Json(nullptr));
  }
  const auto calls = shell.app().fake_desktop().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "open_uri");
  EXPECT_EQ(calls[0].target, "https://github.com/login/device");
  EXPECT_EQ(calls[1].target, "http://");

  shell.app().fake_desktop().fail_with("no browser is installed");
  EXPECT_EQ(shell.invoke("open_url", {{"url", "https://x"}}).value,
            Json("no browser is installed"));
}

}  // namespace
}  // namespace tarnwick::github::testing
