// Racy-entry smudging before the index is written; see index_write.h.
#include "detail/index_write.h"

#include <sys/stat.h>

#include <string>

#include "detail/frame.h"

namespace tarnwick::git::detail {
namespace {

// Whether the entry's recorded time, in whole seconds, is not older than the
// index file's.
bool racy_in_seconds(const git_index_entry& entry, const struct timespec& index_time) {
  return static_cast<std::int64_t>(entry.mtime.seconds) >= index_time.tv_sec;
}

}  // namespace

std::expected<void, GitError> write_index(git_repository* repository, git_index* index) {
  const char* index_path = git_index_path(index);
  const char* workdir = git_repository_workdir(repository);
  struct stat index_stat {};
  if (index_path != nullptr && workdir != nullptr && ::stat(index_path, &index_stat) == 0) {
    for (std::size_t i = 0; i < git_index_entrycount(index); ++i) {
      const git_index_entry* entry = git_index_get_byindex(index, i);
      if (entry == nullptr || git_index_entry_stage(entry) != 0 || entry->file_size == 0 ||
          !S_ISREG(entry->mode & S_IFMT) || !racy_in_seconds(*entry, index_stat.st_mtim))
        continue;
      git_oid on_disk;
      const std::string file = std::string(workdir) + entry->path;
      if (git_repository_hashfile(&on_disk, repository, file.c_str(), GIT_OBJECT_BLOB, nullptr) <
              0 ||
          git_oid_equal(&on_disk, &entry->id))
        continue;
      git_index_entry smudged = *entry;
      smudged.file_size = 0;
      TARNWICK_GIT_TRY(git_index_add(index, &smudged));
    }
  }
  TARNWICK_GIT_TRY(git_index_write(index));
  return {};
}

}  // namespace tarnwick::git::detail
