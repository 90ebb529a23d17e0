// The servers of the remote tests, started once per test program: bare
// repositories below one folder, served by git daemon, by smart HTTP behind
// Basic auth and by sshd, with the vault's SSH key in an ssh-agent and the
// server's host key in HOME's known_hosts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "git_fixture.h"
#include "tarnwick/key_store/memory_store.h"
#include "tarnwick/testing/git_servers.h"

namespace tarnwick::git::testing {

enum class Transport { path, file_url, daemon, http, ssh };
std::string_view transport_name(Transport transport);

inline constexpr const char* kHttpUser = "ada";
inline constexpr const char* kHttpToken = "tok-3a9f";

class RemoteServers {
 public:
  // Starts every server on first use; a failure fails the calling test.
  static RemoteServers& get();
  // Stops every server (the test program's end).
  static void stop();

  // The folder of the served bare repositories.
  const std::filesystem::path& base() const { return base_; }
  // A new bare repository below base() on branch "main"; its folder name.
  std::string bare(std::string_view name) const;
  // The address of a served repository over the transport (over HTTP with
  // the user the server wants).
  std::string url(Transport transport, const std::string& name) const;
  std::filesystem::path bare_path(const std::string& name) const { return base_ / name; }

  tarnwick::testing::GitHttpServer& http() { return *http_; }
  tarnwick::testing::SshServer& ssh() { return *ssh_; }
  const std::filesystem::path& client_key() const { return client_key_; }
  const std::filesystem::path& agent_socket() const { return agent_->socket(); }
  // The key store the credential callback reads, held in memory.
  key_store::MemoryCredentialStore& store() { return *store_; }
  // Stores the token under the account and forgets what the cache knew.
  void store_token(const std::string& account, const std::string& token);
  // Writes HOME's known_hosts with or without the sshd's host key.
  void know_host(bool known) const;
  // core.sshCommand naming the client key, as the application writes it.
  std::string ssh_command() const;

 private:
  RemoteServers() = default;
  std::filesystem::path base_;
  std::filesystem::path client_key_;
  std::unique_ptr<tarnwick::testing::GitDaemon> daemon_;
  std::unique_ptr<tarnwick::testing::GitHttpServer> http_;
  std::unique_ptr<tarnwick::testing::SshServer> ssh_;
  std::unique_ptr<tarnwick::testing::SshAgent> agent_;
  std::shared_ptr<key_store::MemoryCredentialStore> store_;
};

// A working repository with one commit on "main" pushed to a new served bare
// repository; answers the bare repository's name.
std::string seeded_bare(const Repo& upstream, std::string_view name);

// What the remote has: the lines of `git ls-remote` on the bare repository
// itself ("{id}\t{ref}").
std::string ls_remote(const std::filesystem::path& bare, const std::string& options = "");

}  // namespace tarnwick::git::testing
