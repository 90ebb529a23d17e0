// The registry of picked outside files.
#include "tarnwick/fs/external/picked_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "tarnwick/fs/path_text.h"
#include "tarnwick/utf8/utf8.h"
#include "tarnwick/util/uuid.h"

namespace tarnwick::fs {

json::Json ExternalFile::to_json() const {
  json::Json out = json::Json::object();
  out["id"] = id;
  out["fileName"] = file_name;
  out["byteCount"] = byte_count;
  return out;
}

std::expected<ExternalFile, FsError> PickedFiles::remember(const std::filesystem::path& path) {
  // The stat runs before the name check, so a missing path that also ends in ".." reports notFound
  // rather than invalidPath.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(FsError::from_errno(errno));
  // The last component as the path names it: none for "/", "..", or a path
  // ending in "..".
  const auto components = path_components(path);
  // The empty case is a path such as ".", which stat accepts but whose only component is dropped.
  if (components.empty() || components.back() == "/" || components.back() == "..")
    return std::unexpected(FsError::invalid_path("picked file has no name"));

  // The lossy name is for display only. The map below keeps the path's original bytes, so a name
  // with invalid UTF-8 can still be opened on import.
  ExternalFile file{util::random_uuid_v4(), utf8::lossy(components.back()),
                    static_cast<std::uint64_t>(info.st_size)};
  {
    // Only the insertion needs the lock; the stat above runs outside it, so a slow disk does not
    // hold up lookups.
    std::lock_guard lock(mutex_);
    paths_.emplace(file.id, path);
  }
  return file;
}

std::expected<std::filesystem::path, FsError> PickedFiles::lookup(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto found = paths_.find(std::string(id));
  if (found == paths_.end())
    return std::unexpected(FsError::not_found("no picked file " + std::string(id)));
  // Returned by value, so the caller's path does not depend on the map once the lock is released.
  return found->second;
}

}  // namespace tarnwick::fs
