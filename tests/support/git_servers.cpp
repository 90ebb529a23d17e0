// The Git servers of the remote tests as child processes.
#include "tarnwick/testing/git_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace tarnwick::testing {
namespace {

// Wraps text as one shell word for std::system. Nothing is special between single quotes except
// the quote itself, which is written by closing the string, adding an escaped quote and opening it
// again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Drops the comment at the end of a public key line: "ssh-ed25519 KEY me@host" becomes
// "ssh-ed25519 KEY", the form a known_hosts entry needs after the host.
std::string first_two_fields(const std::string& line) {
  std::istringstream in(line);
  std::string kind, key;
  in >> kind >> key;
  return kind + " " + key;
}

// Asks the user database instead of the environment, which may lack USER or hold another name; a
// uid without an entry falls back to root.
std::string user_name() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr ? entry->pw_name : "root";
}

// The socket inodes listening on 127.0.0.1:port, from the kernel's table.
std::set<std::string> listening_inodes(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::set<std::string> inodes;
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // Ten reads reach the inode because the two queue sizes are joined by a colon into one field,
    // and so are the timer's two values.
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    // State 0A is LISTEN; accepted connections share the local address and port but have other
    // states. The inode is stored the way a /proc fd link spells it, as "socket:[51234]", so
    // owns_listener can compare the strings directly.
    if (address == local && state == "0A")
      inodes.insert("socket:[" + inode + "]");
  }
  return inodes;
}

// A process's "stat" line; empty when the process has gone, which it may do
// between the open and the read (the read then fails with ESRCH, which a
// stream reports by throwing).
std::string process_stat(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  // The caller needs just the command and the two fields after it, which stand near the start, so
  // a line cut off at this size does no harm.
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// `root` and every process below it.
std::set<pid_t> process_tree(pid_t root) {
  std::set<pid_t> tree{root};
  // Passes over /proc repeat until one adds nothing, because a child may be listed before its
  // parent. With root 100, its child 200 and grandchild 50, the first pass may meet 50 too early
  // and add just 200; the second adds 50 and the third ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    std::error_code error;
    for (std::filesystem::directory_iterator entries("/proc", error), end; !error && entries != end;
         entries.increment(error)) {
      const std::string name = entries->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const std::string text = process_stat(entries->path());
      // pid (command) state ppid …; the command may hold blanks and parentheses.
      const auto close = text.rfind(')');
      // Also skips a process that has gone, whose text is empty.
      if (close == std::string::npos)
        continue;
      // Cutting at the last parenthesis keeps the command out of the parse: "42 (a) b) S 7" leaves
      // " S 7", so the parent is 7.
      std::istringstream rest(text.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      const pid_t pid = std::stoi(name);
      // The insert reports false for a pid already in the tree. Without that test a known child
      // would set grew on every pass and the loop would not end.
      if (tree.contains(parent) && tree.insert(pid).second)
        grew = true;
    }
  }
  return tree;
}

// Joins two views of the kernel: the TCP table tells which socket inodes listen on the port, and
// the fd links of the process tree tell who holds them. With no listener yet it returns before the
// costly walk through /proc.
bool owns_listener(pid_t root, int port) {
  const auto inodes = listening_inodes(port);
  if (inodes.empty())
    return false;
  for (const pid_t pid : process_tree(root)) {
    std::error_code error;
    // A process that has ended, or whose fd folder may not be read, sets error and is passed over
    // instead of throwing.
    for (std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error),
         end;
         !error && fds != end; fds.increment(error)) {
      std::error_code unreadable;
      // A descriptor closed in the meantime gives an empty path, which matches no entry, as they
      // start with "socket:[".
      if (inodes.contains(std::filesystem::read_symlink(fds->path(), unreadable).string()))
        return true;
    }
  }
  return false;
}

// Waits until `process` or a process below it listens on 127.0.0.1:port;
// false at once when the process ends, as when another program took the
// port first.
bool await_listener(const ServerProcess& process, int port) {
  // At most 400 pauses of 50 ms, about 20 s plus the time of the scans.
  for (int attempt = 0; attempt < 400 && process.running(); ++attempt) {
    if (owns_listener(process.pid(), port))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// Binds to port 0, left by the zeroed address, so that the kernel picks a free port, and reads the
// choice back with getsockname. The socket is closed before returning, so the port is not reserved
// and callers must expect to lose it. Answers 0 when the bind fails.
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
    // A new socket for each attempt, since POSIX leaves a socket's state unspecified after a
    // failed connect.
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
  // daemon then ends, and another port is tried. That something answers on
  // the port proves nothing, as it may be that other program.
  for (int attempt = 0; attempt < 5; ++attempt) {
    GitDaemon daemon;
    daemon.port_ = free_port();
    auto process = ServerProcess::spawn({"git", "daemon", "--listen=127.0.0.1",
                                         "--port=" + std::to_string(daemon.port_),
                                         "--base-path=" + base.string(), "--export-all",
                                         "--enable=receive-pack", "--reuseaddr", base.string()});
    // A failed spawn is returned at once, as another port would not help.
    if (!process)
      return std::unexpected(process.error());
    daemon.process_ = std::move(*process);
    // Ownership is checked over the process tree because git may run the daemon as a child of its
    // own.
    if (await_listener(daemon.process_, daemon.port_))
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
  // Basic auth needs both values; a user without a token, or the reverse, leaves the server open.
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
  // This server is given no port: it reports its own in the first line it prints, so there is no
  // retry loop here. atoi turns an empty or non-numeric line into 0, which the next check rejects.
  server.port_ = std::atoi(server.process_.read_line().c_str());
  // A plain connect is enough proof here, as the port number came from the process itself.
  if (server.port_ <= 0 || !await_port(server.port_))
    return std::unexpected("the Git HTTP server did not start");
  return server;
}

std::string GitHttpServer::url(const std::string& relative) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + relative;
}

json::Json GitHttpServer::seen() {
  auto answer = json::parse_strict(process_.exchange(R"({"seen": true})"));
  // Null also stands for an answer that is not valid JSON, not just for no headers seen.
  return answer ? (*answer)["seen"] : json::Json(nullptr);
}

void GitHttpServer::before_receive(const std::string& command) {
  json::Json line = json::Json::object();
  line["before_receive"] = command;
  // Dumping an object escapes quotes and line breaks in the command, so it stays one JSON string.
  process_.exchange(json::dump(line));
}

std::expected<SshServer, std::string> SshServer::start(const std::filesystem::path& folder,
                                                       const std::string& authorized_key) {
  std::filesystem::create_directories(folder);
  const auto host_key = folder / "host_key";
  // An existing host key is kept, so a second start in the same folder has the same identity;
  // ssh-keygen would also stop to ask before overwriting it.
  if (!std::filesystem::exists(host_key) &&
      std::system(("ssh-keygen -q -t ed25519 -N '' -f " + quoted(host_key.string())).c_str()) != 0)
    return std::unexpected("ssh-keygen failed");
  // The temporary stream closes at the end of the statement, so the file is complete before sshd
  // is started. It replaces the keys of an earlier start.
  std::ofstream(folder / "authorized_keys") << authorized_key << "\n";
  // sshd run by root wants its privilege-separation folder.
  if (::getuid() == 0)
    std::filesystem::create_directories("/run/sshd");

  for (int attempt = 0; attempt < 5; ++attempt) {
    SshServer server;
    server.port_ = free_port();
    const auto config = folder / "sshd_config";
    // Rewritten on each attempt because the port changes. StrictModes is off since sshd would
    // otherwise refuse keys below a folder that others may write to, and prohibit-password still
    // lets root in by key when the tests run as root.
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
    // sshd insists on being run by an absolute path because it executes itself again. -D keeps it
    // in the foreground, so the spawned pid remains the server's, and -e sends its log to standard
    // error.
    auto process = ServerProcess::spawn({"/usr/sbin/sshd", "-D", "-e", "-f", config.string()});
    if (!process)
      return std::unexpected(process.error());
    server.process_ = std::move(*process);
    // As for the daemon: the port must be this sshd's own.
    if (await_listener(server.process_, server.port_)) {
      server.known_hosts_line_ = "[127.0.0.1]:" + std::to_string(server.port_) + " " +
                                 first_two_fields(read_text(host_key.string() + ".pub"));
      return server;
    }
  }
  return std::unexpected("sshd did not start");
}

std::string SshServer::url(const std::filesystem::path& repository) const {
  // The repository path must be absolute, as its leading slash is what ends the port: "/tmp/r.git"
  // gives "...:40001/tmp/r.git".
  return "ssh://" + user_name() + "@127.0.0.1:" + std::to_string(port_) + repository.string();
}

std::expected<SshAgent, std::string> SshAgent::start(
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& keys) {
  std::filesystem::create_directories(folder);
  SshAgent agent;
  agent.socket_ = folder / "agent.sock";
  // A socket file left by an earlier agent would stop the new one from binding and would make the
  // wait below succeed at once.
  std::filesystem::remove(agent.socket_);
  auto process = ServerProcess::spawn({"ssh-agent", "-D", "-a", agent.socket_.string()});
  if (!process)
    return std::unexpected(process.error());
  agent.process_ = std::move(*process);
  // The socket file appearing is the sign of readiness; the wait is at most 200 pauses of 50 ms,
  // about 10 s.
  for (int attempt = 0; attempt < 200 && !std::filesystem::exists(agent.socket_); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!std::filesystem::exists(agent.socket_))
    return std::unexpected("ssh-agent did not start");
  for (const auto& key : keys) {
    // The variable is set for this one command, so the test process keeps its own SSH_AUTH_SOCK.
    const std::string command = "SSH_AUTH_SOCK=" + quoted(agent.socket_.string()) + " ssh-add -q " +
                                quoted(key.string()) + " 2>/dev/null";
    // The first key that cannot be added fails the whole start; later keys are not tried.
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
  // The bare line can be passed to SshServer::start, which adds its own line end.
  while (line.ends_with('\n'))
    line.pop_back();
  return line;
}

}  // namespace tarnwick::testing
