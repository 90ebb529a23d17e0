// A Secret Service of the test's own: a private session bus and a
// gnome-keyring daemon on it, with a login keyring unlocked by a password,
// its files below a folder of the test. The bus address is set in this
// process's environment, so child processes (git and its credential helpers)
// reach the same service.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick::testing {

class PrivateKeyring {
 public:
  // Sets XDG_DATA_HOME and XDG_RUNTIME_DIR below `folder`, unsets DISPLAY,
  // starts the bus and the daemon and waits (at most ~20 s) until the daemon
  // serves a default collection.
  static std::unique_ptr<PrivateKeyring> start(const std::filesystem::path& folder);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // False when no session bus could be started here (a reason to skip).
  bool has_bus() const { return bus_pid_ > 0; }
  const std::string& bus_failure() const { return bus_failure_; }
  // True once the daemon owns the service's name and has a default
  // collection.
  static bool service_ready();

 private:
  PrivateKeyring() = default;

  pid_t bus_pid_ = 0;
  pid_t keyring_pid_ = 0;
  std::string bus_failure_;
};

}  // namespace tarnwick::testing
