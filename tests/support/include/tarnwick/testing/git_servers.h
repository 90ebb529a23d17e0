// Real Git servers on 127.0.0.1 for the remote tests, each a child process
// started by the test suite, awaited until it accepts connections and
// stopped by its pid: `git daemon`, smart HTTP through `git http-backend`
// (optionally behind Basic auth, or answering every request with a
// redirect), sshd with a host key of its own, and an ssh-agent.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/json/json.h"
#include "tarnwick/testing/server_process.h"

namespace tarnwick::testing {

// A port nobody listens on right now.
int free_port();
// Waits until 127.0.0.1:port accepts a connection (at most ~10 s).
bool await_port(int port);

// `git daemon` serving every repository below `base` for fetch and push.
class GitDaemon {
 public:
  static std::expected<GitDaemon, std::string> start(const std::filesystem::path& base);
  // "git://127.0.0.1:{port}/{relative}"
  std::string url(const std::string& relative) const;
  int port() const { return port_; }

 private:
  ServerProcess process_;
  int port_ = 0;
};

// Smart HTTP over `git http-backend` for the repositories below `root`.
class GitHttpServer {
 public:
  struct Options {
    std::optional<std::string> user;  // with a token: Basic auth required
    std::optional<std::string> token;
    std::optional<int> redirect_to;  // answer every request 302 to that port
  };
  static std::expected<GitHttpServer, std::string> start(const std::filesystem::path& root,
                                                         Options options);
  // "http://127.0.0.1:{port}/{relative}"
  std::string url(const std::string& relative) const;
  int port() const { return port_; }
  // The user names of the Authorization headers received (null: none).
  json::Json seen();
  // Runs the shell command in the root just before the next receive-pack
  // request goes to git.
  void before_receive(const std::string& command);

 private:
  ServerProcess process_;
  int port_ = 0;
};

// sshd on 127.0.0.1 letting `authorized_key` (a public key line) in as the
// user running the tests; its host key is written to HOME's known_hosts
// only when asked.
class SshServer {
 public:
  static std::expected<SshServer, std::string> start(const std::filesystem::path& folder,
                                                     const std::string& authorized_key);
  int port() const { return port_; }
  // "[127.0.0.1]:{port} {host key}" for a known_hosts file.
  std::string known_hosts_line() const { return known_hosts_line_; }
  // "ssh://{user}@127.0.0.1:{port}{absolute path}"
  std::string url(const std::filesystem::path& repository) const;

 private:
  ServerProcess process_;
  int port_ = 0;
  std::string known_hosts_line_;
};

// ssh-agent on a socket in `folder`, holding the given private keys.
class SshAgent {
 public:
  static std::expected<SshAgent, std::string> start(const std::filesystem::path& folder,
                                                    const std::vector<std::filesystem::path>& keys);
  const std::filesystem::path& socket() const { return socket_; }

 private:
  ServerProcess process_;
  std::filesystem::path socket_;
};

// Makes an ed25519 key pair without passphrase at `path` (and path.pub);
// answers the public key line.
std::expected<std::string, std::string> make_ssh_key(const std::filesystem::path& path);

}  // namespace tarnwick::testing
