// Entry descriptions and folder listings.
#include "tarnwick/fs/entry_stat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "tarnwick/utf8/utf8.h"

namespace tarnwick::fs {
namespace {

// Turns file system metadata into EntryStat values, for one entry, one folder or a whole tree.
// for_each_entry walks an open folder and hands each name with its metadata to a callback;
// list_folder collects and sorts those entries, while collect_files gathers regular files and
// calls itself for subfolders. Work goes through open folder descriptors and not full paths, and
// the caller keeps ownership of the descriptor it passes. Paths in the results are built from the
// prefix as the walk goes down.
std::int64_t milliseconds(const struct statx_timestamp& time) {
  if (time.tv_sec < 0)
    return 0;
  // Whole milliseconds, rounded down: 5 s and 250,999,999 ns give 5250.
  return time.tv_sec * 1000 + time.tv_nsec / 1'000'000;
}

// The entry at `name` in the folder `folder`, itself.
std::expected<struct statx, int> entry_metadata(int folder, const char* name) {
  struct statx info {};
  // The plain errno is returned so that for_each_entry can tell a vanished entry (ENOENT) from
  // other failures.
  if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    return std::unexpected(errno);
  return info;
}

// Empty for regular files, folders and links. The views point at string literals, so they stay
// valid for the whole run.
std::string_view special_kind_of(mode_t mode) {
  if (S_ISFIFO(mode))
    return "fifo";
  if (S_ISSOCK(mode))
    return "socket";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "device";
  return {};
}

EntryStat describe(std::string relative, const struct statx& info, SpecialKinds special) {
  EntryStat stat;
  stat.path = std::move(relative);
  stat.directory = S_ISDIR(info.stx_mode);
  // A folder is given size 0, not the size of its own directory data.
  stat.size = stat.directory ? 0 : info.stx_size;
  // The mask tells which fields the file system filled in; a missing time becomes 0.
  stat.modified_at = (info.stx_mask & STATX_MTIME) ? milliseconds(info.stx_mtime) : 0;
  if (info.stx_mask & STATX_BTIME) {
    const auto created = milliseconds(info.stx_btime);
    // milliseconds() gives 0 for times before 1970, so such a creation time is left unset, like a
    // missing one.
    if (created > 0)
      stat.created_at = created;
  }
  if (special == SpecialKinds::reported)
    stat.special_kind = special_kind_of(info.stx_mode);
  return stat;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Calls `each(folder, name, metadata)` for the entries of the open folder
// `folder`; an entry that vanished before its metadata was read is skipped.
template <class Each>
std::expected<void, FsError> for_each_entry(int folder, Each each) {
  // closedir also closes the descriptor it was given, so the walk runs on a duplicate. Both share
  // one read position, which is why the listing is rewound before it starts.
  const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0)
    return std::unexpected(FsError::from_errno(errno));
  Dir dir(::fdopendir(listing));
  if (!dir) {
    // Saved first, since close may overwrite errno. The duplicate is closed by hand because no DIR
    // has taken it over.
    const int number = errno;
    ::close(listing);
    return std::unexpected(FsError::from_errno(number));
  }
  ::rewinddir(dir.get());
  for (;;) {
    // readdir answers null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0)
        return std::unexpected(FsError::from_errno(errno));
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    auto info = entry_metadata(folder, entry->d_name);
    if (!info) {
      if (info.error() == ENOENT)
        continue;
      return std::unexpected(FsError::from_errno(info.error()));
    }
    // An error from the callback ends the walk and becomes its result.
    if (auto done = each(entry->d_name, *info); !done)
      return done;
  }
}

std::string joined(std::string_view prefix, std::string_view name) {
  // Prefix "notes" and name "a.md" give "notes/a.md"; an empty prefix gives "a.md" with no leading
  // slash.
  return prefix.empty() ? utf8::lossy(name) : std::string(prefix) + "/" + utf8::lossy(name);
}

}  // namespace

json::Json EntryStat::to_json() const {
  json::Json object = json::Json::object();
  object["path"] = path;
  // A special kind shows up here only if describe was asked to report it; otherwise such an entry
  // reads "file".
  const std::string_view kind = directory              ? std::string_view("directory")
                                : special_kind.empty() ? std::string_view("file")
                                                       : special_kind;
  object["kind"] = std::string(kind);
  object["size"] = size;
  object["modifiedAt"] = modified_at;
  // The key is left out when there is no creation time, not written as null.
  if (created_at)
    object["createdAt"] = *created_at;
  return object;
}

std::expected<EntryStat, FsError> describe_at(int folder, const char* name, std::string relative,
                                              SpecialKinds special) {
  auto info = entry_metadata(folder, name);
  if (!info)
    return std::unexpected(FsError::from_errno(info.error()));
  return describe(std::move(relative), *info, special);
}

std::expected<std::vector<EntryStat>, FsError> list_folder(int folder, std::string_view prefix) {
  std::vector<EntryStat> out;
  auto listed = for_each_entry(folder, [&](const char* name, const struct statx& info) {
    out.push_back(describe(joined(prefix, name), info, SpecialKinds::as_file));
    return std::expected<void, FsError>{};
  });
  if (!listed)
    return std::unexpected(listed.error());
  // readdir promises no order, so the listing is sorted to make it repeatable.
  sort_by_path(out);
  return out;
}

// Appends to the caller's vector without sorting it. Entries added before an error remain there.
std::expected<void, FsError> collect_files(int folder, std::string_view prefix,
                                           std::vector<EntryStat>& out) {
  return for_each_entry(folder, [&](const char* name, const struct statx& info) {
    const std::string_view view = name;
    // The metadata describes a link itself, so links match neither branch and are left out. The
    // dot test covers folders alone: a file ".a.md" is collected, a folder ".a" is not entered.
    if (S_ISREG(info.stx_mode)) {
      out.push_back(describe(joined(prefix, view), info, SpecialKinds::as_file));
    } else if (S_ISDIR(info.stx_mode) && !view.starts_with('.')) {
      // Opened without following a link: a folder that was swapped for a
      // link (or anything else) since it was looked at is left out.
      const int below = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
          return std::expected<void, FsError>{};
        return std::expected<void, FsError>(std::unexpected(FsError::from_errno(errno)));
      }
      auto collected = collect_files(below, joined(prefix, view), out);
      ::close(below);
      // A subfolder that fails with not_found is passed over and its siblings are still collected;
      // other errors stop the walk.
      if (!collected && collected.error().kind() != FsError::Kind::not_found)
        return collected;
    }
    return std::expected<void, FsError>{};
  });
}

void sort_by_path(std::vector<EntryStat>& entries) {
  // Compares bytes, not folder levels: "a-b.md" comes before "a/b.md", because '-' is less than
  // '/'.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const EntryStat& a, const EntryStat& b) { return a.path < b.path; });
}

}  // namespace tarnwick::fs
