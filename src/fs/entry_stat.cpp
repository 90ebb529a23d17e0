// Entry descriptions and folder listings.
#include "tarnwick/fs/entry_stat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "tarnwick/fs/path_text.h"

namespace tarnwick::fs {
namespace {

std::int64_t milliseconds(const struct statx_timestamp& time) {
  if (time.tv_sec < 0)
    return 0;
  return time.tv_sec * 1000 + time.tv_nsec / 1'000'000;
}

// The entry at `name` in the folder `dir_fd` (or a whole path with AT_FDCWD).
std::expected<struct statx, int> entry_metadata(int dir_fd, const char* name) {
  struct statx info {};
  if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    return std::unexpected(errno);
  return info;
}

EntryStat describe(std::string relative, const struct statx& info) {
  EntryStat stat;
  stat.path = std::move(relative);
  stat.directory = S_ISDIR(info.stx_mode);
  stat.size = stat.directory ? 0 : info.stx_size;
  stat.modified_at = (info.stx_mask & STATX_MTIME) ? milliseconds(info.stx_mtime) : 0;
  if (info.stx_mask & STATX_BTIME) {
    const auto created = milliseconds(info.stx_btime);
    if (created > 0)
      stat.created_at = created;
  }
  return stat;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Calls `each(name, metadata)` for the entries of `folder`; an entry that
// vanished before its metadata was read is skipped.
template <class Each>
std::expected<void, FsError> for_each_entry(const std::filesystem::path& folder, Each each) {
  Dir dir(::opendir(folder.c_str()));
  if (!dir)
    return std::unexpected(FsError::from_errno(errno));
  const int fd = ::dirfd(dir.get());
  for (;;) {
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
    auto info = entry_metadata(fd, entry->d_name);
    if (!info) {
      if (info.error() == ENOENT)
        continue;
      return std::unexpected(FsError::from_errno(info.error()));
    }
    if (auto done = each(name, *info); !done)
      return done;
  }
}

std::string relative_text(const std::filesystem::path& root, const std::filesystem::path& path) {
  return join_lossy(components_below(root, path).value_or(std::vector<std::string>{}));
}

}  // namespace

json::Json EntryStat::to_json() const {
  json::Json object = json::Json::object();
  object["path"] = path;
  object["kind"] = directory ? "directory" : "file";
  object["size"] = size;
  object["modifiedAt"] = modified_at;
  if (created_at)
    object["createdAt"] = *created_at;
  return object;
}

std::expected<EntryStat, FsError> stat_for(const std::filesystem::path& root,
                                           const std::filesystem::path& path) {
  auto info = entry_metadata(AT_FDCWD, path.c_str());
  if (!info)
    return std::unexpected(FsError::from_errno(info.error()));
  auto below = components_below(root, path);
  if (!below)
    return std::unexpected(FsError::invalid_path("path is outside the vault root"));
  return describe(join_lossy(*below), *info);
}

std::expected<std::vector<EntryStat>, FsError> list_folder(const std::filesystem::path& root,
                                                           const std::filesystem::path& folder) {
  if (!components_below(root, folder))
    return std::unexpected(FsError::invalid_path("path is outside the vault root"));
  const std::string prefix = relative_text(root, folder);
  std::vector<EntryStat> out;
  auto listed = for_each_entry(folder, [&](std::string_view name, const struct statx& info) {
    out.push_back(
        describe(prefix.empty() ? lossy_utf8(name) : prefix + "/" + lossy_utf8(name), info));
    return std::expected<void, FsError>{};
  });
  if (!listed)
    return std::unexpected(listed.error());
  sort_by_path(out);
  return out;
}

std::expected<void, FsError> collect_files(const std::filesystem::path& root,
                                           const std::filesystem::path& folder,
                                           std::vector<EntryStat>& out) {
  if (!components_below(root, folder))
    return std::unexpected(FsError::invalid_path("path is outside the vault root"));
  const std::string prefix = relative_text(root, folder);
  return for_each_entry(folder, [&](std::string_view name, const struct statx& info) {
    const std::string relative =
        prefix.empty() ? lossy_utf8(name) : prefix + "/" + lossy_utf8(name);
    if (S_ISREG(info.stx_mode)) {
      out.push_back(describe(relative, info));
    } else if (S_ISDIR(info.stx_mode) && !name.starts_with('.')) {
      auto below = collect_files(root, folder / std::string(name), out);
      if (!below && below.error().kind() != FsError::Kind::not_found)
        return below;
    }
    return std::expected<void, FsError>{};
  });
}

void sort_by_path(std::vector<EntryStat>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const EntryStat& a, const EntryStat& b) { return a.path < b.path; });
}

}  // namespace tarnwick::fs
