// Reads and crash-safe atomic writes of vault files.
#include "tarnwick/fs/vault_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "detail/fd.h"
#include "tarnwick/fs/path_text.h"

namespace tarnwick::fs {
namespace {

std::unexpected<FsError> last_error() {
  return std::unexpected(FsError::from_errno(errno));
}

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  std::string name = target.filename().native();
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0 && name != "..";
  name += has_extension ? "" : ".";
  name += kTemporarySuffix;
  return target.parent_path() / name;
}

std::expected<void, FsError> create_folders(const std::filesystem::path& folder) {
  if (folder.empty() || is_folder(folder))
    return {};
  const auto parent = folder.parent_path();
  if (parent != folder) {
    if (auto made = create_folders(parent); !made)
      return made;
  }
  if (::mkdir(folder.c_str(), 0777) == 0)
    return {};
  if (errno == EEXIST && is_folder(folder))
    return {};
  return last_error();
}

std::expected<void, FsError> write_atomically(const std::filesystem::path& target,
                                              std::string_view bytes) {
  if (auto made = create_folders(target.parent_path()); !made)
    return made;
  const auto temporary = temporary_sibling(target);
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return last_error();
  return detail::replace_through(temporary, target, bytes);
}

std::expected<std::string, FsError> read_bytes(const std::filesystem::path& path) {
  detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return last_error();
  return detail::read_all(fd.get());
}

std::expected<std::string, FsError> read_text(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (bytes && !is_valid_utf8(*bytes))
    return std::unexpected(FsError::io("stream did not contain valid UTF-8"));
  return bytes;
}

}  // namespace tarnwick::fs
