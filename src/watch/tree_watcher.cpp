// The recursive watcher's bookkeeping: which watch is which folder, what each
// folder held when last seen, and how each notification changes that.
#include "tarnwick/watch/tree_watcher.h"
#include "tarnwick/errors/os_error.h"

#include <cerrno>
#include <chrono>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::watch {
namespace {

// The root's relative path is empty, so its entries get no leading slash: join("", "a") is "a" and
// join("a", "b") is "a/b".
std::string join(const std::string& folder, std::string_view name) {
  if (folder.empty())
    return std::string(name);
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder).append("/").append(name);
  return joined;
}

// Strictly below: "a/b" is below "a", but "a" itself and "ab" are not. The size test comes first
// so that the index stays inside the string.
bool below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Whether an entry differs from what was known of it. A folder's own size and
// time change with its entries, which are compared one by one instead.
bool differs(const EntryState& before, const EntryState& now) {
  if (before.folder != now.folder)
    return true;
  // A different inode under the same name means that the folder was replaced by another one.
  if (now.folder)
    return before.inode != now.inode;
  return before != now;
}

}  // namespace

TreeWatcher::TreeWatcher(Handler handler, TreeWatchOptions options,
                         std::unique_ptr<NotifySystem> system)
    : handler_(std::move(handler)), options_(std::move(options)), system_(std::move(system)) {}

// Without a given system the real inotify one is opened, and that is the only way this can return
// an error. Nothing is watched until watch() is called.
std::expected<std::unique_ptr<TreeWatcher>, WatchError> TreeWatcher::create(
    Handler handler, TreeWatchOptions options, std::unique_ptr<NotifySystem> system) {
  if (!system) {
    auto opened = open_inotify();
    if (!opened)
      return std::unexpected(std::move(opened.error()));
    system = std::move(*opened);
  }
  return std::unique_ptr<TreeWatcher>(
      new TreeWatcher(std::move(handler), std::move(options), std::move(system)));
}

// The flag is set before the interrupt so that run() sees it as soon as wait() returns. After the
// join the handler is not called again. Must not run on the watcher's own thread, which would then
// be joining itself.
TreeWatcher::~TreeWatcher() {
  stopping_ = true;
  system_->interrupt();
  if (thread_.joinable())
    thread_.join();
}

// Fills the maps on the caller's thread and starts the watcher thread last, so the two never touch
// the maps at the same time.
std::expected<void, WatchError> TreeWatcher::watch(const std::filesystem::path& root) {
  root_ = root;
  std::error_code error;
  // The watch mask refuses to follow a symbolic link in the last component, so a root that is a
  // link must be resolved first. root_ keeps the caller's spelling, which reported paths use.
  root_target_ = std::filesystem::canonical(root, error);
  if (error)
    root_target_ = root;

  auto watch = system_->add_watch(root_target_);
  if (!watch)
    return std::unexpected(ENOSPC == watch.error()
                               ? WatchError::limit(add_watch_failure_text(root, watch.error()))
                               : WatchError::failed(add_watch_failure_text(root, watch.error())));
  // Listed only after the watch is in place, so an entry created in between shows up in the
  // listing, as an event, or both. The reverse order could miss it.
  auto listed = system_->list(root_target_);
  if (!listed) {
    system_->remove_watch(*watch);
    return std::unexpected(WatchError::failed("cannot list " + root.string() + ": " +
                                              errors::os_error_text(listed.error())));
  }
  Folder& top = folders_[""];
  top.watch = *watch;
  by_watch_[*watch] = "";
  for (const auto& entry : *listed) {
    // Skipped folders are recorded as entries of their parent too; they just get no watch of their
    // own.
    top.entries[entry.name] = entry.state;
    if (!entry.state.folder || skipped(entry.name))
      continue;
    // Found entries are not reported, because what exists at the start is no change. Only the
    // watch limit comes back as an error, and then all watches set so far are undone.
    if (auto limit = adopt(entry.name, false); limit) {
      for (const auto& [relative, folder] : folders_)
        system_->remove_watch(folder.watch);
      folders_.clear();
      by_watch_.clear();
      return std::unexpected(std::move(*limit));
    }
  }
  count_watched();
  thread_ = std::thread([this] { run(); });
  return {};
}

void TreeWatcher::run() {
  using namespace std::chrono_literals;
  while (!stopping_) {
    // Blocks without limit unless a folder's move is half seen; then it waits at most
    // rename_pairing_ms for the other half.
    auto events = system_->wait(pending_move_ ? options_.rename_pairing_ms : -1);
    if (stopping_)
      break;
    if (!events) {
      report_error(WatchError::failed("reading change notifications failed: " +
                                      errors::os_error_text(events.error())));
      flush();
      // Keeps a failure that persists from turning the loop into a busy spin.
      std::this_thread::sleep_for(100ms);
      continue;
    }
    // No partner for the move arrived in time, so the folder is taken to have left the tree.
    if (events->empty() && pending_move_)
      resolve_pending_move();
    for (const auto& event : *events)
      handle(event);
    // The rescan runs once, after the rest of the batch, however many overflow events the batch
    // held.
    if (overflowed_) {
      overflowed_ = false;
      rescan();
    }
    flush();
  }
}

// Applies one notification to the maps and queues its report; flush() delivers later. An overflow
// event belongs to no watch, so it is tested before the lookup.
void TreeWatcher::handle(const RawEvent& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    overflowed_ = true;
    return;
  }
  // Any event but the matching second half ends the wait for it. This precedes the lookup below
  // because it can erase entries of by_watch_.
  if (pending_move_ && !((event.mask & IN_MOVED_TO) && event.cookie == pending_move_->cookie))
    resolve_pending_move();

  auto found = by_watch_.find(event.watch);
  if (found == by_watch_.end())
    return;  // a watch already let go
  // A copy, since the branches below may erase or change the map entry it comes from.
  const std::string folder = found->second;
  // The kernel has dropped this watch, so both maps forget the folder.
  if (event.mask & IN_IGNORED) {
    folders_.erase(folder);
    by_watch_.erase(found);
    return;
  }
  if (event.name.empty())
    return;  // the folder's own events; its parent reports them
  const std::string relative = join(folder, event.name);
  const bool is_folder = event.mask & IN_ISDIR;
  // Only noted here; flush() reads the entry's state once the batch is handled.
  touched_.emplace_back(folder, event.name);

  if (event.mask & IN_MOVED_FROM) {
    report(ChangeKind::renamed, relative);
    // Only folders wait for their second half, because files have no watches to carry over. Both
    // halves are reported as renamed, the old path here and the new one on IN_MOVED_TO.
    if (is_folder)
      pending_move_ = PendingMove{event.cookie, relative};
    return;
  }
  if (event.mask & IN_MOVED_TO) {
    report(ChangeKind::renamed, relative);
    if (!is_folder)
      return;
    // The second half of a rename inside the tree keeps the folder's watches,
    // unless it was not watched before (a skipped name).
    if (pending_move_ && folders_.contains(pending_move_->relative)) {
      const std::string from = pending_move_->relative;
      pending_move_.reset();
      // A folder renamed to a skipped name leaves the watched set, as if it had moved away.
      if (skipped(event.name))
        drop_subtree(from, true);
      else
        rekey_subtree(from, relative);
      return;
    }
    pending_move_.reset();
    if (!skipped(event.name)) {  // moved in from outside, or from a skipped folder
      if (auto limit = adopt(relative, true); limit)
        report_error(std::move(*limit));
    }
    return;
  }
  if (event.mask & IN_CREATE) {
    report(ChangeKind::created, relative);
    // Entries may have been made inside before the watch was set, so adopt reports what it finds.
    // One created between the watch and the listing can be reported twice.
    if (is_folder && !skipped(event.name)) {
      if (auto limit = adopt(relative, true); limit)
        report_error(std::move(*limit));
    }
    return;
  }
  if (event.mask & IN_DELETE) {
    report(ChangeKind::removed, relative);
    // Deleting a folder ends its watch in the kernel, so there is none to remove.
    if (is_folder)
      drop_subtree(relative, false);
    return;
  }
  if (event.mask & IN_MODIFY) {
    report(ChangeKind::modified, relative);
    return;
  }
  if (event.mask & IN_ATTRIB)
    report(ChangeKind::metadata, relative);
}

// Requires a pending move. The moved folder still exists elsewhere with live watches, so they are
// removed; the reset comes last because drop_subtree reads the path by reference.
void TreeWatcher::resolve_pending_move() {
  drop_subtree(pending_move_->relative, true);
  pending_move_.reset();
}

// Walks the subtree with an explicit stack, watching each folder before listing it. Running out of
// watches stops the walk and leaves the folders adopted so far in place; a folder that fails
// otherwise is passed over.
std::optional<WatchError> TreeWatcher::adopt(const std::string& relative, bool report_found) {
  std::vector<std::string> stack{relative};
  while (!stack.empty()) {
    const std::string current = std::move(stack.back());
    stack.pop_back();
    const auto path = absolute(current);
    auto watch = system_->add_watch(path);
    if (!watch) {
      if (watch.error() == ENOSPC)
        return WatchError::limit(add_watch_failure_text(path, watch.error()));
      continue;  // vanished, no longer a folder, or not readable
    }
    // inotify gives one number per folder, not per path. If watch 5 was known as "a" and comes
    // back for "b", the "a" record goes and 5 now means "b"; subfolders are corrected as the walk
    // reaches them.
    if (auto known = by_watch_.find(*watch); known != by_watch_.end() && known->second != current)
      folders_.erase(known->second);  // the same folder seen under an older name
    Folder& folder = folders_[current];
    folder.watch = *watch;
    by_watch_[*watch] = current;
    auto listed = system_->list(path);
    if (!listed)
      continue;
    folder.entries.clear();
    for (const auto& entry : *listed) {
      folder.entries[entry.name] = entry.state;
      const std::string child = join(current, entry.name);
      if (report_found)
        report(ChangeKind::created, child);
      if (entry.state.folder && !skipped(entry.name))
        stack.push_back(child);
    }
  }
  return std::nullopt;
}

// Recovers from lost events by walking the tree anew and comparing it with the last known entries.
// Changes already queued from the same batch can be reported again, since their entries were not
// refreshed yet.
void TreeWatcher::rescan() {
  auto before = std::move(folders_);
  folders_.clear();
  // The kernel watches stay in place: adding one again for the same folder returns its old number,
  // and the leftovers are removed at the end.
  by_watch_.clear();
  pending_move_.reset();
  touched_.clear();

  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    const std::string current = std::move(stack.back());
    stack.pop_back();
    // The root goes by its resolved path because a link as last component is refused. Deeper paths
    // may pass through that link, since only the last component is not followed.
    const auto path = current.empty() ? root_target_ : absolute(current);
    auto watch = system_->add_watch(path);
    if (!watch) {
      if (watch.error() == ENOSPC)
        report_error(WatchError::limit(add_watch_failure_text(absolute(current), watch.error())));
      continue;
    }
    auto listed = system_->list(path);
    if (!listed)
      continue;
    Folder folder{*watch, {}};
    auto previous = before.find(current);
    const std::map<std::string, EntryState>* known =
        previous == before.end() ? nullptr : &previous->second.entries;
    for (const auto& entry : *listed) {
      folder.entries[entry.name] = entry.state;
      const std::string child = join(current, entry.name);
      // A folder that was not known before has all its entries reported as created.
      if (known == nullptr) {
        report(ChangeKind::created, child);
      } else if (auto old = known->find(entry.name); old == known->end()) {
        report(ChangeKind::created, child);
      } else if (differs(old->second, entry.state)) {
        report(ChangeKind::modified, child);
      }
      if (entry.state.folder && !skipped(entry.name))
        stack.push_back(child);
    }
    // A vanished folder gives one removed report for itself and none for its former contents,
    // which this walk never visits.
    if (known != nullptr) {
      for (const auto& [name, state] : *known)
        if (!folder.entries.contains(name))
          report(ChangeKind::removed, join(current, name));
    }
    by_watch_[*watch] = current;
    folders_[current] = std::move(folder);
  }
  // Only numbers that no folder took up again are removed; removing a reused one would silence a
  // folder still watched.
  for (const auto& [relative, folder] : before)
    if (!by_watch_.contains(folder.watch))
      system_->remove_watch(folder.watch);
}

// Pass false for remove_watches when the kernel has already ended the watches.
void TreeWatcher::drop_subtree(const std::string& relative, bool remove_watches) {
  auto drop = [&](std::map<std::string, Folder>::iterator it) {
    if (remove_watches)
      system_->remove_watch(it->second.watch);
    by_watch_.erase(it->second.watch);
    return folders_.erase(it);
  };
  if (auto exact = folders_.find(relative); exact != folders_.end())
    drop(exact);
  // The search starts at "a/" and not right after "a", because a sibling such as "a-b" sorts
  // between "a" and "a/b" and would end the loop too early.
  for (auto it = folders_.lower_bound(relative + "/");
       it != folders_.end() && below(it->first, relative);)
    it = drop(it);
}

// Watches follow the folder and not its path, so after a rename only the keys change and nothing
// is listed again.
void TreeWatcher::rekey_subtree(const std::string& from, const std::string& to) {
  drop_subtree(to, true);  // an empty folder the rename replaced
  // The keys are collected first, since re-inserting while iterating could visit renamed nodes
  // again.
  std::vector<std::string> keys;
  if (folders_.contains(from))
    keys.push_back(from);
  for (auto it = folders_.lower_bound(from + "/"); it != folders_.end() && below(it->first, from);
       ++it)
    keys.push_back(it->first);
  for (const auto& key : keys) {
    auto node = folders_.extract(key);
    // From "a" to "b", the key "a/x" becomes "b" + "/x", and "a" itself becomes "b". The extracted
    // node keeps its entries without copying them.
    node.key() = to + key.substr(from.size());
    by_watch_[node.mapped().watch] = node.key();
    folders_.insert(std::move(node));
  }
}

// Records the state on disk now, not the one at the time of the event. Does nothing if the folder
// was dropped or renamed within the batch.
void TreeWatcher::refresh_entry(const std::string& folder, const std::string& name) {
  auto it = folders_.find(folder);
  if (it == folders_.end())
    return;
  if (auto state = system_->status(absolute(join(folder, name))))
    it->second.entries[name] = *state;
  else
    it->second.entries.erase(name);
}

// Joins neighbours of the same kind but keeps the order: created a, created b, modified a gives
// two changes, the first with two paths.
void TreeWatcher::report(ChangeKind kind, const std::string& relative) {
  if (outgoing_.empty() || outgoing_.back().kind != kind)
    outgoing_.push_back(Change{kind, {}});
  outgoing_.back().paths.push_back(absolute(relative));
}

// Flushes first so that the handler gets earlier changes before the error.
void TreeWatcher::report_error(WatchError error) {
  flush();
  handler_(Delivery(std::move(error)));
}

// Refreshes the noted entries before calling the handler, so the bookkeeping is current when a
// change is delivered.
void TreeWatcher::flush() {
  for (const auto& [folder, name] : touched_)
    refresh_entry(folder, name);
  touched_.clear();
  count_watched();
  auto changes = std::move(outgoing_);
  outgoing_.clear();
  for (auto& change : changes)
    handler_(Delivery(std::move(change)));
}

// Judges the bare name, not the path. Without a skip_folder function nothing is skipped.
bool TreeWatcher::skipped(std::string_view name) const {
  return options_.skip_folder && options_.skip_folder(name);
}

// The root is a case of its own because appending an empty path would add a trailing slash.
std::filesystem::path TreeWatcher::absolute(const std::string& relative) const {
  return relative.empty() ? root_ : root_ / relative;
}

void TreeWatcher::count_watched() {
  watched_count_ = folders_.size();
}

}  // namespace tarnwick::watch
