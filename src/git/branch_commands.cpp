// The branch, tag and reset command functions: resolve the vault (after the
// reset mode), then run the operation on its root.
#include "tarnwick/git/branch_commands.h"

#include "detail/on_root.h"

namespace tarnwick::git::commands {

using detail::on_root;

// The extra arguments of the other commands are absent here: the listing needs only the root that
// on_root finds for the vault. The list comes back with the current branch first, then local
// branches, then remote ones.
std::expected<std::vector<Branch>, GitError> git_branches(const std::string& vault,
                                                          const VaultRegistry& registry) {
  return on_root(vault, registry, branches::branches);
}

// Whatever follows the function in the on_root call is handed to it after the root, so name,
// start_point and checkout must stay in the order that create_branch declares them. An absent
// start_point is passed on as absent, not replaced here.
std::expected<RepositoryStatus, GitError> git_create_branch(
    const std::string& vault, const std::string& name,
    const std::optional<std::string>& start_point, bool checkout, const VaultRegistry& registry) {
  return on_root(vault, registry, branches::create_branch, name, start_point, checkout);
}

std::expected<RepositoryStatus, GitError> git_delete_branch(const std::string& vault,
                                                            const std::string& name, bool force,
                                                            const VaultRegistry& registry) {
  return on_root(vault, registry, branches::delete_branch, name, force);
}

// Both names are plain strings, so swapping them in the call would still compile and would ask for
// the rename in the wrong direction.
std::expected<RepositoryStatus, GitError> git_rename_branch(const std::string& vault,
                                                            const std::string& old_name,
                                                            const std::string& new_name,
                                                            const VaultRegistry& registry) {
  return on_root(vault, registry, branches::rename_branch, old_name, new_name);
}

std::expected<RepositoryStatus, GitError> git_checkout_branch(const std::string& vault,
                                                              const std::string& name, bool force,
                                                              const VaultRegistry& registry) {
  // The two functions share one signature, which lets the conditional pick between them as
  // function pointers. The forced one overwrites local changes in the working tree; the other
  // refuses the switch when it would lose them.
  return on_root(vault, registry,
                 force ? branches::checkout_branch_force : branches::checkout_branch, name);
}

std::expected<RepositoryStatus, GitError> git_checkout_detached(const std::string& vault,
                                                                const std::string& reference,
                                                                const VaultRegistry& registry) {
  // Takes a revision and not just a branch name; even a branch name leaves HEAD on the commit
  // itself and off the branch.
  return on_root(vault, registry, branches::checkout_detached, reference);
}

// The name is the remote-tracking one, such as "origin/topic"; the operation derives the local
// name "topic" from it.
std::expected<RepositoryStatus, GitError> git_checkout_remote_branch(
    const std::string& vault, const std::string& name, const VaultRegistry& registry) {
  return on_root(vault, registry, branches::checkout_remote_branch, name);
}

std::expected<std::vector<Tag>, GitError> git_tags(const std::string& vault,
                                                   const VaultRegistry& registry) {
  return on_root(vault, registry, branches::tags);
}

// The message and the target have the same type, so their order in the call is not checked by the
// compiler. Like the deletion below, this returns a tag list and not a repository status.
std::expected<std::vector<Tag>, GitError> git_create_tag(const std::string& vault,
                                                         const std::string& name,
                                                         const std::optional<std::string>& message,
                                                         const std::optional<std::string>& target,
                                                         const VaultRegistry& registry) {
  return on_root(vault, registry, branches::create_tag, name, message, target);
}

std::expected<std::vector<Tag>, GitError> git_delete_tag(const std::string& vault,
                                                         const std::string& name,
                                                         const VaultRegistry& registry) {
  return on_root(vault, registry, branches::delete_tag, name);
}

std::expected<RepositoryStatus, GitError> git_reset(const std::string& vault,
                                                    const std::string& reference,
                                                    const std::string& mode,
                                                    const VaultRegistry& registry) {
  // The mode is parsed before the vault is resolved, so an unknown mode is reported first, even
  // when the vault is unknown too, and no repository is touched.
  auto kind = branches::parse_reset_mode(mode);
  if (!kind)
    return std::unexpected(std::move(kind.error()));
  // The parsed mode may be dereferenced only here, after the check above.
  return on_root(vault, registry, branches::reset, reference, *kind);
}

}  // namespace tarnwick::git::commands
