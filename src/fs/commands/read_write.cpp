// Reads and atomic writes of vault files, each through the place its path
// names beneath the held vault root.
#include "tarnwick/fs/commands/commands.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/json/base64.h"
#include "tarnwick/vault/located.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace tarnwick::fs {
namespace {

using vault::Located;

// Reads and writes vault files for the commands, turning a vault id and path into a located target
// first. Reads go to the place of that target and return text or Base64. File writes meet in
// write_recorded, which holds a lock on the target, notes it in RecentWrites, makes missing
// folders, replaces the file and then settles the note with the new stamp. Folder creation follows
// the same record, act, keep and settle order without the lock. The set of busy targets is shared
// by the whole process.
std::expected<std::string, FsError> read_text_at(const VaultRoot& root,
                                                 const std::vector<std::string>& components) {
  auto place = root.place(components, Last::follow);
  if (!place)
    return std::unexpected(std::move(place.error()));
  return read_regular_text(*place);
}

// Writes of one file never overlap, as they share its temporary sibling;
// writes of different files run side by side.
class TargetLocks {
 public:
  // Owns one target for its lifetime: the constructor blocks until the target is free and the
  // destructor gives it back. Copying is deleted because two owners would both erase the same
  // entry.
  class Held {
   public:
    Held(TargetLocks& locks, std::string target) : locks_(locks), target_(std::move(target)) {
      std::unique_lock lock(locks_.mutex_);
      // The wait gives up the mutex while it sleeps and tests the set again after each wake-up.
      // With a write of a.md running, a second write of a.md sleeps here, while one of b.md finds
      // no entry and goes on.
      locks_.released_.wait(lock, [&] { return !locks_.busy_.contains(target_); });
      locks_.busy_.insert(target_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      {
        std::lock_guard lock(locks_.mutex_);
        locks_.busy_.erase(target_);
      }
      // Waiters for different targets share one condition variable. Waking just one could pick a
      // thread whose target is still busy and leave the right one asleep, so all are woken.
      locks_.released_.notify_all();
    }

   private:
    TargetLocks& locks_;
    std::string target_;
  };

 private:
  // Guards busy_. It is held just long enough to look at or change the set, not during the file
  // write.
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> busy_;
};

TargetLocks& target_locks() {
  // Initialised once on first use, even when several threads arrive together.
  static TargetLocks locks;
  return locks;
}

// Missing folders on the way are made; when the write fails they are
// removed again.
std::expected<void, FsError> write_recorded(RecentWrites& recent, const Located& located,
                                            std::string_view bytes) {
  // Declared before the trail so that it is destroyed after it: the trail goes out of scope while
  // the target is still locked.
  const TargetLocks::Held held(target_locks(), located.target.native());
  // Noted before the first change on disk, so the change cannot be seen ahead of its note.
  recent.record(located.target);
  FolderTrail trail;
  // Last::as_is differs from the Last::follow of the reads.
  auto place = located.place(Last::as_is, &trail);
  if (!place)
    return std::unexpected(std::move(place.error()));
  if (auto written = replace_atomically(*place, bytes); !written)
    return written;
  // Reached only after a successful write. An early return above skips it, and the folders made on
  // the way are then removed.
  trail.keep();
  // The stamp must be taken after the replacement to describe the new file. The lock is still
  // held, so another write of this target through this function cannot come in between.
  recent.settle(located.target, FileStamp::of(located.target));
  return {};
}

}  // namespace

json::Json TextFileResult::to_json() const {
  json::Json object = json::Json::object();
  object["path"] = path;
  object["contents"] = contents ? json::Json(*contents) : json::Json(nullptr);
  object["error"] = error ? json::Json(*error) : json::Json(nullptr);
  return object;
}

std::vector<TextFileResult> read_texts_in(const std::filesystem::path& root,
                                          const std::vector<std::string>& paths) {
  std::vector<TextFileResult> out;
  out.reserve(paths.size());
  // Opened once for the whole batch. A failure is kept here and handed to each path in turn
  // instead of ending the call.
  const auto held = VaultRoot::open(root);
  auto read_one = [&](const std::string& path) -> std::expected<std::string, FsError> {
    // Resolved before the root is checked, so a path that does not resolve reports its own error
    // even when the root could not be opened.
    auto resolved = vault::resolve_components(root, path);
    if (!resolved)
      return std::unexpected(std::move(resolved.error()));
    // The error is copied and not moved, since later paths need it too.
    if (!held)
      return std::unexpected(held.error());
    return read_text_at(*held, resolved->components);
  };
  // Three paths with the second one missing give three results: contents, error, contents.
  for (const auto& path : paths) {
    auto text = read_one(path);
    if (text)
      out.push_back({path, std::move(*text), std::nullopt});
    else
      out.push_back({path, std::nullopt, text.error().display()});
  }
  return out;
}

std::expected<std::string, FsError> fs_read_text(VaultRegistry& registry, const std::string& vault,
                                                 const std::string& path) {
  auto located = vault::locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  return read_text_at(located->root, located->components);
}

std::expected<std::vector<TextFileResult>, FsError> fs_read_texts(
    VaultRegistry& registry, const std::string& vault, const std::vector<std::string>& paths) {
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(root.error());
  return read_texts_in(*root, paths);
}

std::expected<std::string, FsError> fs_read_binary(VaultRegistry& registry,
                                                   const std::string& vault,
                                                   const std::string& path) {
  auto located = vault::locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  auto place = located->place(Last::follow);
  if (!place)
    return std::unexpected(place.error());
  auto bytes = read_regular(*place);
  if (!bytes)
    return std::unexpected(bytes.error());
  return json::base64_encode(*bytes);
}

std::expected<void, FsError> fs_write_text(VaultRegistry& registry, RecentWrites& recent,
                                           const std::string& vault, const std::string& path,
                                           const std::string& contents) {
  auto located = vault::locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  return write_recorded(recent, *located, contents);
}

std::expected<void, FsError> fs_write_binary(VaultRegistry& registry, RecentWrites& recent,
                                             const std::string& vault, const std::string& path,
                                             const std::string& base64_contents) {
  // Comes first so that bad input leaves no note in RecentWrites and no new folder.
  auto bytes = json::base64_decode(base64_contents);
  if (!bytes)
    return std::unexpected(FsError::io("the file could not be decoded"));
  auto located = vault::locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  // The view borrows from the decoded bytes, which live until the call returns. Passing the size
  // keeps zero bytes inside the data.
  return write_recorded(
      recent, *located,
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::expected<void, FsError> fs_create_directory(VaultRegistry& registry, RecentWrites& recent,
                                                 const std::string& vault,
                                                 const std::string& path) {
  auto located = vault::locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  recent.record(located->target);
  FolderTrail trail;
  auto place = located->place(Last::follow, &trail);
  if (!place)
    return std::unexpected(place.error());
  if (auto made = make_folder(*place); !made)
    return made;
  // From here on the new folders stay; any return above leaves the trail without keep().
  trail.keep();
  recent.settle(located->target, FileStamp::of(located->target));
  return {};
}

}  // namespace tarnwick::fs
