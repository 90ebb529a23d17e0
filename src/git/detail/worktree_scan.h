// The quick look at the working tree that lets the status read only what may
// have changed: every folder is read once, on several threads, and each
// tracked file's information is compared with its index entry, as the git
// command line does before it compares contents. What this finds is a superset
// of the paths whose status can differ from "unmodified"; libgit2 then works
// out their status exactly, limited to them.
#pragma once

#include <git2.h>
#include <time.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::git::detail {

// At most this many paths are handed on; past it the whole tree is read.
inline constexpr std::size_t kChangedPathLimit = 5000;

struct WorktreeScan {
  // The working tree folder, ending in "/".
  std::string workdir;
  // The index entries sorted by path (bytes) and stage; they must stay
  // unchanged while the scan runs.
  std::vector<const git_index_entry*> entries;
  // When the index file was written: entries recorded in that second or
  // later cannot be trusted by their file information alone.
  struct timespec index_written;
};

// The paths (relative to the working tree; a folder stands for everything
// below it) that may have changed: tracked files whose information differs
// from their entry, entries that cannot be judged by it (conflicts, intent to
// add, submodules, recorded in the index's last second), tracked files that
// are gone, and untracked files and folders. nullopt past kChangedPathLimit.
std::optional<std::vector<std::string>> possibly_changed(const WorktreeScan& scan);

}  // namespace tarnwick::git::detail
