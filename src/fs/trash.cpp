// The freedesktop.org Trash, reached by descriptor.
//
// A Trash folder holds "files" (the trashed entries under their trash names)
// and "info" (one "{trash name}.trashinfo" per entry):
//   [Trash Info]
//   Path=/percent-encoded/original/path
//   DeletionDate=2026-12-16T10:30:00      (local time)
// The info file is created first, exclusively, which reserves the trash name;
// then the entry is renamed into "files". A failed rename removes the info
// file again.
#include "tarnwick/fs/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "detail/fd.h"
#include "tarnwick/errors/os_error.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/fs/percent_encoding.h"
#include "tarnwick/fs/vault_files.h"

namespace tarnwick::fs {
namespace {

constexpr std::string_view info_suffix = ".trashinfo";
constexpr int max_names = 10000;

std::unexpected<FsError> io_failure(int number) {
  return std::unexpected(FsError::io(errors::os_error_text(number)));
}

struct TrashFolder {
  Descriptor files;
  Descriptor info;
};

// Opens (creating, 0700) one folder below `at` without following a link.
std::expected<Descriptor, FsError> folder_at(int at, const char* name) {
  if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST)
    return io_failure(errno);
  Descriptor folder(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder)
    return io_failure(errno);
  return folder;
}

std::expected<TrashFolder, FsError> trash_in(int at, const char* name) {
  auto trash = folder_at(at, name);
  if (!trash)
    return std::unexpected(trash.error());
  auto files = folder_at(trash->get(), "files");
  if (!files)
    return std::unexpected(files.error());
  auto info = folder_at(trash->get(), "info");
  if (!info)
    return std::unexpected(info.error());
  return TrashFolder{std::move(*files), std::move(*info)};
}

std::filesystem::path data_home() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return data;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".local/share";
}

std::expected<TrashFolder, FsError> home_trash() {
  const auto base = data_home();
  if (auto made = create_folders(base); !made)
    return std::unexpected(FsError::io(made.error().detail()));
  Descriptor folder(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder)
    return io_failure(errno);
  return trash_in(folder.get(), "Trash");
}

dev_t device_of(int folder) {
  struct stat info {};
  return ::fstat(folder, &info) == 0 ? info.st_dev : dev_t(-1);
}

// The top folder of the disk that holds `path`: its farthest ancestor on the
// same device.
std::filesystem::path top_folder(std::filesystem::path path, dev_t device) {
  for (auto parent = path.parent_path(); parent != path; parent = path.parent_path()) {
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device)
      break;
    path = parent;
  }
  return path;
}

// "$topdir/.Trash/$uid" when the administrator made "$topdir/.Trash" a sticky
// folder (not a link), else "$topdir/.Trash-$uid".
std::expected<TrashFolder, FsError> disk_trash(const std::filesystem::path& original,
                                               dev_t device) {
  const auto top = top_folder(original, device);
  Descriptor folder(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder)
    return io_failure(errno);
  const std::string uid = std::to_string(::getuid());
  struct stat shared {};
  if (::fstatat(folder.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
    Descriptor dot_trash(
        ::openat(folder.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dot_trash) {
      if (auto trash = trash_in(dot_trash.get(), uid.c_str()))
        return trash;
    }
  }
  return trash_in(folder.get(), (".Trash-" + uid).c_str());
}

// A trash name for `name`: itself, then "name.2", "name.3" …, cut so that the
// info file's name still fits in a folder entry.
std::string trash_name(std::string_view name, int attempt) {
  const std::string counter = attempt == 1 ? "" : "." + std::to_string(attempt);
  const std::size_t room = NAME_MAX - info_suffix.size() - counter.size();
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;
  return std::string(name.substr(0, keep)) + counter;
}

std::string info_text(const std::filesystem::path& original) {
  std::string path;
  for (const auto& component : path_components(original)) {
    if (component == "/")
      continue;
    path += "/" + encode_uri_component(component);
  }
  char date[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + path + "\nDeletionDate=" + date + "\n";
}

}  // namespace

std::expected<void, FsError> move_to_trash(const Place& place,
                                           const std::filesystem::path& original) {
  struct stat entry {};
  if (::fstatat(place.folder(), place.c_name(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return io_failure(errno);
  auto trash = home_trash();
  if (trash && device_of(trash->files.get()) != entry.st_dev)
    trash = disk_trash(original, entry.st_dev);
  if (!trash)
    return std::unexpected(std::move(trash.error()));

  const std::string record = info_text(original);
  for (int attempt = 1; attempt <= max_names; ++attempt) {
    const std::string name = trash_name(place.name(), attempt);
    const std::string info_name = name + std::string(info_suffix);
    Descriptor info(::openat(trash->info.get(), info_name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info) {
      if (errno == EEXIST)
        continue;
      return io_failure(errno);
    }
    auto written = detail::write_all(info.get(), record);
    const int closed = info.close();
    if (!written || closed != 0) {
      ::unlinkat(trash->info.get(), info_name.c_str(), 0);
      return written ? io_failure(closed) : std::unexpected(FsError::io(written.error().detail()));
    }
    if (::renameat2(place.folder(), place.c_name(), trash->files.get(), name.c_str(),
                    RENAME_NOREPLACE) == 0)
      return {};
    const int number = errno;
    ::unlinkat(trash->info.get(), info_name.c_str(), 0);
    if (number != EEXIST)
      return io_failure(number);
  }
  return io_failure(EEXIST);
}

}  // namespace tarnwick::fs
