// The command functions: resolve the vault, then run the operation on its
// root.
#include "tarnwick/git/commands.h"

#include "detail/on_root.h"

namespace tarnwick::git::commands {

using detail::on_root;

// The plain answer is wrapped in an expected, which keeps "not a repository" (a false value) apart
// from a vault that could not be resolved (an error).
std::expected<bool, GitError> git_is_repository(const std::string& vault,
                                                const VaultRegistry& registry) {
  return on_root(vault, registry, [](const std::filesystem::path& root) {
    return std::expected<bool, GitError>(staging::is_repository(root));
  });
}

std::expected<RepositoryStatus, GitError> git_status(const std::string& vault,
                                                     const VaultRegistry& registry) {
  // The operation is passed as a function and not called here, so it does not run unless on_root
  // has a root to give it.
  return on_root(vault, registry, staging::repository_status);
}

std::expected<RepositoryStatus, GitError> git_initialize(const std::string& vault,
                                                         const VaultRegistry& registry) {
  return on_root(vault, registry, staging::initialize);
}

// The paths are handed on after the root just as they came in; an empty list is not treated
// specially at this level.
std::expected<RepositoryStatus, GitError> git_stage(const std::string& vault, const Paths& paths,
                                                    const VaultRegistry& registry) {
  return on_root(vault, registry, staging::stage, paths);
}

std::expected<RepositoryStatus, GitError> git_stage_all(const std::string& vault,
                                                        const VaultRegistry& registry) {
  // Takes no paths, so staging everything is a request of its own and not the meaning of an empty
  // list given to git_stage.
  return on_root(vault, registry, staging::stage_all);
}

std::expected<RepositoryStatus, GitError> git_unstage(const std::string& vault, const Paths& paths,
                                                      const VaultRegistry& registry) {
  return on_root(vault, registry, staging::unstage, paths);
}

std::expected<RepositoryStatus, GitError> git_unstage_all(const std::string& vault,
                                                          const VaultRegistry& registry) {
  return on_root(vault, registry, staging::unstage_all);
}

// Kept apart from the removal of untracked files below: this one takes no trash, so a caller has
// to choose the right command for each kind of path.
std::expected<RepositoryStatus, GitError> git_restore_tracked_changes(
    const std::string& vault, const Paths& paths, const VaultRegistry& registry) {
  return on_root(vault, registry, staging::restore_tracked_changes, paths);
}

// The trash is supplied by the caller and passed through to the operation, so where removed files
// go is not decided here.
std::expected<RepositoryStatus, GitError> git_remove_untracked_files(const std::string& vault,
                                                                     const Paths& paths,
                                                                     const VaultRegistry& registry,
                                                                     const staging::Trash& trash) {
  return on_root(vault, registry, staging::remove_untracked_files, paths, trash);
}

// The list holds ignore patterns, although it has the same type as the path lists above, so the
// compiler will not notice if one is given for the other.
std::expected<RepositoryStatus, GitError> git_append_to_gitignore(const std::string& vault,
                                                                  const Paths& patterns,
                                                                  const VaultRegistry& registry) {
  return on_root(vault, registry, staging::append_to_gitignore, patterns);
}

std::expected<RepositoryStatus, GitError> git_commit_staged(const std::string& vault,
                                                            const std::string& message,
                                                            const VaultRegistry& registry) {
  // The function is called inside a lambda and not passed by name: a call can use overloads and
  // default arguments, which a bare function name cannot carry through. The message is captured by
  // reference, so the lambda must not be kept beyond this call.
  return on_root(vault, registry, [&](const std::filesystem::path& root) {
    return staging::commit_staged(root, message);
  });
}

std::expected<RepositoryStatus, GitError> git_commit_all(const std::string& vault,
                                                         const std::string& message,
                                                         const VaultRegistry& registry) {
  // Has the same shape as the staged commit, so the two differ only in the operation that is
  // called. The message is not checked here, not even for being empty.
  return on_root(vault, registry, [&](const std::filesystem::path& root) {
    return staging::commit_all(root, message);
  });
}

std::expected<RepositoryStatus, GitError> git_commit_empty(const std::string& vault,
                                                           const std::string& message,
                                                           const VaultRegistry& registry) {
  // A separate command, so that a commit without changes has to be asked for by name and is not a
  // side effect of the two above.
  return on_root(vault, registry, [&](const std::filesystem::path& root) {
    return staging::commit_empty(root, message);
  });
}

// The message is optional here, unlike in the other commits. An absent message and an empty one
// are different values, and both reach the operation unchanged.
std::expected<RepositoryStatus, GitError> git_amend_last_commit(
    const std::string& vault, const std::optional<std::string>& message,
    const VaultRegistry& registry) {
  return on_root(vault, registry, staging::amend_last_commit, message);
}

}  // namespace tarnwick::git::commands
