// Applying one commit onto HEAD (cherry-pick) or undoing it there (revert),
// and committing the result unless it stopped at conflicts.
#include "detail/frame.h"
#include "detail/index_steps.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::branches {

// Both sequences end here with their changes already in the index. Conflicts are answered as an
// ordinary status, not an error; otherwise the index becomes a commit on HEAD. A null `author`
// means the committer is also the author, which is how a revert is recorded.
std::expected<RepositoryStatus, GitError> finish_sequence(git_repository* repository,
                                                          const std::string& message,
                                                          const git_signature* author) {
  auto status = status::status_of(repository);
  if (!status)
    return std::unexpected(std::move(status.error()));
  // Git cannot write a tree from an index with conflicts, so this return has to come before the
  // tree is made. It also skips the state cleanup, so the repository still counts as being in the
  // middle of the sequence.
  if (status->conflict_count > 0)
    return status;
  auto committer = signature(repository);
  if (!committer)
    return std::unexpected(std::move(committer.error()));
  auto tree = detail::index_tree(repository);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  // Without a readable HEAD commit the parent count below is 0, and the null entry is not used.
  auto parent = head_commit(repository);
  const git_commit* parents[] = {parent ? parent->get() : nullptr};
  git_oid id;
  TARNWICK_GIT_TRY(git_commit_create(
      &id, repository, "HEAD", author != nullptr ? author : committer->get(), committer->get(),
      nullptr, message.c_str(), tree->get(), parent ? 1 : 0, parents));
  // Runs after the commit succeeded; until then the sequence's state files stay, and a failed
  // commit leaves them in place.
  TARNWICK_GIT_TRY(git_repository_state_cleanup(repository));
  return status::status_of(repository);
}

std::expected<RepositoryStatus, GitError> cherry_pick(const std::filesystem::path& root,
                                                      const std::string& reference) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto commit = resolve(repo, reference);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  git_signature* raw_author = nullptr;
  // The commit owns the signature it hands out, so a separate copy is taken to keep the original
  // author.
  TARNWICK_GIT_TRY(git_signature_dup(&raw_author, git_commit_author(commit->get())));
  Signature author(raw_author);
  TARNWICK_GIT_TRY(git_cherrypick(repo, commit->get(), nullptr));
  const char* message = git_commit_message(commit->get());
  return finish_sequence(repo, utf8::lossy(message ? message : ""), author.get());
}

std::expected<RepositoryStatus, GitError> revert_commit(const std::filesystem::path& root,
                                                        const std::string& reference) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto commit = resolve(repo, reference);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  TARNWICK_GIT_TRY(git_revert(repo, commit->get(), nullptr));
  // The summary is the first paragraph of the message: a commit "Fix tabs" gives `Revert "Fix
  // tabs"`.
  const char* summary = git_commit_summary(commit->get());
  return finish_sequence(repo, "Revert \"" + utf8::lossy(summary ? summary : "") + "\"", nullptr);
}

}  // namespace tarnwick::git::branches
