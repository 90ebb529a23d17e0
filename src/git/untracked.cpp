// Untracked files: which status entries a requested path covers, and their
// move to the Trash.
#include <sys/stat.h>

#include "detail/frame.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {

// The status read from the repository decides what may be moved, and the requested paths only
// select from it, so a tracked file named by a caller stays where it is. covered_untracked filters
// the status through covers, and remove_untracked_files hands each resulting path to the trash
// callback. The status is then read again, so the caller gets the state after the moves.
bool covers(std::string_view requested, std::string_view entry) {
  if (requested == entry)
    return true;
  // "notes/" becomes "notes", which covers "notes/a.md" because entry[5] is '/'. "note" does not,
  // since entry[4] is 's'.
  while (requested.ends_with('/'))
    requested.remove_suffix(1);
  return entry.size() > requested.size() && entry.starts_with(requested) &&
         entry[requested.size()] == '/';
}

std::vector<std::string> covered_untracked(const RepositoryStatus& status,
                                           const std::vector<std::string>& requested) {
  std::vector<std::string> selected;
  for (const auto& entry : status.entries) {
    if (entry.worktree != "untracked")
      continue;
    for (const auto& path : requested) {
      if (covers(path, entry.path)) {
        selected.push_back(entry.path);
        // An entry covered by both "notes" and "notes/a.md" is selected once, so it is not trashed
        // twice.
        break;
      }
    }
  }
  return selected;
}

std::expected<RepositoryStatus, GitError> remove_untracked_files(
    const std::filesystem::path& root, const std::vector<std::string>& paths, const Trash& trash) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (paths.empty())
    return status::status_of(repository->get());
  if (auto checked = detail::check_paths(paths); !checked)
    return std::unexpected(std::move(checked.error()));
  auto before = status::status_of(repository->get());
  if (!before)
    return std::unexpected(std::move(before.error()));

  for (const auto& relative : covered_untracked(*before, paths)) {
    auto file = absolute(root, relative);
    if (!file)
      return std::unexpected(std::move(file.error()));
    struct stat info;
    // Gone since the status was read, or a link whose target is gone.
    if (::stat(file->c_str(), &info) != 0)
      continue;
    // The first failure ends the loop, and files moved before it stay moved.
    if (auto moved = trash(*file); !moved)
      return std::unexpected(GitError::plain(relative + ": " + moved.error()));
  }
  return status::status_of(repository->get());
}

}  // namespace tarnwick::git::staging
