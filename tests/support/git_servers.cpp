// The Git servers of the remote tests as child processes.
#include "tarnwick/testing/git_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarnwick::testing {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string first_two_fields(const std::string& line) {
  std::istringstream in(line);
  std::string kind, key;
  in >> kind >> key;
  return kind + " " + key;
}

std::string user_name() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr ? entry->pw_name : "root";
}

}  // namespace

ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_child_(std::exchange(other.to_child_, -1)),
      from_child_(std::exchange(other.from_child_, nullptr)) {}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    to_child_ = std::exchange(other.to_child_, -1);
    from_child_ = std::exchange(other.from_child_, nullptr);
  }
  return *this;
}

ServerProcess::~ServerProcess() {
  stop();
}

std::expected<ServerProcess, std::string> ServerProcess::spawn(const std::vector<std::string>& argv,
                                                               bool piped) {
  int input[2] = {-1, -1}, output[2] = {-1, -1};
  if (piped && (::pipe(input) != 0 || ::pipe(output) != 0))
    return std::unexpected("pipe failed");
  ServerProcess process;
  process.pid_ = ::fork();
  if (process.pid_ < 0)
    return std::unexpected("fork failed");
  if (process.pid_ == 0) {
    // A server never outlives the test program, even one that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!piped) {
      // Nor does it hold the program's output open.
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::close(null);
    }
    if (piped) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::close(input[0]);
      ::close(input[1]);
      ::close(output[0]);
      ::close(output[1]);
    }
    std::vector<char*> args;
    for (const auto& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (piped) {
    ::close(input[0]);
    ::close(output[1]);
    process.to_child_ = input[1];
    process.from_child_ = ::fdopen(output[0], "r");
  }
  return process;
}

bool ServerProcess::running() const {
  return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

void ServerProcess::stop() {
  if (to_child_ >= 0)
    ::close(std::exchange(to_child_, -1));
  if (from_child_ != nullptr)
    std::fclose(std::exchange(from_child_, nullptr));
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::string ServerProcess::read_line() {
  std::string line;
  char buffer[4096];
  while (from_child_ != nullptr && std::fgets(buffer, sizeof buffer, from_child_)) {
    line += buffer;
    if (line.ends_with('\n'))
      break;
  }
  return line;
}

std::string ServerProcess::exchange(const std::string& line) {
  const std::string sent = line + "\n";
  if (::write(to_child_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
    return {};
  return read_line();
}

int free_port() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(socket);
  return port;
}

bool await_port(int port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    if (connected)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::expected<GitDaemon, std::string> GitDaemon::start(const std::filesystem::path& base) {
  // Another program may take the free port before the daemon binds it: the
  // daemon then ends at once, and another port is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    GitDaemon daemon;
    daemon.port_ = free_port();
    auto process = ServerProcess::spawn({"git", "daemon", "--listen=127.0.0.1",
                                         "--port=" + std::to_string(daemon.port_),
                                         "--base-path=" + base.string(), "--export-all",
                                         "--enable=receive-pack", "--reuseaddr", base.string()});
    if (!process)
      return std::unexpected(process.error());
    daemon.process_ = std::move(*process);
    if (await_port(daemon.port_) && daemon.process_.running())
      return daemon;
  }
  return std::unexpected("git daemon did not start");
}

std::string GitDaemon::url(const std::string& relative) const {
  return "git://127.0.0.1:" + std::to_string(port_) + "/" + relative;
}

std::expected<GitHttpServer, std::string> GitHttpServer::start(const std::filesystem::path& root,
                                                               Options options) {
  std::vector<std::string> argv = {"python3", TARNWICK_GIT_HTTP_SERVER, root.string()};
  if (options.user && options.token) {
    argv.insert(argv.end(), {"--user", *options.user, "--token", *options.token});
  }
  if (options.redirect_to)
    argv.insert(argv.end(), {"--redirect", std::to_string(*options.redirect_to)});
  auto process = ServerProcess::spawn(argv, true);
  if (!process)
    return std::unexpected(process.error());
  GitHttpServer server;
  server.process_ = std::move(*process);
  server.port_ = std::atoi(server.process_.read_line().c_str());
  if (server.port_ <= 0 || !await_port(server.port_))
    return std::unexpected("the Git HTTP server did not start");
  return server;
}

std::string GitHttpServer::url(const std::string& relative) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + relative;
}

json::Json GitHttpServer::seen() {
  auto answer = json::parse_strict(process_.exchange(R"({"seen": true})"));
  return answer ? (*answer)["seen"] : json::Json(nullptr);
}

void GitHttpServer::before_receive(const std::string& command) {
  json::Json line = json::Json::object();
  line["before_receive"] = command;
  process_.exchange(json::dump(line));
}

std::expected<SshServer, std::string> SshServer::start(const std::filesystem::path& folder,
                                                       const std::string& authorized_key) {
  std::filesystem::create_directories(folder);
  const auto host_key = folder / "host_key";
  if (!std::filesystem::exists(host_key) &&
      std::system(("ssh-keygen -q -t ed25519 -N '' -f " + quoted(host_key.string())).c_str()) != 0)
    return std::unexpected("ssh-keygen failed");
  std::ofstream(folder / "authorized_keys") << authorized_key << "\n";
  // sshd run by root wants its privilege-separation folder.
  if (::getuid() == 0)
    std::filesystem::create_directories("/run/sshd");

  for (int attempt = 0; attempt < 5; ++attempt) {
    SshServer server;
    server.port_ = free_port();
    const auto config = folder / "sshd_config";
    std::ofstream(config) << "ListenAddress 127.0.0.1\n"
                          << "Port " << server.port_ << "\n"
                          << "HostKey " << host_key.string() << "\n"
                          << "AuthorizedKeysFile " << (folder / "authorized_keys").string() << "\n"
                          << "PidFile none\n"
                          << "UsePAM no\n"
                          << "StrictModes no\n"
                          << "PasswordAuthentication no\n"
                          << "KbdInteractiveAuthentication no\n"
                          << "PermitRootLogin prohibit-password\n"
                          << "LogLevel ERROR\n";
    auto process = ServerProcess::spawn({"/usr/sbin/sshd", "-D", "-e", "-f", config.string()});
    if (!process)
      return std::unexpected(process.error());
    server.process_ = std::move(*process);
    if (await_port(server.port_) && server.process_.running()) {
      server.known_hosts_line_ = "[127.0.0.1]:" + std::to_string(server.port_) + " " +
                                 first_two_fields(read_text(host_key.string() + ".pub"));
      return server;
    }
  }
  return std::unexpected("sshd did not start");
}

std::string SshServer::url(const std::filesystem::path& repository) const {
  return "ssh://" + user_name() + "@127.0.0.1:" + std::to_string(port_) + repository.string();
}

std::expected<SshAgent, std::string> SshAgent::start(
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& keys) {
  std::filesystem::create_directories(folder);
  SshAgent agent;
  agent.socket_ = folder / "agent.sock";
  std::filesystem::remove(agent.socket_);
  auto process = ServerProcess::spawn({"ssh-agent", "-D", "-a", agent.socket_.string()});
  if (!process)
    return std::unexpected(process.error());
  agent.process_ = std::move(*process);
  for (int attempt = 0; attempt < 200 && !std::filesystem::exists(agent.socket_); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!std::filesystem::exists(agent.socket_))
    return std::unexpected("ssh-agent did not start");
  for (const auto& key : keys) {
    const std::string command = "SSH_AUTH_SOCK=" + quoted(agent.socket_.string()) + " ssh-add -q " +
                                quoted(key.string()) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      return std::unexpected("ssh-add failed");
  }
  return agent;
}

std::expected<std::string, std::string> make_ssh_key(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  const std::string command =
      "ssh-keygen -q -t ed25519 -N '' -C tarnwick-test -f " + quoted(path.string());
  if (std::system(command.c_str()) != 0)
    return std::unexpected("ssh-keygen failed");
  std::string line = read_text(path.string() + ".pub");
  while (line.ends_with('\n'))
    line.pop_back();
  return line;
}

}  // namespace tarnwick::testing
