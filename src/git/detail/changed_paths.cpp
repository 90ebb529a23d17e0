// Paths to read for a status; see changed_paths.h. The working tree is
// scanned on its own threads while this one compares HEAD's tree with the
// index (libgit2 only reads the entries there, as the scan does).
#include "detail/changed_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <future>

#include "detail/worktree_scan.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::detail {
namespace {

// Both sides' paths of every difference between the tree and the index.
std::optional<std::vector<std::string>> staged_paths(git_repository* repository, git_tree* tree,
                                                     git_index* index) {
  git_diff* raw = nullptr;
  if (git_diff_tree_to_index(&raw, repository, tree, index, nullptr) < 0)
    return std::nullopt;
  Diff diff(raw);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < git_diff_num_deltas(raw); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(raw, i);
    for (const char* path : {delta->old_file.path, delta->new_file.path}) {
      if (path != nullptr)
        paths.emplace_back(path);
    }
  }
  return paths;
}

}  // namespace

std::optional<std::vector<std::string>> paths_to_read(git_repository* repository) {
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr)
    return std::nullopt;
  git_index* raw_index = nullptr;
  if (git_repository_index(&raw_index, repository) < 0)
    return std::nullopt;
  Index index(raw_index);
  if (git_index_read(raw_index, 0) < 0 ||
      (git_index_caps(raw_index) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0)
    return std::nullopt;
  auto head = head_commit(repository);
  if (!head)
    return std::nullopt;
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, head->get()) < 0)
    return std::nullopt;
  Tree tree(raw_tree);
  struct stat written;
  if (::stat(git_index_path(raw_index), &written) != 0)
    return std::nullopt;

  WorktreeScan scan{workdir, {}, written.st_mtim};
  const std::size_t count = git_index_entrycount(raw_index);
  scan.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    scan.entries.push_back(git_index_get_byindex(raw_index, i));

  auto scanned = std::async(std::launch::async, [&scan] { return possibly_changed(scan); });
  auto staged = staged_paths(repository, raw_tree, raw_index);
  auto changed = scanned.get();

  if (!changed || !staged)
    return std::nullopt;
  changed->insert(changed->end(), staged->begin(), staged->end());
  std::sort(changed->begin(), changed->end());
  changed->erase(std::unique(changed->begin(), changed->end()), changed->end());
  if (changed->size() > kChangedPathLimit)
    return std::nullopt;
  return changed;
}

}  // namespace tarnwick::git::detail
