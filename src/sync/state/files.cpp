// Reading, removing and listing the store's files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "detail/files.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::sync::state_store {

// Wraps the file system for the rest of the store, so that callers see SyncStateError or plain
// values instead of errno and error codes. Absence is an ordinary answer throughout: an empty
// optional from a read, success from a removal, an empty list from a listing.
NameParts split_name(std::string_view name) {
  // "a.b.json" splits into "a.b" and "json", while ".json" stays whole without an extension. "a."
  // has an extension that is empty, which differs from having none.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::expected<std::optional<std::string>, SyncStateError> read_text(
    const std::filesystem::path& path) {
  auto bytes = fs::read_bytes(path);
  if (!bytes) {
    if (bytes.error().kind() == fs::FsError::Kind::not_found)
      return std::optional<std::string>{};
    return std::unexpected(SyncStateError::io(bytes.error().detail()));
  }
  // The check covers the whole content before any of it is returned, so callers never get a partly
  // valid text.
  if (!utf8::is_valid(*bytes))
    return std::unexpected(SyncStateError::io("stream did not contain valid UTF-8"));
  return std::optional<std::string>{std::move(*bytes)};
}

bool entry_exists(const std::filesystem::path& path) {
  // lstat looks at the link itself, so a link whose target is gone still occupies its name.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::expected<void, SyncStateError> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(SyncStateError::from_errno(errno));
  return {};
}

std::expected<void, SyncStateError> remove_folder(const std::filesystem::path& path) {
  std::error_code error;
  // remove_all reports no error for a path that does not exist, so no separate check is needed
  // here.
  std::filesystem::remove_all(path, error);
  if (error)
    return std::unexpected(SyncStateError::from(error));
  return {};
}

std::expected<std::vector<std::string>, SyncStateError> list_names(
    const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory)
      return std::vector<std::string>{};
    return std::unexpected(SyncStateError::from(error));
  }
  std::vector<std::string> names;
  // An entry the listing fails to give ends it, as an iterator in error
  // becomes the end.
  for (; it != std::filesystem::directory_iterator(); it.increment(error))
    names.push_back(it->path().filename().native());
  return names;
}

}  // namespace tarnwick::sync::state_store
