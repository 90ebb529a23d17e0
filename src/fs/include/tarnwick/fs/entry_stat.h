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
  // "fifo", "socket" or "device" where the entry is one and the caller asked
  // for special kinds; empty otherwise (the entry is then a "file").
  std::string_view special_kind;

  // {"path", "kind", "size", "modifiedAt", "createdAt"?}
  json::Json to_json() const;
};

// Whether FIFOs, sockets and devices are described as what they are or, as in
// listings, as "file".
enum class SpecialKinds { as_file, reported };

// The entry `name` in `folder` itself (links not followed), under the
// vault-relative text `relative`.
std::expected<EntryStat, FsError> describe_at(int folder, const char* name, std::string relative,
                                              SpecialKinds special = SpecialKinds::as_file);

// The direct entries of the open folder `folder`, every one of them, sorted by
// path; `prefix` is the folder's vault-relative text ("" for the root).
std::expected<std::vector<EntryStat>, FsError> list_folder(int folder, std::string_view prefix);

// Appends every regular file below the open folder `folder` (folders whose
// names begin with "." are skipped below it; links are never followed, and a
// folder swapped for anything else while it is walked is left out, as are
// entries that vanish while they are listed).
std::expected<void, FsError> collect_files(int folder, std::string_view prefix,
                                           std::vector<EntryStat>& out);

// Sorts by "path", byte by byte.
void sort_by_path(std::vector<EntryStat>& entries);

}  // namespace tarnwick::fs
