// TreeWatcher: a recursive watch of one folder tree on its own thread.
//
// Every folder below the root is watched. A folder that appears later (made,
// or moved in from outside) is watched at once, and what it already holds is
// reported as created; a folder renamed inside the tree keeps its watches under
// the new name; a folder moved out is no longer watched. When the kernel's
// queue overflows and notifications are lost, the whole tree is listed again
// and what differs from the last known state is reported. Reaching the
// system's limit of watched folders is an error, at the start and later.
//
// The handler runs on the watcher's thread, once per delivery: a change (a
// kind and absolute paths below the root, spelled with the root as given) or
// an error. Folders whose name `skip_folder` accepts are neither watched nor
// listed, so nothing below them is reported (the folder itself is).
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tarnwick/watch/notify_system.h"
#include "tarnwick/watch/watch_error.h"

namespace tarnwick::watch {

enum class ChangeKind { created, modified, removed, renamed, metadata };

struct Change {
  ChangeKind kind;
  std::vector<std::filesystem::path> paths;
};

using Delivery = std::variant<Change, WatchError>;

struct TreeWatchOptions {
  std::function<bool(std::string_view name)> skip_folder;
  // How long the first half of a folder rename waits for its second half
  // before the folder counts as moved out of the tree.
  int rename_pairing_ms = 50;
};

class TreeWatcher {
 public:
  using Handler = std::function<void(const Delivery&)>;

  // A watcher over `system` (the real inotify when null) that watches nothing
  // yet. Fails when the notification source cannot be opened.
  static std::expected<std::unique_ptr<TreeWatcher>, WatchError> create(
      Handler handler, TreeWatchOptions options = {}, std::unique_ptr<NotifySystem> system = {});

  TreeWatcher(const TreeWatcher&) = delete;
  TreeWatcher& operator=(const TreeWatcher&) = delete;
  // Stops watching; waits for a delivery in progress to end.
  ~TreeWatcher();

  // Watches `root` and every folder below it, then starts the thread. Once
  // only. Fails when the root cannot be watched or listed, or when the watch
  // limit is reached on the way (nothing stays watched then).
  std::expected<void, WatchError> watch(const std::filesystem::path& root);

  // How many folders are watched now (approximate while the thread runs).
  std::size_t watched_folders() const { return watched_count_.load(); }

 private:
  struct Folder {
    int watch = -1;
    std::map<std::string, EntryState> entries;
  };
  struct PendingMove {
    std::uint32_t cookie;
    std::string relative;
  };

  TreeWatcher(Handler handler, TreeWatchOptions options, std::unique_ptr<NotifySystem> system);

  void run();
  void handle(const RawEvent& event);
  void resolve_pending_move();

  // Watches and lists `relative` and every folder below it; with
  // `report_found`, every entry found is reported as created. Answers the
  // watch-limit error that stopped it, if any.
  std::optional<WatchError> adopt(const std::string& relative, bool report_found);
  void rescan();
  void drop_subtree(const std::string& relative, bool remove_watches);
  void rekey_subtree(const std::string& from, const std::string& to);
  void refresh_entry(const std::string& folder, const std::string& name);

  void report(ChangeKind kind, const std::string& relative);
  void report_error(WatchError error);
  void flush();
  bool skipped(std::string_view name) const;
  std::filesystem::path absolute(const std::string& relative) const;
  void count_watched();

  Handler handler_;
  TreeWatchOptions options_;
  std::unique_ptr<NotifySystem> system_;
  std::filesystem::path root_;
  std::filesystem::path root_target_;  // the root with links resolved, for its own watch

  // Owned by the watcher's thread once it runs.
  std::map<std::string, Folder> folders_;  // by relative path, "" for the root
  std::unordered_map<int, std::string> by_watch_;
  std::optional<PendingMove> pending_move_;
  bool overflowed_ = false;
  std::vector<Change> outgoing_;
  std::vector<std::pair<std::string, std::string>> touched_;  // (folder, name) to refresh

  std::atomic<std::size_t> watched_count_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tarnwick::watch
