// Whole-file reads and crash-safe rewrites of the application's own files.
#include "tarnwick/fs/app_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "detail/fd.h"

namespace tarnwick::fs {
namespace {

// Reads the application's files whole and replaces them through a randomly named temporary file in
// the same folder, then syncs that folder so that the changed directory entry reaches the disk
// too. A missing file is no error, either in reading or in setting aside.
std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  auto value = generator();
  for (int i = 0; i < 12; ++i, value >>= 4)
    out += digits[value & 15];
  return out;
}

void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path; "." then stands for the current folder.
  detail::Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0)
    ::fsync(fd.get());
}

}  // namespace

std::expected<std::optional<std::string>, FsError> read_app_file(
    const std::filesystem::path& path) {
  detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // The empty optional means no file; an empty file gives an empty string instead.
    if (errno == ENOENT)
      return std::optional<std::string>{};
    return std::unexpected(FsError::from_errno(errno));
  }
  auto bytes = detail::read_all(fd.get());
  if (!bytes)
    return std::unexpected(std::move(bytes.error()));
  return std::optional<std::string>{std::move(*bytes)};
}

std::expected<void, FsError> write_app_file(const std::filesystem::path& path,
                                            std::string_view bytes) {
  // "a.json" becomes ".a.json.", 12 hex digits and ".tmp".
  const auto temporary =
      path.parent_path() / ("." + path.filename().string() + "." + random_suffix() + ".tmp");
  if (auto replaced = detail::replace_through(temporary, path, bytes); !replaced)
    return replaced;
  sync_folder(path.parent_path());
  return {};
}

std::expected<void, FsError> set_aside_unreadable(const std::filesystem::path& path) {
  auto aside = path;
  // Appended, not swapped for the extension: "a.json" becomes "a.json.unreadable", replacing an
  // earlier file of that name.
  aside += ".unreadable";
  if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(FsError::from_errno(errno));
  return {};
}

}  // namespace tarnwick::fs
