// VaultWatchers: the watched vaults, and "watch_vault" / "unwatch_vault".
//
// While a vault is watched, every change another program makes below its root
// reaches every window as one "vault:changed" event {"vault", "paths"} with the
// sorted vault-relative paths, once the vault has been quiet for 400 ms. Left
// out are the application's own writes (while the file is still as the write
// left it), paths with a component beginning with "." and the temporary files
// of atomic writes (names ending ".tarnwick-tmp").
//
// One watcher per vault. Every "watch_vault" for a vault is one more holder
// of its watcher and every "unwatch_vault" one less; the watcher stops when
// the last holder lets go, so a vault shown in two windows stays watched until
// both have stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarnwick/command/table.h"
#include "tarnwick/fs/fs_error.h"
#include "tarnwick/fs/recent_writes.h"
#include "tarnwick/json/json.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/vault/registry.h"
#include "tarnwick/watch/burst.h"
#include "tarnwick/watch/notify_system.h"
#include "tarnwick/watch/tree_watcher.h"

namespace tarnwick::watch {

// The payload of "vault:changed".
struct VaultChanged {
  std::string vault;
  std::vector<std::string> paths;  // sorted by bytes, no duplicates, never empty
  json::Json to_json() const;
};

// What watchers are made of; tests replace the notification source and the clock.
struct WatchSettings {
  std::function<std::expected<std::unique_ptr<NotifySystem>, WatchError>()> open_system =
      open_inotify;
  std::shared_ptr<Clock> clock = steady_clock();
  std::chrono::milliseconds quiet{400};
};

class VaultWatchers {
 public:
  static constexpr std::string_view state_name = "VaultWatchers";

  explicit VaultWatchers(WatchSettings settings = {});
  VaultWatchers(const VaultWatchers&) = delete;
  VaultWatchers& operator=(const VaultWatchers&) = delete;
  // Stops every watcher and waits for pending events to be sent.
  ~VaultWatchers();

  bool watching(std::string_view vault) const;

  // The quiet-period threads still running, which use the application handle.
  struct QuietThreads {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
  };

 private:
  friend std::expected<void, fs::FsError> watch_vault(const std::string&, platform::App&,
                                                      const vault::VaultRegistry&, VaultWatchers&,
                                                      fs::RecentWrites&);
  friend std::expected<void, fs::FsError> unwatch_vault(const std::string&, VaultWatchers&);

  struct Entry {
    std::unique_ptr<TreeWatcher> watcher;
    int holders = 0;
  };

  WatchSettings settings_;
  std::shared_ptr<QuietThreads> quiet_threads_ = std::make_shared<QuietThreads>();
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// Starts watching the vault's root unless it is watched already.
// "vaultUnavailable" for an unknown vault or a root that is gone; "io" with the
// facility's text when watching cannot start (the watch limit among them).
std::expected<void, fs::FsError> watch_vault(const std::string& vault, platform::App& app,
                                             const vault::VaultRegistry& registry,
                                             VaultWatchers& watchers, fs::RecentWrites& recent);
// Lets go of one hold on the vault's watcher; never fails.
std::expected<void, fs::FsError> unwatch_vault(const std::string& vault, VaultWatchers& watchers);

void register_watch_commands(command::CommandTable& table);

}  // namespace tarnwick::watch
