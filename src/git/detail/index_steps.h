// The index steps that several staging and commit operations share: opening
// the repository's index, literal matching of the front end's paths, and
// add-all that leaves nested repositories out.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "detail/frame.h"
#include "tarnwick/git/error.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/status.h"

namespace tarnwick::git::detail {

std::expected<Index, GitError> index_of(git_repository* repository);

// Whether a literal pathspec names the path: the path itself or a folder
// above it; the empty pathspec (the vault root) names everything.
bool literally_named(const std::vector<std::string>& specs, std::string_view path);

// Whether an index entry was added with intent to add only (no content yet).
bool is_intent_to_add(const git_index_entry& entry);

// The index as a tree, without the entries added with intent to add (libgit2
// 1.5 writes those as empty files). An index with conflicts goes to libgit2 as
// it is, which refuses it.
std::expected<Tree, GitError> index_tree(git_repository* repository);

// add-all on the index with `specs` (literal paths, or our own "*"), then the
// index is written. Untracked folders that hold a repository of their own are
// left out (libgit2 would refuse the whole call); the paths of all of them in
// the working tree, without the trailing "/", are the answer.
std::expected<std::vector<std::string>, GitError> add_all(git_repository* repository,
                                                          const std::vector<std::string>& specs,
                                                          bool literal);

// Opens the repository; answers its status at once for an empty list; checks
// every path; runs `work` on the literal pathspecs; answers the status.
template <class Work>
std::expected<status::RepositoryStatus, GitError> on_paths(const std::filesystem::path& root,
                                                           const std::vector<std::string>& paths,
                                                           Work work) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (!paths.empty()) {
    if (auto checked = check_paths(paths); !checked)
      return std::unexpected(std::move(checked.error()));
    if (auto done = work(repository->get(), pathspecs_of(paths)); !done)
      return std::unexpected(std::move(done.error()));
  }
  return status::status_of(repository->get());
}

}  // namespace tarnwick::git::detail
