// EntryStat, the description of one file-system entry sent to the front end,
// and the listings built from it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/json/json.h"

namespace tarnwick::fs {

struct EntryStat {
  static constexpr std::string_view json_name = "EntryStat";
  std::string path;  // relative to the vault root, joined with "/"
  bool directory = false;
  std::uint64_t size = 0;                  // 0 for a folder
  std::int64_t modified_at = 0;            // milliseconds since the epoch; 0 when unknown
  std::optional<std::int64_t> created_at;  // only when known and after the epoch

  // {"path", "kind", "size", "modifiedAt", "createdAt"?}
  json::Json to_json() const;
};

// The entry itself (links not followed); `path` must lie below `root`.
std::expected<EntryStat, FsError> stat_for(const std::filesystem::path& root,
                                           const std::filesystem::path& path);

// The direct entries of `folder`, every one of them, sorted by path.
std::expected<std::vector<EntryStat>, FsError> list_folder(const std::filesystem::path& root,
                                                           const std::filesystem::path& folder);

// Appends every regular file below `folder` (folders whose names begin with
// "." are skipped below it; links are never followed). Entries that vanish
// while they are listed are left out.
std::expected<void, FsError> collect_files(const std::filesystem::path& root,
                                           const std::filesystem::path& folder,
                                           std::vector<EntryStat>& out);

// Sorts by "path", byte by byte.
void sort_by_path(std::vector<EntryStat>& entries);

}  // namespace tarnwick::fs
