// Identity and account settings against the git command line: what the
// account reads from a configuration git wrote, what applying one writes
// (read back with `git config --get` per level), the refusals that write
// nothing, origin's address with a user name (parsed by git itself), the
// credential helper setting run by git, and the commands' argument reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "git_fixture.h"
#include "shell_fixture.h"
#include "tarnwick/git/account_commands.h"
#include "tarnwick/git/accounts.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;
using testing::run_in;

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `git config {level} --get {key}`, without its line end; nothing when unset.
std::optional<std::string> config_at(const Repo& repo, const std::string& level,
                                     const std::string& key) {
  auto got = repo.try_git("config " + level + " --get " + key);
  if (got.status != 0)
    return std::nullopt;
  if (got.output.ends_with('\n'))
    got.output.pop_back();
  return got.output;
}

std::string repository_config(const Repo& repo) {
  return testing::read_file(repo.root() / ".git" / "config");
}

std::filesystem::path global_config() {
  return std::filesystem::path(std::getenv("HOME")) / ".gitconfig";
}

Json account_json(const Repo& repo) {
  auto read = accounts::account(repo.root());
  EXPECT_TRUE(read) << read.error().message;
  return read ? read->to_json() : Json();
}

TEST(Account, ReadFromTheConfigurationGitWrote) {
  struct Case {
    const char* ssh_command;  // nullptr: unset
    const char* origin;       // nullptr: no origin
    Json username, key, method;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "none"},
      {R"(ssh -i "/keys/my key" -o IdentitiesOnly=yes)", "https://bob@example.org/n.git", "bob",
       "/keys/my key", "sshKey"},
      {"ssh -i ~/.ssh/id_bare -o IdentitiesOnly=yes", nullptr, nullptr, "~/.ssh/id_bare", "sshKey"},
      {"ssh -o IdentitiesOnly=yes", "https://bob@example.org/n.git", "bob", nullptr,
       "httpsCredentialHelper"},
      {nullptr, "https://bob:hunter2@example.org:8443/n.git", nullptr, nullptr,
       "httpsCredentialHelper"},
      {nullptr, "https://@example.org/n.git", nullptr, nullptr, "httpsCredentialHelper"},
      {nullptr, "https://a%40b%2Fc@example.org/n.git", "a@b/c", nullptr, "httpsCredentialHelper"},
      {nullptr, "https://a%zz%4@example.org/n.git", "a%zz%4", nullptr, "httpsCredentialHelper"},
      {nullptr, "http://example.org/n.git", nullptr, nullptr, "httpsCredentialHelper"},
      {nullptr, "git@example.org:team/n.git", nullptr, nullptr, "sshKey"},
      {nullptr, "ssh://git@example.org/n.git", "git", nullptr, "sshKey"},
      {nullptr, "file:///srv/n.git", nullptr, nullptr, "none"},
      {nullptr, "x:y", nullptr, nullptr, "none"},
  };
  for (const auto& c : cases) {
    Repo repo("account-read");
    if (c.ssh_command)
      repo.git("config core.sshCommand " + shell_quoted(c.ssh_command));
    if (c.origin)
      repo.git("remote add origin " + shell_quoted(c.origin));
    const Json expected = {{"authorName", "Ada Lovelace"},
                           {"authorEmail", "ada@example.org"},
                           {"remoteUsername", c.username},
                           {"sshKeyPath", c.key},
                           {"method", c.method}};
    EXPECT_EQ(account_json(repo), expected)
        << (c.ssh_command ? c.ssh_command : "-") << " / " << (c.origin ? c.origin : "-");
  }
}

TEST(Account, IdentityReadsTrimmedAndBlankAsAbsent) {
  Repo repo("identity-read", false);
  repo.git("config user.name '   '");
  repo.git("config user.email '  ada@example.org '");
  auto identity = accounts::commit_identity(repo.root());
  ASSERT_TRUE(identity) << identity.error().message;
  EXPECT_EQ(identity->to_json(), Json({{"name", nullptr}, {"email", "ada@example.org"}}));
}

TEST(Account, ApplyWritesTheRepositoryOwnFileAndReadsBack) {
  Repo repo("account-apply", false);
  repo.git("remote add origin https://old:secret@example.org:8443/team/notes.git");
  accounts::Account https{" Grace Hopper ", "grace@example.org", " bob ", std::nullopt,
                          accounts::AuthMethod::https_credential_helper};
  auto applied = accounts::apply_account(repo.root(), https);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(config_at(repo, "--local", "user.name"), "Grace Hopper");
  EXPECT_EQ(config_at(repo, "--local", "user.email"), "grace@example.org");
  EXPECT_EQ(config_at(repo, "--local", "--bool credential.useHttpPath"), "true");
  EXPECT_EQ(config_at(repo, "--local", "remote.origin.url"),
            "https://bob@example.org:8443/team/notes.git");
  EXPECT_EQ(config_at(repo, "--global", "user.name"), std::nullopt);
  EXPECT_EQ(account_json(repo), Json({{"authorName", "Grace Hopper"},
                                      {"authorEmail", "grace@example.org"},
                                      {"remoteUsername", "bob"},
                                      {"sshKeyPath", nullptr},
                                      {"method", "httpsCredentialHelper"}}));

  // Switching to a key keeps the other method's settings.
  const accounts::Account ssh{std::nullopt, std::nullopt, std::nullopt, "  /keys/my key  ",
                              accounts::AuthMethod::ssh_key};
  ASSERT_TRUE(accounts::apply_account(repo.root(), ssh));
  EXPECT_EQ(config_at(repo, "--local", "core.sshCommand"),
            R"(ssh -i "/keys/my key" -o IdentitiesOnly=yes)");
  EXPECT_EQ(config_at(repo, "--local", "--bool credential.useHttpPath"), "true");
  EXPECT_EQ(config_at(repo, "--local", "user.name"), "Grace Hopper");
  const Json read = account_json(repo);
  EXPECT_EQ(read["sshKeyPath"], "/keys/my key");
  EXPECT_EQ(read["method"], "sshKey");
  EXPECT_EQ(config_at(repo, "--global", "core.sshCommand"), std::nullopt);
}

TEST(Account, ApplyWritesOnlyWhatTheMethodNames) {
  {  // "none" with a full identity: the identity alone.
    Repo repo("apply-none", false);
    ASSERT_TRUE(accounts::apply_account(
        repo.root(), {"Ada", "ada@example.org", "bob", "/k", accounts::AuthMethod::none}));
    EXPECT_EQ(config_at(repo, "--local", "user.name"), "Ada");
    EXPECT_EQ(config_at(repo, "--local", "core.sshCommand"), std::nullopt);
    EXPECT_EQ(config_at(repo, "--local", "credential.useHttpPath"), std::nullopt);
  }
  {  // HTTPS settings on an SSH origin: the address stays.
    Repo repo("apply-ssh-origin", false);
    repo.git("remote add origin git@example.org:team/notes.git");
    ASSERT_TRUE(
        accounts::apply_account(repo.root(), {std::nullopt, std::nullopt, "bob", std::nullopt,
                                              accounts::AuthMethod::https_credential_helper}));
    EXPECT_EQ(config_at(repo, "--local", "--bool credential.useHttpPath"), "true");
    EXPECT_EQ(config_at(repo, "--local", "remote.origin.url"), "git@example.org:team/notes.git");
  }
  {  // Half an identity, a blank key path: nothing, and no error.
    Repo repo("apply-half", false);
    const std::string before = repository_config(repo);
    ASSERT_TRUE(accounts::apply_account(
        repo.root(), {"Ada", "  ", std::nullopt, "  ", accounts::AuthMethod::ssh_key}));
    EXPECT_EQ(repository_config(repo), before);
  }
}

TEST(Account, RefusedIdentitiesAndKeyPathsWriteNothing) {
  using accounts::AuthMethod;
  struct Case {
    std::string name, email, key;
    const char* message;
  };
  const char* missing = "Provide a name and email address for Git commits.";
  const char* breaks = "A Git name or email address cannot hold a line break or a NUL character.";
  const Case cases[] = {
      {"", "ada@example.org", "/k", missing},
      {"-Ada", "ada@example.org", "/k", missing},
      {"Ada", "-ada@example.org", "/k", missing},
      {"Ada\nLovelace", "ada@example.org", "/k", breaks},
      {"Ada", std::string("ada\0@example.org", 16), "/k", breaks},
  };
  for (const auto& c : cases) {
    Repo repo("identity-refused", false);
    const std::string before = repository_config(repo);
    auto configured = accounts::configure_identity(repo.root(), c.name, c.email);
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error(),
              GitError::of_kind(GitErrorKind::missing_commit_identity, c.message));
    if (!c.name.empty()) {  // an empty name leaves the identity out of an account
      auto applied =
          accounts::apply_account(repo.root(), {c.name, c.email, {}, c.key, AuthMethod::ssh_key});
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().message, c.message);
    }
    EXPECT_EQ(repository_config(repo), before) << c.name;
  }

  Repo repo("key-refused", false);
  const std::string before = repository_config(repo);
  auto applied = accounts::apply_account(
      repo.root(), {"Ada", "ada@example.org", {}, "/k\nProxyCommand=x", AuthMethod::ssh_key});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(),
            GitError::plain("An SSH key path cannot hold a line break or a NUL character."));
  EXPECT_EQ(repository_config(repo), before);
}

// The command written for a key runs through sh: printed in place of ssh, the
// path arrives whole and nothing in it is run.
TEST(Account, KeyPathsSurviveTheShellAndReadBack) {
  const auto marker = testing::fresh_folder("shell-marker") / "ran";
  const std::string paths[] = {
      "/keys/plain",
      "/keys/with space",
      "/keys/\"quoted\"",
      "/keys/$(touch " + marker.string() + ")",
      "/keys/`touch " + marker.string() + "`",
      "/keys/back\\slash and $HOME and -i inside",
      "/keys/'single'",
  };
  for (const auto& path : paths) {
    const auto command = accounts::ssh_command_for(path);
    ASSERT_TRUE(command) << path;
    EXPECT_EQ(accounts::key_path_in(*command), path);
    const std::string printing = "printf '%s\\n'" + command->substr(3);
    const auto shown = run_in(".", printing);
    EXPECT_EQ(shown.output, "-i\n" + path + "\n-o\nIdentitiesOnly=yes\n") << *command;

    Repo repo("key-round-trip");
    ASSERT_TRUE(
        accounts::apply_account(repo.root(), {{}, {}, {}, path, accounts::AuthMethod::ssh_key}));
    EXPECT_EQ(config_at(repo, "--local", "core.sshCommand"), *command);
    EXPECT_EQ(account_json(repo)["sshKeyPath"], path);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(accounts::ssh_command_for("/k\r"), std::nullopt);
}

TEST(Account, UserNamesNeverChangeOriginsHost) {
  const std::pair<const char*, std::optional<std::string>> rewrites[] = {
      {"https://old:pw@example.org/x.git", "https://bob@example.org/x.git"},
      {"https://example.org", "https://bob@example.org"},
      {"http://a@b@example.org:81/x", "http://bob@example.org:81/x"},
      {"ssh://git@example.org/x", std::nullopt},
      {"git@example.org:x.git", std::nullopt},
      {"htt://example.org/x", std::nullopt},
  };
  for (const auto& [address, rewritten] : rewrites)
    EXPECT_EQ(accounts::with_username(address, "bob"), rewritten) << address;

  Repo repo("user-host", false);
  repo.git("remote add origin https://example.org:8443/team/notes.git");
  const std::string user = "a@b/c#d:e f%";
  ASSERT_TRUE(accounts::apply_account(
      repo.root(), {{}, {}, user, {}, accounts::AuthMethod::https_credential_helper}));
  const auto origin = config_at(repo, "--local", "remote.origin.url");
  EXPECT_EQ(origin, "https://a%40b%2Fc%23d%3Ae%20f%25@example.org:8443/team/notes.git");
  // Read back as given, so applying what was read writes the same address.
  const Json read = account_json(repo);
  EXPECT_EQ(read["remoteUsername"], user);
  ASSERT_TRUE(accounts::apply_account(repo.root(), *accounts::Account::from_json(read)));
  EXPECT_EQ(config_at(repo, "--local", "remote.origin.url"), origin);

  // git parses the address: the host is untouched and the user decodes whole.
  const auto filled =
      run_in(repo.root(), "printf 'url=%s\\n\\n' " + shell_quoted(*origin) +
                              " | GIT_TERMINAL_PROMPT=0 git -c credential.helper= -c "
                              "credential.helper='!f() { echo password=p; }; f' credential fill");
  EXPECT_NE(filled.output.find("host=example.org:8443\n"), std::string::npos) << filled.output;
  EXPECT_NE(filled.output.find("username=" + user + "\n"), std::string::npos) << filled.output;
  auto account = accounts::credential_account(repo.root());
  ASSERT_TRUE(account);
  EXPECT_EQ(*account, "git:a%40b%2Fc%23d%3Ae%20f%25@example.org:8443");
}

// A stand-in helper at a path the shell would split or expand: git must run
// it whole from the global setting.
TEST(CredentialHelperSetting, GitRunsTheHelperFromItsAbsolutePath) {
  Repo repo("helper-setting");
  const auto folder = testing::fresh_folder("my tools $(touch ran) 'q' \"d\"");
  const auto helper = folder / "git-credential-tarnwick";
  testing::write_file(folder, "git-credential-tarnwick",
                      "#!/bin/sh\ncat >/dev/null\nprintf 'username=u\\npassword=from-helper\\n'\n");
  ::chmod(helper.c_str(), 0755);

  auto has = accounts::has_credential_helper(repo.root());
  ASSERT_TRUE(has);
  EXPECT_FALSE(*has);
  const auto value = accounts::credential_helper_setting(helper);
  ASSERT_TRUE(value);
  ASSERT_TRUE(accounts::enable_keychain_credential_helper(repo.root(), helper));
  EXPECT_EQ(config_at(repo, "--global", "credential.helper"), *value);
  EXPECT_EQ(config_at(repo, "--local", "credential.helper"), std::nullopt);
  has = accounts::has_credential_helper(repo.root());
  EXPECT_TRUE(has && *has);

  const auto filled = run_in(repo.root(),
                             "printf 'protocol=https\\nhost=example.org\\n\\n' | "
                             "GIT_TERMINAL_PROMPT=0 git credential fill");
  EXPECT_EQ(filled.status, 0) << filled.output;
  EXPECT_NE(filled.output.find("password=from-helper\n"), std::string::npos) << filled.output;
  EXPECT_FALSE(std::filesystem::exists(repo.root() / "ran"));
  repo.git("config --global --unset credential.helper");

  // No helper there, no repository, or a relative path: nothing is written.
  const std::string global_before = testing::read_file(global_config());
  auto missing = accounts::enable_keychain_credential_helper(repo.root(), folder / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Tarnwick's Git credential helper is not installed beside the application.");
  auto no_repository =
      accounts::enable_keychain_credential_helper(testing::fresh_folder("plain"), helper);
  ASSERT_FALSE(no_repository);
  EXPECT_EQ(no_repository.error().code, GitErrorKind::not_a_repository);
  EXPECT_FALSE(accounts::enable_keychain_credential_helper(repo.root(), "git-credential-tarnwick"));
  EXPECT_EQ(testing::read_file(global_config()), global_before);
  EXPECT_EQ(accounts::credential_helper_setting("/a\nb"), std::nullopt);
}

class AccountCommands : public testing::GitShellTest {};

TEST_F(AccountCommands, AnswerTheirRecords) {
  Repo repo("account-commands", false);
  const std::string vault = register_vault(repo.root());
  EXPECT_EQ(ok("git_commit_identity", {{"vault", vault}}),
            Json({{"name", nullptr}, {"email", nullptr}}));
  EXPECT_EQ(ok("git_has_commit_identity", {{"vault", vault}}), false);
  EXPECT_EQ(ok("git_credential_account", {{"vault", vault}}), nullptr);
  EXPECT_EQ(
      ok("git_account", {{"vault", vault}}).dump(),
      R"({"authorName":null,"authorEmail":null,"remoteUsername":null,"sshKeyPath":null,"method":"none"})");

  const Json status =
      ok("git_configure_identity", {{"vault", vault}, {"name", " Ada "}, {"email", "a@b.c"}});
  EXPECT_TRUE(status.contains("entries"));
  EXPECT_EQ(ok("git_has_commit_identity", {{"vault", vault}}), true);
  EXPECT_EQ(failure("git_configure_identity", {{"vault", vault}, {"name", "Ada"}, {"email", "-x"}}),
            Json({{"code", "missingCommitIdentity"},
                  {"message", "Provide a name and email address for Git commits."}}));

  repo.git("remote add origin https://bob:pw@example.org:8443/n.git");
  EXPECT_EQ(ok("git_credential_account", {{"vault", vault}}), "git:bob@example.org:8443");
  EXPECT_EQ(ok("git_credential_account_for_url", {{"url", "https://example.org/x"}}),
            "git:example.org");
  EXPECT_EQ(ok("git_credential_account_for_url", {{"url", "git@example.org:x.git"}}), nullptr);
  EXPECT_EQ(failure("git_account", {{"vault", "not-registered"}})["code"], nullptr);
  EXPECT_EQ(failure("git_has_credential_helper",
                    {{"vault", register_vault(testing::fresh_folder("no-repository"))}})["code"],
            "notARepository");
}

TEST_F(AccountCommands, ReadTheAccountInBothForms) {
  Repo repo("account-forms", false);
  const std::string vault = register_vault(repo.root());
  const auto apply = [&](Json account) {
    return shell_->invoke("git_apply_account", {{"vault", vault}, {"account", std::move(account)}});
  };
  const std::string prefix = "invalid args `account` for command `git_apply_account`: ";
  const std::pair<Json, std::string> refused[] = {
      {Json::array({nullptr, nullptr, nullptr, "sshKey"}),
       "invalid length 4, expected struct Account with 5 elements"},
      {Json::array({nullptr, nullptr, nullptr, nullptr, "none", 1}),
       "invalid length 6, expected fewer elements in array"},
      {Json({{"authorName", "Ada"}}), "missing field `method`"},
      {Json({{"method", "ssh"}}),
       "unknown variant `ssh`, expected one of `sshKey`, `httpsCredentialHelper`, `none`"},
      {Json({{"method", Json::object()}}), "invalid value: map, expected map with a single key"},
      {Json({{"method", {{"sshKey", nullptr}, {"none", nullptr}}}}),
       "invalid value: map, expected map with a single key"},
      {Json({{"method", {{"sshKey", 1}}}}), "invalid type: integer `1`, expected unit variant"},
      {Json({{"method", 3}}), "invalid type: integer `3`, expected enum AuthMethod"},
      {Json({{"authorName", 5}, {"method", "none"}}),
       "invalid type: integer `5`, expected a string"},
      {Json("sshKey"), "invalid type: string \"sshKey\", expected struct Account"},
  };
  for (const auto& [account, reason] : refused) {
    const auto reply = apply(account);
    EXPECT_FALSE(reply.ok) << account.dump();
    EXPECT_EQ(reply.value, prefix + reason) << account.dump();
  }

  const Json accepted[] = {
      Json({{"sshKeyPath", "/k"}, {"method", {{"sshKey", nullptr}}}, {"extra", 1}}),
      Json::array({"Ada", "a@b.c", nullptr, "/k", "sshKey"}),
  };
  for (const auto& account : accepted) {
    const auto reply = apply(account);
    EXPECT_TRUE(reply.ok) << account.dump() << ": " << json::dump(reply.value);
    EXPECT_EQ(ok("git_account", {{"vault", vault}})["sshKeyPath"], "/k");
  }
  EXPECT_EQ(ok("git_commit_identity", {{"vault", vault}}),
            Json({{"name", "Ada"}, {"email", "a@b.c"}}));
}

// The command makes the helper beside the running program (the test links
// one there) the global helper, and refuses a vault without a repository.
TEST_F(AccountCommands, EnableTheHelperBesideTheProgram) {
  Repo repo("helper-command");
  const std::string vault = register_vault(repo.root());
  const std::string plain = register_vault(testing::fresh_folder("helper-plain"));
  EXPECT_EQ(failure("git_enable_keychain_credential_helper", {{"vault", plain}})["code"],
            "notARepository");
  EXPECT_EQ(config_at(repo, "--global", "credential.helper"), std::nullopt);

  EXPECT_EQ(ok("git_enable_keychain_credential_helper", {{"vault", vault}}), nullptr);
  EXPECT_EQ(config_at(repo, "--global", "credential.helper"),
            accounts::credential_helper_setting(accounts::installed_credential_helper()));
  EXPECT_EQ(ok("git_has_credential_helper", {{"vault", vault}}), true);
  repo.git("config --global --unset credential.helper");
}

}  // namespace
}  // namespace tarnwick::git
