// Writing commits: from the staged index, after staging everything, with
// nothing staged, and amending the HEAD commit.
#include "detail/frame.h"
#include "detail/index_write.h"
#include "detail/text.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

GitError unmerged() {
  return GitError::of_kind(GitErrorKind::unmerged_changes,
                           "Resolve all merge conflicts before continuing.");
}

std::expected<Tree, GitError> index_tree(git_repository* repository) {
  git_index* raw_index = nullptr;
  TARNWICK_GIT_TRY(git_repository_index(&raw_index, repository));
  Index index(raw_index);
  git_oid tree_id;
  TARNWICK_GIT_TRY(git_index_write_tree(&tree_id, raw_index));
  git_tree* raw_tree = nullptr;
  TARNWICK_GIT_TRY(git_tree_lookup(&raw_tree, repository, &tree_id));
  return Tree(raw_tree);
}

// Opens the repository and reads its status, refusing a repository with
// unresolved conflicts: the common start of the commit commands.
struct Opened {
  Repository repository;
  RepositoryStatus status;
};
std::expected<Opened, GitError> open_without_conflicts(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  auto status = status::status_of(repository->get());
  if (!status)
    return std::unexpected(std::move(status.error()));
  if (status->conflict_count > 0)
    return std::unexpected(unmerged());
  return Opened{std::move(*repository), std::move(*status)};
}

std::expected<RepositoryStatus, GitError> commit_then_status(git_repository* repository,
                                                             std::string_view message) {
  if (auto written = write_commit(repository, message); !written)
    return std::unexpected(std::move(written.error()));
  return status::status_of(repository);
}

}  // namespace

std::expected<git_oid, GitError> write_commit(git_repository* repository,
                                              std::string_view message) {
  std::string text(detail::trim(message));
  if (text.empty())
    text = kDefaultCommitMessage;
  auto identity = signature(repository);
  if (!identity)
    return std::unexpected(std::move(identity.error()));
  auto tree = index_tree(repository);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  auto parent = head_commit(repository);
  const git_commit* parents[1] = {parent ? parent->get() : nullptr};
  git_oid id;
  TARNWICK_GIT_TRY(git_commit_create(&id, repository, "HEAD", identity->get(), identity->get(),
                                     nullptr, text.c_str(), tree->get(), parent ? 1 : 0, parents));
  return id;
}

std::expected<RepositoryStatus, GitError> commit_staged(const std::filesystem::path& root,
                                                        std::string_view message) {
  auto opened = open_without_conflicts(root);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  if (opened->status.staged_count == 0)
    return std::unexpected(GitError::plain("Stage at least one change before committing."));
  return commit_then_status(opened->repository.get(), message);
}

std::expected<RepositoryStatus, GitError> commit_all(const std::filesystem::path& root,
                                                     std::string_view message) {
  auto opened = open_without_conflicts(root);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  const RepositoryStatus& status = opened->status;
  if (status.staged_count == 0 && status.unstaged_count == 0 && status.untracked_count == 0)
    return std::move(opened->status);

  git_repository* repository = opened->repository.get();
  git_index* raw_index = nullptr;
  TARNWICK_GIT_TRY(git_repository_index(&raw_index, repository));
  Index index(raw_index);
  const std::vector<std::string> everything = {"*"};
  PathspecView spec(everything);
  TARNWICK_GIT_TRY(
      git_index_add_all(raw_index, spec.get(), GIT_INDEX_ADD_DEFAULT, nullptr, nullptr));
  if (auto written = detail::write_index(repository, raw_index); !written)
    return std::unexpected(std::move(written.error()));
  return commit_then_status(repository, message);
}

std::expected<RepositoryStatus, GitError> commit_empty(const std::filesystem::path& root,
                                                       std::string_view message) {
  auto opened = open_without_conflicts(root);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  return commit_then_status(opened->repository.get(), message);
}

std::expected<RepositoryStatus, GitError> amend_last_commit(
    const std::filesystem::path& root, const std::optional<std::string>& message) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  auto head = head_commit(repository->get());
  if (!head) {
    return std::unexpected(
        GitError::of_kind(GitErrorKind::no_commits_yet, "There is no commit to amend yet."));
  }
  auto tree = index_tree(repository->get());
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  std::optional<std::string> replacement;
  if (message) {
    std::string_view trimmed = detail::trim(*message);
    if (!trimmed.empty())
      replacement = std::string(trimmed);
  }
  auto committer = signature(repository->get());
  if (!committer)
    return std::unexpected(std::move(committer.error()));
  git_oid id;
  TARNWICK_GIT_TRY(git_commit_amend(&id, head->get(), "HEAD", nullptr, committer->get(), nullptr,
                                    replacement ? replacement->c_str() : nullptr, tree->get()));
  return status::status_of(repository->get());
}

}  // namespace tarnwick::git::staging
