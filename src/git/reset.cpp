// Moving the current branch to a commit: soft (the branch alone), mixed (the
// index too) or hard (the working tree too; untracked files stay).
#include "detail/frame.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::branches {

std::expected<RepositoryStatus, GitError> reset(const std::filesystem::path& root,
                                                const std::string& reference, ResetMode mode) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto commit = resolve(repo, reference);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  const git_reset_t kind = mode == ResetMode::soft    ? GIT_RESET_SOFT
                           : mode == ResetMode::mixed ? GIT_RESET_MIXED
                                                      : GIT_RESET_HARD;
  TARNWICK_GIT_TRY(
      git_reset(repo, reinterpret_cast<const git_object*>(commit->get()), kind, nullptr));
  return status::status_of(repo);
}

}  // namespace tarnwick::git::branches
