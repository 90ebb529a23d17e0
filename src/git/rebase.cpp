// Rebasing the current branch onto a commit, and going on with a rebase that
// stopped at conflicts.
#include <fstream>
#include <optional>
#include <string>

#include "detail/files.h"
#include "detail/frame.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/git/remotes.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git {
namespace {

// The step number and id that git_rebase_next records before it applies a
// step. When the step then cannot be applied (a file in the way, say), the
// record is put back, so that going on later applies that step instead of
// taking it for one already applied and dropping it.
class StepRecord {
 public:
  explicit StepRecord(git_repository* repository)
      : folder_(std::filesystem::path(git_repository_path(repository)) / "rebase-merge") {
    for (std::size_t i = 0; i < std::size(kFiles); ++i)
      saved_[i] = detail::read_file(folder_ / kFiles[i]);
  }

  void put_back() const {
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
      const std::filesystem::path file = folder_ / kFiles[i];
      if (saved_[i]) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *saved_[i];
      } else {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
      }
    }
  }

 private:
  static constexpr const char* kFiles[] = {"msgnum", "current"};
  std::filesystem::path folder_;
  std::optional<std::string> saved_[std::size(kFiles)];
};

// Takes and commits steps until one stops at conflicts or none is left; a
// step already applied upstream is passed over.
std::expected<void, GitError> apply_steps(git_repository* repository, git_rebase* rebase,
                                          const git_signature* committer) {
  for (;;) {
    git_rebase_operation* step = nullptr;
    const StepRecord record(repository);
    const int code = git_rebase_next(&step, rebase);
    if (code == GIT_ITEROVER) {
      TARNWICK_GIT_TRY(git_rebase_finish(rebase, committer));
      return {};
    }
    if (code < 0) {
      GitError error = GitError::from_libgit2(code);
      record.put_back();
      return std::unexpected(std::move(error));
    }
    git_index* raw_index = nullptr;
    TARNWICK_GIT_TRY(git_repository_index(&raw_index, repository));
    Index index(raw_index);
    if (git_index_has_conflicts(raw_index))
      return {};
    git_oid id;
    const int committed = git_rebase_commit(&id, rebase, nullptr, committer, nullptr, nullptr);
    if (committed != GIT_EAPPLIED)
      TARNWICK_GIT_TRY(committed);
  }
}

}  // namespace

namespace remotes {

std::expected<void, GitError> rebase_onto(git_repository* repository,
                                          const git_annotated_commit* upstream) {
  git_rebase* raw = nullptr;
  TARNWICK_GIT_TRY(git_rebase_init(&raw, repository, nullptr, upstream, nullptr, nullptr));
  Rebase rebase(raw);
  auto committer = signature(repository);
  if (!committer)
    return std::unexpected(std::move(committer.error()));
  return apply_steps(repository, raw, committer->get());
}

}  // namespace remotes

namespace merging {

std::expected<void, GitError> continue_rebase(git_repository* repository) {
  git_rebase* raw = nullptr;
  TARNWICK_GIT_TRY(git_rebase_open(&raw, repository, nullptr));
  Rebase rebase(raw);
  auto committer = signature(repository);
  if (!committer)
    return std::unexpected(std::move(committer.error()));
  // The stopped step, unless none was taken yet; only a step that turned out
  // to be applied already is passed over, every other failure is reported.
  if (git_rebase_operation_current(raw) != GIT_REBASE_NO_OPERATION) {
    git_oid id;
    const int committed = git_rebase_commit(&id, raw, nullptr, committer->get(), nullptr, nullptr);
    if (committed != GIT_EAPPLIED)
      TARNWICK_GIT_TRY(committed);
  }
  return apply_steps(repository, raw, committer->get());
}

std::expected<RepositoryStatus, GitError> rebase(const std::filesystem::path& root,
                                                 const std::string& name) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  auto commit = annotated(repository->get(), name);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  if (auto rebased = remotes::rebase_onto(repository->get(), commit->get()); !rebased)
    return std::unexpected(std::move(rebased.error()));
  return status::status_of(repository->get());
}

}  // namespace merging
}  // namespace tarnwick::git
