// The private Secret Service of the tests.
#include "tarnwick/testing/private_keyring.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace tarnwick::testing {
namespace {

// One line of a command's output.
std::string first_line(const std::string& command) {
  // The shell runs the command, so redirections inside it work. A pipe that cannot be opened gives
  // an empty string, just like a command that prints nothing, and service_ready() takes both as
  // "not ready".
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return {};
  char buffer[512] = {};
  std::string line = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
  ::pclose(pipe);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

}  // namespace

// Asks in two steps, because a call to a name without an owner can make the bus start a service
// for it; ReadAlias is sent only once the name is owned. An unset alias comes back as the path
// "/", which does not contain "/collection/".
bool PrivateKeyring::service_ready() {
  if (first_line("gdbus call --session --dest org.freedesktop.DBus --object-path / --method "
                 "org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null") !=
      "(true,)")
    return false;
  return first_line(
             "gdbus call --session --dest org.freedesktop.secrets --object-path "
             "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.ReadAlias "
             "default 2>/dev/null")
             .find("/collection/") != std::string::npos;
}

// The result is never null: when the bus cannot be started, the object comes back with has_bus()
// false. The environment changes apply to the whole process and stay after the object is gone.
std::unique_ptr<PrivateKeyring> PrivateKeyring::start(const std::filesystem::path& folder) {
  std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring());
  std::filesystem::create_directories(folder / "run");
  std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
  ::unsetenv("DISPLAY");

  // The bus prints its address and then its process id.
  std::FILE* pipe =
      ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>&1", "r");
  if (pipe == nullptr)
    return keyring;
  char address[512] = {}, pid[64] = {};
  const bool printed =
      std::fgets(address, sizeof address, pipe) && std::fgets(pid, sizeof pid, pipe);
  ::pclose(pipe);
  // Standard error is merged into the pipe, so the first line is either the bus address or the
  // reason there is none, which is then kept for bus_failure().
  if (!printed || std::string_view(address).find("unix:") != 0) {
    keyring->bus_failure_ = address;
    return keyring;
  }
  keyring->bus_pid_ = std::atoi(pid);
  std::string bus(address);
  // fgets keeps the newline, which must not become part of the address.
  bus.pop_back();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

  // The keyring daemon reads the login password on its standard input.
  int input[2];
  if (::pipe(input) != 0)
    return keyring;
  // Nothing buffered may be written twice by the child.
  std::fflush(nullptr);
  keyring->keyring_pid_ = ::fork();
  // The child closes its copy of the write end too; while it held that open, its own standard
  // input would never reach end of file.
  if (keyring->keyring_pid_ == 0) {
    ::dup2(input[0], 0);
    ::close(input[0]);
    ::close(input[1]);
    std::freopen("/dev/null", "w", stdout);
    ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
             "--components=secrets", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  (void)!::write(input[1], "test-password", 13);
  ::close(input[1]);
  // 400 pauses of 50 ms make 20 s, with the time of the gdbus calls on top. Running out of tries
  // is not reported here; service_ready() tells.
  for (int i = 0; i < 400 && !service_ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return keyring;
}

// The daemon goes first, while its bus still runs. It is a child and gets reaped; the bus put
// itself in the background with --fork, so it is not a child and can only be signalled. The tests
// for > 0 also keep a failed fork's -1 from kill(), where it would mean every process.
PrivateKeyring::~PrivateKeyring() {
  if (keyring_pid_ > 0) {
    ::kill(keyring_pid_, SIGTERM);
    ::waitpid(keyring_pid_, nullptr, 0);
  }
  if (bus_pid_ > 0)
    ::kill(bus_pid_, SIGTERM);
}

}  // namespace tarnwick::testing
