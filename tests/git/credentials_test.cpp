// The credential callback: which credential it answers for what libgit2
// asks, and the same against the live HTTP and SSH servers; the account
// names and the key path of the configuration.
#include <git2.h>
#include <git2/sys/credential.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "remote_servers.h"
#include "shell_fixture.h"
#include "tarnwick/git/accounts.h"
#include "tarnwick/git/credentials.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/key_store/key_store.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::RemoteServers;
using testing::Repo;

TEST(CredentialAccount, FromTheAddressAsGiven) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://example.org/team/notes.git", "git:example.org"},
      {"https://bob@example.org/notes.git", "git:bob@example.org"},
      {"https://bob:hunter2@example.org:8443/notes.git", "git:bob@example.org:8443"},
      {"http://127.0.0.1:9/notes.git", "git:127.0.0.1:9"},
      {"https://a@b@example.org/x", "git:a@b@example.org"},
      {"https://@example.org/x", "git:example.org"},
      {"https://Example.ORG", "git:Example.ORG"},
      {"https:///notes.git", std::nullopt},
      {"https://bob@/notes.git", std::nullopt},
      {"git@example.org:team/notes.git", std::nullopt},
      {"ssh://git@example.org/notes.git", std::nullopt},
      {"git://example.org/notes.git", std::nullopt},
      {"htt://example.org/notes.git", std::nullopt},
      {"/srv/notes.git", std::nullopt},
  };
  for (const auto& [address, account] : cases)
    EXPECT_EQ(accounts::credential_account_for(address), account) << address;
}

TEST(KeyPathIn, QuotedEscapedAndBare) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"(ssh -i "/home/a/.ssh/my key" -o IdentitiesOnly=yes)", "/home/a/.ssh/my key"},
      {R"(ssh -i  /home/a/key -o IdentitiesOnly=yes)", "/home/a/key"},
      {R"(ssh -i "/k/\"q\" \$(x) \`y\` \\z" -o IdentitiesOnly=yes)", R"(/k/"q" $(x) `y` \z)"},
      {R"(ssh -i "/k\n")", R"(/k\n)"},
      {R"(ssh -i "/k/a -i b" -o IdentitiesOnly=yes)", "/k/a -i b"},
      {R"(ssh -i "/unterminated)", "/unterminated"},
      {"ssh -i ~/.ssh/id -i /other", "~/.ssh/id"},
      {"ssh -o IdentitiesOnly=yes", std::nullopt},
      {"ssh -i \"\"", std::nullopt},
      {"ssh -i ", std::nullopt},
  };
  for (const auto& [command, path] : cases)
    EXPECT_EQ(accounts::key_path_in(command), path) << command;
}

TEST(SshKeyFor, TheConfiguredKeyWhenItExists) {
  Repo repo("ssh-key");
  const auto key = testing::fresh_folder("key home") / "id key";
  testing::write_file(key.parent_path(), "id key", "private");
  ensure_library();
  const auto key_of = [&](const std::string& command) {
    repo.git("config core.sshCommand '" + command + "'");
    auto opened = open_repository(repo.root());
    return opened ? accounts::ssh_key_for(opened->get()) : std::nullopt;
  };
  EXPECT_EQ(key_of("ssh -i \"" + key.string() + "\" -o IdentitiesOnly=yes"), key.string());
  EXPECT_EQ(key_of("ssh -i \"" + key.string() + ".missing\""), std::nullopt);
  EXPECT_EQ(key_of("   "), std::nullopt);
  const std::string home = std::getenv("HOME");
  testing::write_file(home, ".ssh/id_home", "private");
  EXPECT_EQ(key_of("ssh -i ~/.ssh/id_home"), home + "/.ssh/id_home");
}

// One call of the callback, with the credential it made.
struct Answer {
  int code;
  git_credential* credential = nullptr;
  ~Answer() {
    if (credential != nullptr)
      git_credential_free(credential);
  }
  std::string user() const {
    switch (credential->credtype) {
      case GIT_CREDENTIAL_USERPASS_PLAINTEXT:
        return reinterpret_cast<git_credential_userpass_plaintext*>(credential)->username;
      case GIT_CREDENTIAL_SSH_KEY:
        return reinterpret_cast<git_credential_ssh_key*>(credential)->username;
      case GIT_CREDENTIAL_USERNAME:
        return reinterpret_cast<git_credential_username*>(credential)->username;
      default:
        return {};
    }
  }
};

class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_library();
    RemoteServers::get();
  }
  static void ask(Answer& answer, remotes::CallbackState& state, const char* url, const char* user,
                  unsigned allowed) {
    answer.code = remotes::acquire_credential(&answer.credential, url, user, allowed, &state);
  }
};

TEST_F(CallbackTest, EachRequestGetsTheCredentialItAllows) {
  auto& servers = RemoteServers::get();
  servers.store_token("git:example.org", "t-plain");
  servers.store_token("git:bob@example.org", "t-bob");
  servers.store_token("git:insecure.example.org", "t-insecure");
  servers.store_token("git:127.0.0.1:7", "t-loop");
  const auto keys = testing::fresh_folder("callback-keys");
  testing::write_file(keys, "with.pem", "k");
  testing::write_file(keys, "with.pub", "p");
  testing::write_file(keys, "bare", "k");
  const std::string with_pub = (keys / "with.pem").string(), bare = (keys / "bare").string();
  constexpr unsigned userpass = GIT_CREDENTIAL_USERPASS_PLAINTEXT;
  constexpr unsigned ssh = GIT_CREDENTIAL_SSH_KEY | GIT_CREDENTIAL_USERNAME;

  struct Case {
    const char* url;
    const char* user;
    unsigned allowed;
    std::optional<std::string> key;
    int code;
    git_credential_t type;
    const char* expected_user;
    const char* secret_or_key;
  };
  const Case cases[] = {
      {"https://example.org/n.git",
       nullptr,
       userpass,
       {},
       0,
       GIT_CREDENTIAL_USERPASS_PLAINTEXT,
       "x-access-token",
       "t-plain"},
      {"https://bob@example.org/n.git",
       "bob",
       userpass,
       {},
       0,
       GIT_CREDENTIAL_USERPASS_PLAINTEXT,
       "bob",
       "t-bob"},
      {"http://127.0.0.1:7/n.git",
       nullptr,
       userpass,
       {},
       0,
       GIT_CREDENTIAL_USERPASS_PLAINTEXT,
       "x-access-token",
       "t-loop"},
      // No token over plain http to another machine, and without a token only
      // what libgit2 allows.
      {"http://insecure.example.org/n.git", nullptr, userpass, {}, GIT_EAUTH, {}, nullptr, nullptr},
      {"https://nobody.example.org/n.git", nullptr, userpass, {}, GIT_EAUTH, {}, nullptr, nullptr},
      {"https://nobody.example.org/n.git",
       nullptr,
       userpass | GIT_CREDENTIAL_DEFAULT,
       {},
       0,
       GIT_CREDENTIAL_DEFAULT,
       nullptr,
       nullptr},
      {"ssh://git@example.org/n.git", "git", ssh, {}, 0, GIT_CREDENTIAL_SSH_KEY, "git", nullptr},
      {"ssh://example.org/n.git", nullptr, ssh, with_pub, 0, GIT_CREDENTIAL_SSH_KEY, "git",
       "with.pub"},
      {"ssh://ann@example.org/n.git", "ann", ssh, bare, 0, GIT_CREDENTIAL_SSH_KEY, "ann", ""},
      {"ssh://example.org/n.git",
       nullptr,
       GIT_CREDENTIAL_USERNAME,
       {},
       0,
       GIT_CREDENTIAL_USERNAME,
       "git",
       nullptr},
  };
  for (const Case& test : cases) {
    remotes::CallbackState state(test.key);
    Answer answer;
    ask(answer, state, test.url, test.user, test.allowed);
    ASSERT_EQ(answer.code, test.code) << test.url;
    if (test.code != 0) {
      EXPECT_STREQ(git_error_last()->message, remotes::kNoUsableCredentials);
      continue;
    }
    ASSERT_NE(answer.credential, nullptr);
    EXPECT_EQ(answer.credential->credtype, test.type) << test.url;
    if (test.expected_user != nullptr) {
      EXPECT_EQ(answer.user(), test.expected_user) << test.url;
    }
    if (test.type == GIT_CREDENTIAL_USERPASS_PLAINTEXT) {
      EXPECT_STREQ(
          reinterpret_cast<git_credential_userpass_plaintext*>(answer.credential)->password,
          test.secret_or_key);
    }
    if (test.type == GIT_CREDENTIAL_SSH_KEY && test.key) {
      const auto* key = reinterpret_cast<git_credential_ssh_key*>(answer.credential);
      EXPECT_EQ(key->privatekey, *test.key);
      const std::string expected_public =
          *test.secret_or_key ? (keys / test.secret_or_key).string() : std::string();
      EXPECT_EQ(key->publickey ? std::string(key->publickey) : std::string(), expected_public);
    }
  }
}

TEST_F(CallbackTest, TheFourthRequestOfAConnectionGivesUp) {
  RemoteServers::get().store_token("git:four.example.org", "t");
  remotes::CallbackState state(std::nullopt);
  for (int call = 1; call <= 3; ++call) {
    Answer answer;
    ask(answer, state, "https://four.example.org/", nullptr, GIT_CREDENTIAL_USERPASS_PLAINTEXT);
    EXPECT_EQ(answer.code, 0) << call;
  }
  Answer fourth;
  ask(fourth, state, "https://four.example.org/", nullptr, GIT_CREDENTIAL_USERPASS_PLAINTEXT);
  EXPECT_EQ(fourth.code, GIT_EAUTH);
}

// Fetches over HTTP and SSH against the live servers.
class LiveCredentialsTest : public testing::GitShellTest {
 protected:
  void SetUp() override {
    GitShellTest::SetUp();
    auto& servers = RemoteServers::get();
    servers.know_host(true);
    upstream_ = std::make_unique<Repo>("upstream");
    bare_ = testing::seeded_bare(*upstream_, "credentials");
    vault_ = std::make_unique<Repo>("vault");
    id_ = register_vault(vault_->root());
  }
  void TearDown() override {
    setenv("SSH_AUTH_SOCK", RemoteServers::get().agent_socket().c_str(), 1);
    RemoteServers::get().know_host(true);
  }
  Json fetch_from(const std::string& url) {
    vault_->try_git("remote remove origin");
    vault_->git("remote add origin '" + url + "'");
    return shell_->invoke("git_fetch", {{"vault", id_}}).value;
  }
  std::string account(int port, const char* user = nullptr) const {
    return std::string("git:") + (user ? std::string(user) + "@" : "") +
           "127.0.0.1:" + std::to_string(port);
  }
  static std::vector<Json> authorised(const Json& seen) {
    std::vector<Json> out;
    for (const auto& user : seen)
      if (!user.is_null())
        out.push_back(user);
    return out;
  }

  std::unique_ptr<Repo> upstream_, vault_;
  std::string bare_, id_;
};

TEST_F(LiveCredentialsTest, TokensOverHttp) {
  auto& servers = RemoteServers::get();
  auto& http = servers.http();
  const int port = http.port();
  const std::string plain = http.url(bare_);
  const std::string with_user = "http://" + std::string(testing::kHttpUser) +
                                "@127.0.0.1:" + std::to_string(port) + "/" + bare_;
  // The server wants the user "ada": the token under the bare host goes as
  // "x-access-token" and is refused; the one under ada's account goes as ada.
  servers.store_token(account(port), "wrong");
  servers.store_token(account(port, testing::kHttpUser), testing::kHttpToken);
  const std::size_t before = http.seen().size();
  Json refused = fetch_from(plain);
  EXPECT_EQ(refused["code"], "authenticationFailed") << json::dump(refused);
  Json seen = http.seen();
  std::vector<Json> tried = authorised(Json(std::vector<Json>(seen.begin() + before, seen.end())));
  EXPECT_EQ(tried, std::vector<Json>(3, Json("x-access-token")));

  EXPECT_EQ(fetch_from(with_user)["remoteName"], "origin");
  ASSERT_FALSE(authorised(http.seen()).empty());
  EXPECT_EQ(authorised(http.seen()).back(), testing::kHttpUser);
  EXPECT_EQ(vault_->git("rev-parse refs/remotes/origin/main"), upstream_->git("rev-parse main"));

  // Without a token libgit2 allows nothing else: the give-up comes at once.
  servers.store().delete_password(key_store::kService, account(port));
  key_store::forget_secret(account(port));
  const std::size_t count = authorised(http.seen()).size();
  EXPECT_EQ(fetch_from(plain)["code"], "authenticationFailed");
  EXPECT_EQ(authorised(http.seen()).size(), count);
}

TEST_F(LiveCredentialsTest, NoTokenFollowsARedirectToAnotherPort) {
  auto& servers = RemoteServers::get();
  auto target = tarnwick::testing::GitHttpServer::start(
      servers.base(), {"x-access-token", testing::kHttpToken, {}});
  ASSERT_TRUE(target) << target.error();
  auto redirecting =
      tarnwick::testing::GitHttpServer::start(servers.base(), {{}, {}, target->port()});
  ASSERT_TRUE(redirecting) << redirecting.error();
  const std::string url = redirecting->url(bare_);

  // The token of the address asked for does not go where it redirects.
  servers.store_token(account(redirecting->port()), testing::kHttpToken);
  EXPECT_EQ(fetch_from(url)["code"], "authenticationFailed");
  EXPECT_TRUE(authorised(target->seen()).empty()) << json::dump(target->seen());

  // The token of the host redirected to is the one that goes there.
  servers.store_token(account(target->port()), testing::kHttpToken);
  EXPECT_EQ(fetch_from(url)["remoteName"], "origin");
  const auto users = authorised(target->seen());
  EXPECT_FALSE(users.empty());
  EXPECT_EQ(users, std::vector<Json>(users.size(), Json("x-access-token")));
}

TEST_F(LiveCredentialsTest, KeysOverSsh) {
  auto& servers = RemoteServers::get();
  const std::string url = servers.ssh().url(servers.bare_path(bare_));
  // The key of core.sshCommand, with no agent to fall back on.
  unsetenv("SSH_AUTH_SOCK");
  vault_->git("config core.sshCommand '" + servers.ssh_command() + "'");
  EXPECT_EQ(fetch_from(url)["remoteName"], "origin");
  // A configured key that is missing leaves the agent.
  vault_->git("config core.sshCommand 'ssh -i \"/no/such/key\" -o IdentitiesOnly=yes'");
  EXPECT_EQ(fetch_from(url)["code"], "authenticationFailed");
  setenv("SSH_AUTH_SOCK", servers.agent_socket().c_str(), 1);
  EXPECT_EQ(fetch_from(url)["remoteName"], "origin");
  // An unknown host is refused before any key is offered.
  servers.know_host(false);
  EXPECT_EQ(fetch_from(url)["code"], "authenticationFailed");
}

}  // namespace
}  // namespace tarnwick::git
