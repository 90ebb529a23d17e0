// Writing commits: from the staged index, after staging everything, with
// nothing staged, and amending the HEAD commit. A commit records the index as
// git does: entries added with intent to add are left out, and while a merge
// is in progress the commit has the merged commits as further parents and ends
// the merge.
#include <unistd.h>

#include <cerrno>

#include "detail/frame.h"
#include "detail/index_steps.h"
#include "detail/text.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

// The files in the Git folder that record a merge in progress.
constexpr const char* kMergeStateFiles[] = {"MERGE_HEAD", "MERGE_MODE", "MERGE_MSG", "MERGE_RR"};

GitError unmerged() {
  return GitError::of_kind(GitErrorKind::unmerged_changes,
                           "Resolve all merge conflicts before continuing.");
}

// Git keeps a commit message as C text, so a NUL would cut it short.
std::expected<void, GitError> check_message(std::string_view message) {
  if (message.find('\0') != std::string_view::npos)
    return std::unexpected(GitError::plain("A commit message cannot hold a NUL character."));
  return {};
}

bool merging(git_repository* repository) {
  return git_repository_state(repository) == GIT_REPOSITORY_STATE_MERGE;
}

// The parents of a new commit: the HEAD commit (none for the first one), then
// during a merge every commit that "MERGE_HEAD" names, in its order.
std::expected<std::vector<Commit>, GitError> parents_of(git_repository* repository) {
  struct Found {
    git_repository* repository;
    std::vector<Commit> commits;
  } found{repository, {}};
  if (auto head = head_commit(repository))
    found.commits.push_back(std::move(*head));
  if (!merging(repository))
    return std::move(found.commits);
  TARNWICK_GIT_TRY(git_repository_mergehead_foreach(
      repository,
      [](const git_oid* id, void* payload) -> int {
        auto& into = *static_cast<Found*>(payload);
        git_commit* raw = nullptr;
        if (int code = git_commit_lookup(&raw, into.repository, id); code < 0)
          return code;
        into.commits.emplace_back(raw);
        return 0;
      },
      &found));
  return std::move(found.commits);
}

// Removes the files that record the merge, as `git commit` does once the
// merge is committed.
std::expected<void, GitError> end_merge(git_repository* repository) {
  const std::filesystem::path folder = git_repository_path(repository);
  for (const char* name : kMergeStateFiles) {
    if (::unlink((folder / name).c_str()) != 0 && errno != ENOENT)
      return std::unexpected(GitError::from_io(std::error_code(errno, std::system_category())));
  }
  return {};
}

// Opens the repository and reads its status, refusing a message that holds a
// NUL and a repository with unresolved conflicts: the common start of the
// commit commands, before anything is written.
struct Opened {
  Repository repository;
  RepositoryStatus status;
};
std::expected<Opened, GitError> open_for_commit(const std::filesystem::path& root,
                                                std::string_view message) {
  if (auto checked = check_message(message); !checked)
    return std::unexpected(std::move(checked.error()));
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

// Whether the index records the same tree as the HEAD commit.
std::expected<bool, GitError> index_matches_head(git_repository* repository) {
  auto head = head_commit(repository);
  if (!head)
    return false;
  auto tree = detail::index_tree(repository);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  return git_oid_equal(git_tree_id(tree->get()), git_commit_tree_id(head->get())) != 0;
}

}  // namespace

std::expected<git_oid, GitError> write_commit(git_repository* repository,
                                              std::string_view message) {
  if (auto checked = check_message(message); !checked)
    return std::unexpected(std::move(checked.error()));
  std::string text(detail::trim(message));
  if (text.empty())
    text = kDefaultCommitMessage;
  auto identity = signature(repository);
  if (!identity)
    return std::unexpected(std::move(identity.error()));
  auto tree = detail::index_tree(repository);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  auto parents = parents_of(repository);
  if (!parents)
    return std::unexpected(std::move(parents.error()));
  std::vector<const git_commit*> pointers;
  for (const auto& parent : *parents)
    pointers.push_back(parent.get());
  git_oid id;
  TARNWICK_GIT_TRY(git_commit_create(&id, repository, "HEAD", identity->get(), identity->get(),
                                     nullptr, text.c_str(), tree->get(), pointers.size(),
                                     pointers.data()));
  if (merging(repository)) {
    if (auto ended = end_merge(repository); !ended)
      return std::unexpected(std::move(ended.error()));
  }
  return id;
}

std::expected<RepositoryStatus, GitError> commit_staged(const std::filesystem::path& root,
                                                        std::string_view message) {
  auto opened = open_for_commit(root, message);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  // A resolved merge may be committed with nothing changed beside HEAD.
  if (opened->status.staged_count == 0 && !merging(opened->repository.get()))
    return std::unexpected(GitError::plain("Stage at least one change before committing."));
  return commit_then_status(opened->repository.get(), message);
}

std::expected<RepositoryStatus, GitError> commit_all(const std::filesystem::path& root,
                                                     std::string_view message) {
  auto opened = open_for_commit(root, message);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  const RepositoryStatus& status = opened->status;
  git_repository* repository = opened->repository.get();
  if (status.staged_count == 0 && status.unstaged_count == 0 && status.untracked_count == 0 &&
      !merging(repository))
    return std::move(opened->status);

  if (auto added = detail::add_all(repository, {"*"}, false); !added)
    return std::unexpected(std::move(added.error()));
  // What stayed untracked (a nested repository) is no change to commit.
  if (!merging(repository)) {
    auto unchanged = index_matches_head(repository);
    if (!unchanged)
      return std::unexpected(std::move(unchanged.error()));
    if (*unchanged)
      return status::status_of(repository);
  }
  return commit_then_status(repository, message);
}

std::expected<RepositoryStatus, GitError> commit_empty(const std::filesystem::path& root,
                                                       std::string_view message) {
  auto opened = open_for_commit(root, message);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  return commit_then_status(opened->repository.get(), message);
}

std::expected<RepositoryStatus, GitError> amend_last_commit(
    const std::filesystem::path& root, const std::optional<std::string>& message) {
  if (message) {
    if (auto checked = check_message(*message); !checked)
      return std::unexpected(std::move(checked.error()));
  }
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  auto head = head_commit(repository->get());
  if (!head) {
    return std::unexpected(
        GitError::of_kind(GitErrorKind::no_commits_yet, "There is no commit to amend yet."));
  }
  auto tree = detail::index_tree(repository->get());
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
