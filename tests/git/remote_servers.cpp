// The servers of the remote tests.
#include "remote_servers.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "tarnwick/key_store/key_store.h"

namespace tarnwick::git::testing {

std::string_view transport_name(Transport transport) {
  switch (transport) {
    case Transport::path:
      return "path";
    case Transport::file_url:
      return "fileUrl";
    case Transport::daemon:
      return "daemon";
    case Transport::http:
      return "http";
    case Transport::ssh:
      return "ssh";
  }
  return "";
}

namespace {

// Stops the servers when the test program ends.
class ServersEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { RemoteServers::stop(); }
};
const auto* const kServersEnvironment = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

RemoteServers* running = nullptr;

}  // namespace

void RemoteServers::stop() {
  delete running;
  running = nullptr;
}

RemoteServers& RemoteServers::get() {
  if (running == nullptr) {
    auto* made = new RemoteServers();
    made->base_ = fresh_folder("served");
    const auto keys = fresh_folder("keys");
    made->client_key_ = keys / "id_vault";
    auto public_key = tarnwick::testing::make_ssh_key(made->client_key_);
    EXPECT_TRUE(public_key) << public_key.error();

    auto daemon = tarnwick::testing::GitDaemon::start(made->base_);
    EXPECT_TRUE(daemon) << daemon.error();
    if (daemon)
      made->daemon_ = std::make_unique<tarnwick::testing::GitDaemon>(std::move(*daemon));
    auto http = tarnwick::testing::GitHttpServer::start(made->base_, {kHttpUser, kHttpToken, {}});
    EXPECT_TRUE(http) << http.error();
    if (http)
      made->http_ = std::make_unique<tarnwick::testing::GitHttpServer>(std::move(*http));
    auto ssh = tarnwick::testing::SshServer::start(fresh_folder("sshd"), *public_key);
    EXPECT_TRUE(ssh) << ssh.error();
    if (ssh)
      made->ssh_ = std::make_unique<tarnwick::testing::SshServer>(std::move(*ssh));
    auto agent = tarnwick::testing::SshAgent::start(fresh_folder("agent"), {made->client_key_});
    EXPECT_TRUE(agent) << agent.error();
    if (agent)
      made->agent_ = std::make_unique<tarnwick::testing::SshAgent>(std::move(*agent));

    made->store_ = std::make_shared<key_store::MemoryCredentialStore>();
    key_store::use_store(made->store_);
    made->know_host(true);
    if (made->agent_)
      setenv("SSH_AUTH_SOCK", made->agent_->socket().c_str(), 1);
    running = made;
  }
  return *running;
}

std::string RemoteServers::bare(std::string_view name) const {
  static int counter = 0;
  const std::string folder = std::string(name) + "-" + std::to_string(++counter) + ".git";
  EXPECT_EQ(run_in(base_, "git init -q --bare -b main " + folder).status, 0);
  return folder;
}

std::string RemoteServers::url(Transport transport, const std::string& name) const {
  switch (transport) {
    case Transport::path:
      return (base_ / name).string();
    case Transport::file_url:
      return "file://" + (base_ / name).string();
    case Transport::daemon:
      return daemon_ ? daemon_->url(name) : std::string();
    case Transport::http:
      return http_ ? "http://" + std::string(kHttpUser) +
                         "@127.0.0.1:" + std::to_string(http_->port()) + "/" + name
                   : std::string();
    case Transport::ssh:
      return ssh_ ? ssh_->url(base_ / name) : std::string();
  }
  return {};
}

void RemoteServers::store_token(const std::string& account, const std::string& token) {
  ASSERT_TRUE(store_->write_password(key_store::kService, account, token));
  key_store::forget_secret(account);
}

void RemoteServers::know_host(bool known) const {
  const auto folder = std::filesystem::path(std::getenv("HOME")) / ".ssh";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "known_hosts", std::ios::trunc)
      << (known && ssh_ ? ssh_->known_hosts_line() + "\n" : std::string());
}

std::string RemoteServers::ssh_command() const {
  return "ssh -i \"" + client_key_.string() + "\" -o IdentitiesOnly=yes";
}

std::string seeded_bare(const Repo& upstream, std::string_view name) {
  auto& servers = RemoteServers::get();
  const std::string bare = servers.bare(name);
  if (upstream.try_git("rev-parse -q --verify HEAD").status != 0) {
    upstream.write("note.md", "first\n");
    upstream.commit("first");
  }
  upstream.git("push -q " + servers.bare_path(bare).string() + " main");
  return bare;
}

std::string ls_remote(const std::filesystem::path& bare, const std::string& pattern) {
  auto listed = run_in(bare, "git ls-remote " + pattern + " .");
  EXPECT_EQ(listed.status, 0) << listed.output;
  return listed.output;
}

}  // namespace tarnwick::git::testing
