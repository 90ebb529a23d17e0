// Putting back what an operation changed; see put_back.h.
#include "detail/put_back.h"

#include <set>
#include <string>
#include <vector>

#include "detail/frame.h"
#include "detail/index_steps.h"
#include "detail/index_write.h"
#include "tarnwick/git/handles.h"

namespace tarnwick::git::detail {
namespace {

// The paths where the index and the tree differ, conflicts included.
std::expected<std::set<std::string>, GitError> changed_paths(git_repository* repository,
                                                             git_tree* tree, git_index* index) {
  std::set<std::string> paths;
  git_index_conflict_iterator* raw_iterator = nullptr;
  TARNWICK_GIT_TRY(git_index_conflict_iterator_new(&raw_iterator, index));
  ConflictIterator iterator(raw_iterator);
  const git_index_entry *ancestor, *ours, *theirs;
  for (;;) {
    const int code = git_index_conflict_next(&ancestor, &ours, &theirs, raw_iterator);
    if (code == GIT_ITEROVER)
      break;
    TARNWICK_GIT_TRY(code);
    for (const git_index_entry* side : {ancestor, ours, theirs}) {
      if (side != nullptr)
        paths.insert(side->path);
    }
  }
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  git_diff* raw_diff = nullptr;
  TARNWICK_GIT_TRY(git_diff_tree_to_index(&raw_diff, repository, tree, index, &options));
  Diff diff(raw_diff);
  for (std::size_t i = 0; i < git_diff_num_deltas(raw_diff); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(raw_diff, i);
    if (delta->old_file.path != nullptr)
      paths.insert(delta->old_file.path);
    if (delta->new_file.path != nullptr)
      paths.insert(delta->new_file.path);
  }
  return paths;
}

// The index entries of `paths` become the tree's (or go).
std::expected<void, GitError> reset_entries(git_tree* tree, git_index* index,
                                            const std::set<std::string>& paths) {
  for (const std::string& path : paths) {
    git_index_conflict_remove(index, path.c_str());
    git_index_remove(index, path.c_str(), 0);
    git_tree_entry* raw = nullptr;
    if (git_tree_entry_bypath(&raw, tree, path.c_str()) != 0)
      continue;
    TreeEntry entry(raw);
    if (git_tree_entry_type(raw) != GIT_OBJECT_BLOB)
      continue;
    git_index_entry added{};
    added.mode = git_tree_entry_filemode(raw);
    added.id = *git_tree_entry_id(raw);
    added.path = path.c_str();
    TARNWICK_GIT_TRY(git_index_add(index, &added));
  }
  return {};
}

}  // namespace

std::expected<void, GitError> put_back_changed(git_repository* repository,
                                               const git_commit* target) {
  git_tree* raw_tree = nullptr;
  TARNWICK_GIT_TRY(git_commit_tree(&raw_tree, target));
  Tree tree(raw_tree);
  auto index = index_of(repository);
  if (!index)
    return std::unexpected(std::move(index.error()));
  auto paths = changed_paths(repository, raw_tree, index->get());
  if (!paths)
    return std::unexpected(std::move(paths.error()));
  if (paths->empty())
    return {};
  if (auto reset = reset_entries(raw_tree, index->get(), *paths); !reset)
    return reset;
  if (auto written = write_index(repository, index->get()); !written)
    return written;

  // The working files of those paths follow the index; a path the index no
  // longer holds is removed.
  std::vector<std::string> listed(paths->begin(), paths->end());
  const PathspecView pathspec(listed);
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy =
      GIT_CHECKOUT_FORCE | GIT_CHECKOUT_REMOVE_UNTRACKED | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  options.paths = *pathspec.get();
  TARNWICK_GIT_TRY(git_checkout_index(repository, index->get(), &options));
  return {};
}

}  // namespace tarnwick::git::detail
