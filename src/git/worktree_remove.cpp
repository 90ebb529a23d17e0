// Removing a linked worktree: its administrative files and its folder.
//
// Without force a checkout is looked at first, and one holding work that is
// not committed is refused. A checkout whose folder exists but whose
// repository or status cannot be read is refused too, since removing it
// would delete whatever it holds unseen; only a checkout whose folder is gone
// is removed without that look.
#include <sys/stat.h>

#include "detail/frame.h"
#include "detail/on_root.h"
#include "detail/worktree_steps.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/stash_worktree_commands.h"

namespace tarnwick::git::commands {
namespace {

// The first linked worktree whose folder is the same place as `path`.
std::optional<OwnedWorktree> linked_at(git_repository* repository,
                                       const std::vector<std::string>& names,
                                       const std::string& path) {
  for (const auto& name : names) {
    git_worktree* raw = nullptr;
    if (git_worktree_lookup(&raw, repository, name.c_str()) < 0)
      continue;
    OwnedWorktree worktree(raw);
    if (worktrees::same_place(git_worktree_path(raw), path))
      return worktree;
  }
  return std::nullopt;
}

// Refuses a checkout with changes or untracked files, naming which.
std::expected<void, GitError> check_nothing_uncommitted(const char* folder) {
  struct stat info;
  if (::stat(folder, &info) != 0)
    return {};
  const GitError unreadable =
      GitError::plain("That checkout cannot be read, so it may hold work that is not committed.");
  Repository checkout;
  if (plain_open(checkout, folder) < 0)
    return std::unexpected(unreadable);
  git_status_options options;
  git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, checkout.get(), &options) < 0)
    return std::unexpected(unreadable);
  StatusList list(raw);
  const std::size_t count = git_status_list_entrycount(raw);
  if (count == 0)
    return {};
  bool only_untracked = true;
  for (std::size_t i = 0; i < count && only_untracked; ++i)
    only_untracked = git_status_byindex(raw, i)->status == GIT_STATUS_WT_NEW;
  return std::unexpected(GitError::plain(
      std::string("That checkout has ") +
      (only_untracked ? "files Git is not tracking" : "changes") + " that are not committed."));
}

}  // namespace

std::expected<std::vector<Worktree>, GitError> git_remove_worktree(const std::string& vault,
                                                                   const std::string& path,
                                                                   bool force,
                                                                   const VaultRegistry& registry) {
  return detail::on_root(
      vault, registry,
      [&](const std::filesystem::path& root) -> std::expected<std::vector<Worktree>, GitError> {
        auto repository = open_repository(root);
        if (!repository)
          return std::unexpected(std::move(repository.error()));
        git_repository* repo = repository->get();
        auto names = detail::worktree_names(repo);
        if (!names)
          return std::unexpected(std::move(names.error()));
        // Checked first: a vault that is itself a linked worktree is listed
        // among the linked worktrees, and must never remove itself.
        if (git_repository_workdir(repo) != nullptr &&
            worktrees::same_place(detail::checkout_folder(repo), path))
          return std::unexpected(
              GitError::plain("This is the vault itself, not an extra checkout."));
        auto worktree = linked_at(repo, *names, path);
        if (!worktree)
          return std::unexpected(GitError::plain("No checkout is registered at that path."));

        git_worktree_prune_options options;
        git_worktree_prune_options_init(&options, GIT_WORKTREE_PRUNE_OPTIONS_VERSION);
        options.flags = GIT_WORKTREE_PRUNE_VALID | GIT_WORKTREE_PRUNE_WORKING_TREE;
        if (force) {
          options.flags |= GIT_WORKTREE_PRUNE_LOCKED;
        } else if (auto clean = check_nothing_uncommitted(git_worktree_path(worktree->get()));
                   !clean) {
          return std::unexpected(std::move(clean.error()));
        }
        TARNWICK_GIT_TRY(git_worktree_prune(worktree->get(), &options));
        return worktrees::worktrees(root);
      });
}

}  // namespace tarnwick::git::commands
