// SSH keys against OpenSSH itself: ssh-keygen reads the pairs we write, sshd
// lets libgit2 and the git command line in with them (through the
// core.sshCommand we write, whatever the key's name holds), and the files
// are created new with the private one private; the listing's filters and
// order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "git_fixture.h"
#include "remote_servers.h"
#include "shell_fixture.h"
#include "tarnwick/git/accounts.h"
#include "tarnwick/git/ssh_keys.h"
#include "tarnwick/git/transfers.h"

namespace tarnwick::git {
namespace {

namespace stdfs = std::filesystem;
using json::Json;
using testing::Repo;
using testing::run_in;

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

unsigned mode_of(const stdfs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Points HOME at a folder of the test's own while it lives.
class HomeAt {
 public:
  explicit HomeAt(const stdfs::path& folder) : old_(std::getenv("HOME")) {
    ::setenv("HOME", folder.c_str(), 1);
  }
  ~HomeAt() { ::setenv("HOME", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(GenerateSshKey, WritesAPairOpenSshReads) {
  const auto home = testing::fresh_folder("keygen-home");
  const HomeAt at(home);
  for (const std::string comment : {"ada@laptop with spaces", ""}) {
    const std::string name = comment.empty() ? "bare" : "  team/laptop\\key ";
    auto key = accounts::generate_ssh_key(name, comment);
    ASSERT_TRUE(key) << key.error().message;
    const std::string file = comment.empty() ? "bare" : "team-laptop-key";
    EXPECT_EQ(key->private_key_path, (home / ".ssh" / file).string());
    EXPECT_EQ(key->public_key_path, (home / ".ssh" / (file + ".pub")).string());
    EXPECT_EQ(key->comment, comment);
    EXPECT_EQ(testing::read_file(key->public_key_path), key->public_key + "\n");
    EXPECT_TRUE(key->public_key.starts_with("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI"));
    EXPECT_EQ(key->public_key.ends_with(" " + comment), !comment.empty()) << key->public_key;
    EXPECT_EQ(mode_of(key->private_key_path), 0600u);

    // ssh-keygen derives the public line from our private file, and reads
    // both files to the same fingerprint.
    const auto derived = run_in(home, "ssh-keygen -y -f " + shell_quoted(key->private_key_path));
    EXPECT_EQ(derived.status, 0) << derived.output;
    EXPECT_EQ(derived.output, key->public_key + "\n");
    const auto of_public = run_in(home, "ssh-keygen -l -f " + shell_quoted(key->public_key_path));
    const auto of_private = run_in(home, "ssh-keygen -l -f " + shell_quoted(key->private_key_path));
    EXPECT_EQ(of_public.status, 0) << of_public.output;
    EXPECT_TRUE(of_public.output.starts_with("256 SHA256:")) << of_public.output;
    EXPECT_TRUE(of_public.output.ends_with(" (ED25519)\n")) << of_public.output;
    EXPECT_EQ(of_public.output.substr(0, 55), of_private.output.substr(0, 55));

    // The private file: LF lines of at most 70 Base64 characters.
    std::ifstream in(key->private_key_path);
    std::string line, lines;
    std::getline(in, line);
    EXPECT_EQ(line, "-----BEGIN OPENSSH PRIVATE KEY-----");
    while (std::getline(in, line) && !line.starts_with("-----")) {
      EXPECT_LE(line.size(), 70u);
      EXPECT_EQ(line.find('\r'), std::string::npos);
      lines += line;
    }
    EXPECT_EQ(line, "-----END OPENSSH PRIVATE KEY-----");
    EXPECT_TRUE(lines.starts_with("b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ"));
  }
}

TEST(GenerateSshKey, RefusesAndOverwritesNothing) {
  const auto home = testing::fresh_folder("keygen-refusals");
  const HomeAt at(home);
  const auto folder = home / ".ssh";
  stdfs::create_directories(folder);
  testing::write_file(folder, "taken", "old private");
  testing::write_file(folder, "orphan.pub", "old public");
  const auto outside = testing::fresh_folder("outside") / "target";
  testing::write_file(outside.parent_path(), "target", "not to be touched");
  stdfs::create_symlink(outside, folder / "linked");
  stdfs::create_symlink(folder / "missing-target", folder / "dangling.pub");

  struct Case {
    std::string name, comment, message;
  };
  const Case cases[] = {
      {"   ", "c", "Provide a name for the key."},
      {" .hidden", "c", "Provide a name for the key."},
      {"two\nlines", "c", "A key name cannot hold a line break or a NUL character."},
      {"taken", "c", "A key named \u2018taken\u2019 already exists."},
      {"orphan", "c", "A key named \u2018orphan\u2019 already exists."},
      {"linked", "c", "A key named \u2018linked\u2019 already exists."},
      {"dangling", "c", "A key named \u2018dangling\u2019 already exists."},
      {"fresh", "first line\nsecond line",
       "Could not write the SSH key: a comment cannot hold a line break or a NUL character"},
  };
  const std::string before = testing::snapshot(folder);
  for (const auto& c : cases) {
    auto key = accounts::generate_ssh_key(c.name, c.comment);
    ASSERT_FALSE(key) << c.name;
    EXPECT_EQ(key.error(), GitError::plain(c.message)) << c.name;
  }
  EXPECT_EQ(testing::snapshot(folder), before);
  EXPECT_EQ(testing::read_file(outside), "not to be touched");
  EXPECT_FALSE(stdfs::exists(folder / "missing-target"));

  // A leading "/" becomes "-" and is a name like any other.
  auto slashed = accounts::generate_ssh_key("/lead", "c");
  ASSERT_TRUE(slashed) << slashed.error().message;
  EXPECT_EQ(slashed->private_key_path, (folder / "-lead").string());
}

TEST(GenerateSshKey, NeedsAHome) {
  const std::string home = std::getenv("HOME");
  const auto profile = testing::fresh_folder("profile");
  ::unsetenv("HOME");
  auto without = accounts::generate_ssh_key("k", "c");
  ::setenv("USERPROFILE", profile.c_str(), 1);
  auto with_profile = accounts::generate_ssh_key("k", "c");
  const auto listed = accounts::available_ssh_keys();
  ::unsetenv("USERPROFILE");
  ::setenv("HOME", home.c_str(), 1);

  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), GitError::plain("There is no home directory to keep keys in."));
  ASSERT_TRUE(with_profile) << with_profile.error().message;
  EXPECT_EQ(with_profile->private_key_path, (profile / ".ssh" / "k").string());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], *with_profile);
}

TEST(AvailableSshKeys, PairsOnlyInCaseInsensitiveOrder) {
  const auto home = testing::fresh_folder("listing");
  const HomeAt at(home);
  EXPECT_TRUE(accounts::available_ssh_keys().empty()) << "no .ssh folder";
  const auto folder = home / ".ssh";
  const auto pair = [&](const std::string& name, const std::string& line) {
    testing::write_file(folder, name, "private");
    testing::write_file(folder, name + ".pub", line);
  };
  pair("Zeta", "ssh-ed25519 AAAAz zeta@host\n");
  pair("alpha", "  ssh-ed25519 AAAAa a comment  with spaces \n");
  pair("nocomment", "ssh-ed25519 AAAAn");
  pair("bad", "ssh-ed25519 \xff\xfe bad\n");
  testing::write_file(folder, "Beta.pub", "ssh-ed25519 AAAAb beta\n");
  testing::write_file(folder, "gamma", "private without public");
  testing::write_file(folder, ".pub", "ssh-ed25519 AAAAd dot\n");
  testing::write_file(folder, "known_hosts", "x\n");

  const auto keys = accounts::available_ssh_keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], (accounts::SshKey{(folder / "alpha").string(), (folder / "alpha.pub").string(),
                                       "a comment  with spaces",
                                       "ssh-ed25519 AAAAa a comment  with spaces"}));
  EXPECT_EQ(keys[1].private_key_path, (folder / "nocomment").string());
  EXPECT_EQ(keys[1].comment, "");
  EXPECT_EQ(keys[2].private_key_path, (folder / "Zeta").string());
  EXPECT_EQ(keys[2].comment, "zeta@host");
}

// One key, named with everything a shell would act on, lets both libgit2 and
// the git command line into sshd; nothing in its name is run.
TEST(SshKeyLogin, TheGeneratedKeyOpensTheServer) {
  auto& servers = testing::RemoteServers::get();
  auto key = accounts::generate_ssh_key("id \"q\" $(touch ran) `touch ran2` \\", "login test");
  ASSERT_TRUE(key) << key.error().message;
  auto sshd =
      tarnwick::testing::SshServer::start(testing::fresh_folder("own-sshd"), key->public_key);
  ASSERT_TRUE(sshd) << sshd.error();
  servers.know_host(true);
  std::ofstream(stdfs::path(std::getenv("HOME")) / ".ssh" / "known_hosts", std::ios::app)
      << sshd->known_hosts_line() << "\n";

  Repo upstream("login-upstream");
  const std::string bare = testing::seeded_bare(upstream, "login");
  Repo vault("login-vault");
  vault.git("remote add origin " + shell_quoted(sshd->url(servers.bare_path(bare))));
  ASSERT_TRUE(accounts::apply_account(
      vault.root(), {{}, {}, {}, key->private_key_path, accounts::AuthMethod::ssh_key}));
  const std::string agent = std::getenv("SSH_AUTH_SOCK") ? std::getenv("SSH_AUTH_SOCK") : "";
  ::unsetenv("SSH_AUTH_SOCK");

  auto fetched = remotes::fetch(vault.root(), std::nullopt);
  EXPECT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(vault.git("rev-parse origin/main"), upstream.git("rev-parse main"));

  // The command line runs the configured command through sh; the options
  // after it only keep ssh to this test's own files.
  const std::string command = vault.git("config core.sshCommand");
  const std::string ssh = command.substr(0, command.size() - 1) +
                          " -F /dev/null -o BatchMode=yes -o UserKnownHostsFile=" +
                          (stdfs::path(std::getenv("HOME")) / ".ssh" / "known_hosts").string();
  vault.git("update-ref -d refs/remotes/origin/main");
  const auto cli = vault.try_git("-c core.sshCommand=" + shell_quoted(ssh) + " fetch -q origin");
  EXPECT_EQ(cli.status, 0) << cli.output;
  EXPECT_EQ(vault.git("rev-parse origin/main"), upstream.git("rev-parse main"));
  EXPECT_FALSE(stdfs::exists(vault.root() / "ran"));
  EXPECT_FALSE(stdfs::exists(vault.root() / "ran2"));
  if (!agent.empty())
    ::setenv("SSH_AUTH_SOCK", agent.c_str(), 1);
}

class SshKeyCommands : public testing::GitShellTest {};

TEST_F(SshKeyCommands, GenerateThenList) {
  const auto home = testing::fresh_folder("command-keys");
  const HomeAt at(home);
  EXPECT_EQ(ok("git_available_ssh_keys", Json::object()), Json::array());
  const Json made = ok("git_generate_ssh_key", {{"name", "work"}, {"comment", "me@work"}});
  EXPECT_EQ(made["privateKeyPath"], (home / ".ssh" / "work").string());
  EXPECT_EQ(ok("git_available_ssh_keys", Json::object()), Json::array({made}));
  EXPECT_EQ(failure("git_generate_ssh_key", {{"name", "work"}, {"comment", "again"}}),
            Json({{"code", nullptr}, {"message", "A key named \u2018work\u2019 already exists."}}));
  EXPECT_EQ(
      failure("git_generate_ssh_key", {{"name", "x"}}),
      "invalid args `comment` for command `git_generate_ssh_key`: command git_generate_ssh_key "
      "missing required key comment");
}

}  // namespace
}  // namespace tarnwick::git
