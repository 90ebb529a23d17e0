// git-credential-tarnwick run by git itself, over a private Secret Service:
// git finds the token the application stored, logs in with it to smart HTTP
// behind Basic auth, and approves and rejects through it; the application's
// index of account names is never touched by the helper.
#include <gtest/gtest.h>

#include <memory>

#include "git_fixture.h"
#include "tarnwick/git/accounts.h"
#include "tarnwick/key_store/account_index.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/platform/secret_service.h"
#include "tarnwick/testing/git_servers.h"
#include "tarnwick/testing/private_keyring.h"

namespace tarnwick::git {
namespace {

namespace stdfs = std::filesystem;
using testing::Repo;
using testing::run_in;

constexpr const char* kUser = "ada";
constexpr const char* kToken = "tok-7c1e";

// The keyring and the HTTP server are shared by the whole suite, while the repository, the keyring
// view and the index file are new for each test. Secrets therefore outlive a test: the login test
// needs its account to be absent at the start, which holds in either order because the approve and
// reject test ends by removing it.
class CredentialHelper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = tarnwick::testing::PrivateKeyring::start(testing::fresh_folder("keyring"));
    served_ = testing::fresh_folder("served");
    auto http = tarnwick::testing::GitHttpServer::start(served_, {kUser, kToken, {}});
    // A failure to start is kept as text here and reported by SetUp in each test that needs the
    // server.
    if (http)
      http_ = std::make_unique<tarnwick::testing::GitHttpServer>(std::move(*http));
    else
      http_failure_ = http.error();
  }
  static void TearDownTestSuite() {
    // The installed store is dropped first, while the keyring it was opened on is still running.
    key_store::use_store(nullptr);
    http_.reset();
    keyring_.reset();
  }

  void SetUp() override {
    // A machine without a session bus skips the tests, but once there is a bus, a missing keyring
    // daemon or server is a failure.
    if (!keyring_->has_bus())
      GTEST_SKIP() << "no D-Bus session bus could be started here: " << keyring_->bus_failure();
    ASSERT_TRUE(tarnwick::testing::PrivateKeyring::service_ready())
        << "gnome-keyring-daemon did not come up on the session bus";
    ASSERT_TRUE(http_) << http_failure_;
    auto installed = key_store::install();
    ASSERT_TRUE(installed) << installed.error().display();
    // This second connection lets stored() read the keyring directly, so the checks do not rely on
    // the store the application installed.
    auto other = platform::open_secret_service();
    ASSERT_TRUE(other) << other.error();
    keyring_view_ = std::move(*other);

    index_path_ = testing::fresh_folder("app data") / key_store::kAccountIndexFile;
    index_ = key_store::AccountIndex::at(index_path_);
    // The helper is set up for this repository, which is why the git calls under test run inside
    // it.
    ASSERT_TRUE(
        accounts::enable_keychain_credential_helper(repo_.root(), TARNWICK_CREDENTIAL_HELPER));
  }

  // The port is part of the host in Git's credential lines, and so it is part of the account name
  // as well.
  std::string host() const { return "127.0.0.1:" + std::to_string(http_->port()); }

  // `git credential {operation}` with the lines given, no prompting.
  testing::Run credential(const std::string& operation, const std::string& lines) const {
    // printf turns each backslash-n into a line end, so callers write it doubled in C++ and must
    // avoid percent signs. The extra one added here gives the blank line that closes the input.
    // With prompting off, git fails when the helper has no answer, where it would otherwise wait
    // for a terminal.
    return run_in(repo_.root(),
                  "printf '" + lines + "\\n' | GIT_TERMINAL_PROMPT=0 git credential " + operation);
  }

  // A read error, a missing entry and a secret each give a different text, so a failed comparison
  // shows which of them it was.
  std::string stored(const std::string& account) const {
    auto secret = keyring_view_->read_password(key_store::kService, account);
    if (!secret)
      return "error:" + secret.error();
    return *secret ? **secret : "none";
  }

  std::string index_bytes() const { return testing::read_file(index_path_); }

  static inline std::unique_ptr<tarnwick::testing::PrivateKeyring> keyring_;
  static inline std::unique_ptr<tarnwick::testing::GitHttpServer> http_;
  static inline std::string http_failure_;
  static inline stdfs::path served_;

  Repo repo_{"helper-vault"};
  std::shared_ptr<platform::CredentialStore> keyring_view_;
  stdfs::path index_path_;
  std::shared_ptr<key_store::AccountIndex> index_;
};

TEST_F(CredentialHelper, GitLogsInWithTheApplicationsToken) {
  Repo upstream("helper-upstream");
  upstream.write("note.md", "first\n");
  const std::string head = upstream.commit("first");
  ASSERT_EQ(run_in(served_, "git init -q --bare -b main notes.git").status, 0);
  // The push goes to the folder by its path and needs no login; only the later reads go through
  // the HTTP server.
  upstream.git("push -q " + (served_ / "notes.git").string() + " main");
  const std::string url = "http://" + std::string(kUser) + "@" + host() + "/notes.git";

  const auto refused = repo_.try_git("ls-remote " + url);
  EXPECT_NE(refused.status, 0) << "no token stored yet: " << refused.output;

  const std::string account = "git:ada@" + host();
  ASSERT_TRUE(key_store::key_store_set(account, kToken, *index_));
  // The index is read after the application has stored the token and before git runs, so any later
  // difference would come from the helper.
  const std::string index = index_bytes();
  // Git splits the address into protocol, host and user before asking the helper. The path is left
  // out of the answer, which is why one account serves the whole host.
  const auto filled = credential("fill", "url=" + url + "\\n");
  EXPECT_EQ(filled.status, 0) << filled.output;
  EXPECT_EQ(filled.output,
            "protocol=http\nhost=" + host() + "\nusername=ada\npassword=" + kToken + "\n");
  const auto listed = repo_.try_git("ls-remote " + url + " refs/heads/main");
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output, head + "\trefs/heads/main\n");
  // The server's own record has to show the user name, which confirms that the listing came
  // through a login.
  EXPECT_NE(json::dump(http_->seen()).find("\"ada\""), std::string::npos);
  EXPECT_EQ(index_bytes(), index);
}

TEST_F(CredentialHelper, ApproveAndRejectReachTheKeyStoreOnly) {
  const std::string account = "git:ada@" + host();
  ASSERT_TRUE(key_store::key_store_set(account, "old-token", *index_));
  const std::string index = index_bytes();
  const std::string user_lines = "protocol=http\\nhost=" + host() + "\\nusername=ada\\n";

  // Approving replaces the token already stored for the account, and the index stays the same
  // because the account name is not new.
  EXPECT_EQ(credential("approve", user_lines + "password=new-token\\n").status, 0);
  EXPECT_EQ(stored(account), "new-token");
  EXPECT_EQ(index_bytes(), index);

  // A rejected secret that is no longer the stored one takes nothing with it.
  EXPECT_EQ(credential("reject", user_lines + "password=old-token\\n").status, 0);
  EXPECT_EQ(stored(account), "new-token");
  EXPECT_EQ(credential("reject", user_lines + "password=new-token\\n").status, 0);
  EXPECT_EQ(stored(account), "none");
  EXPECT_EQ(index_bytes(), index);
  EXPECT_NE(credential("fill", user_lines).status, 0) << "nothing left to fill with";

  // Without a user in the address: the host's account, sent as x-access-token,
  // and stored back under the same account.
  const std::string host_lines = "protocol=http\\nhost=" + host() + "\\n";
  EXPECT_EQ(credential("approve", host_lines + "username=x-access-token\\npassword=t2\\n").status,
            0);
  EXPECT_EQ(stored("git:" + host()), "t2");
  EXPECT_EQ(credential("fill", host_lines).output,
            "protocol=http\nhost=" + host() + "\nusername=x-access-token\npassword=t2\n");
  // Without a password line there is nothing to compare, and the stored secret is removed.
  EXPECT_EQ(credential("reject", host_lines + "username=x-access-token\\n").status, 0);
  EXPECT_EQ(stored("git:" + host()), "none");
  EXPECT_EQ(index_bytes(), index);
}

TEST_F(CredentialHelper, NoTokenOverPlainHttpToAnotherHost) {
  // The token is there from the start, so the refusal over plain HTTP cannot come from a missing
  // entry. The HTTPS request for the same host then gets it.
  ASSERT_TRUE(key_store::key_store_set("git:notes.example.org", "remote-token", *index_));
  const auto over_http = credential("fill", "protocol=http\\nhost=notes.example.org\\n");
  EXPECT_NE(over_http.status, 0);
  EXPECT_EQ(over_http.output.find("remote-token"), std::string::npos) << over_http.output;
  const auto over_https = credential("fill", "protocol=https\\nhost=notes.example.org\\n");
  EXPECT_EQ(over_https.status, 0) << over_https.output;
  EXPECT_NE(over_https.output.find("password=remote-token\n"), std::string::npos);

  // Nor is anything stored for an address that has no account.
  EXPECT_EQ(credential("approve",
                       "protocol=ssh\\nhost=notes.example.org\\nusername=git\\n"
                       "password=p\\n")
                .status,
            0);
  EXPECT_EQ(stored("git:git@notes.example.org"), "none");
}

}  // namespace
}  // namespace tarnwick::git
