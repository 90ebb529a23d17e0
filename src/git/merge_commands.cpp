// The cherry-pick, revert, merge, rebase, continue, abort and conflict
// command functions: an enumeration first, then the vault, then the
// operation on its root.
#include "detail/on_root.h"
#include "tarnwick/git/branch_commands.h"

namespace tarnwick::git::commands {

using detail::on_root;

// Gives each operation that can stop halfway, and the handling of its conflicts, an entry point
// that takes a vault by name. Each function passes the vault, the registry and the operation to
// `on_root`, followed by the arguments the operation takes after the root. Results and errors come
// back unchanged. The functions hold no state of their own, so what connects a merge with a later
// continue or abort is what the repository has on disk.
std::expected<RepositoryStatus, GitError> git_cherry_pick(const std::string& vault,
                                                          const std::string& reference,
                                                          const VaultRegistry& registry) {
  return on_root(vault, registry, branches::cherry_pick, reference);
}

std::expected<RepositoryStatus, GitError> git_revert_commit(const std::string& vault,
                                                            const std::string& reference,
                                                            const VaultRegistry& registry) {
  return on_root(vault, registry, branches::revert_commit, reference);
}

// A merge that stops at conflicts also comes back as a status, not as an error.
std::expected<RepositoryStatus, GitError> git_merge(const std::string& vault,
                                                    const std::string& reference,
                                                    const VaultRegistry& registry) {
  return on_root(vault, registry, merging::merge, reference);
}

std::expected<RepositoryStatus, GitError> git_rebase(const std::string& vault,
                                                     const std::string& reference,
                                                     const VaultRegistry& registry) {
  return on_root(vault, registry, merging::rebase, reference);
}

// An absent or blank message falls back to the one Git prepared, then to a default. A rebase makes
// no use of the message.
std::expected<RepositoryStatus, GitError> git_continue_operation(
    const std::string& vault, const std::optional<std::string>& message,
    const VaultRegistry& registry) {
  return on_root(vault, registry, merging::continue_operation, message);
}

std::expected<RepositoryStatus, GitError> git_abort_operation(const std::string& vault,
                                                              const VaultRegistry& registry) {
  return on_root(vault, registry, merging::abort_operation);
}

std::expected<ConflictVersions, GitError> git_conflict_versions(const std::string& vault,
                                                                const std::string& path,
                                                                const VaultRegistry& registry) {
  return on_root(vault, registry, merging::conflict_versions, path);
}

// The choice arrives as text and is parsed before the vault is looked at, so an unknown word is
// reported even when the vault is wrong too, and no file is touched.
std::expected<RepositoryStatus, GitError> git_resolve_conflict(const std::string& vault,
                                                               const std::string& path,
                                                               const std::string& resolution,
                                                               const VaultRegistry& registry) {
  auto chosen = merging::parse_conflict_resolution(resolution);
  if (!chosen)
    return std::unexpected(std::move(chosen.error()));
  return on_root(vault, registry, merging::resolve_conflict, path, *chosen);
}

// `contents` is passed on as it came; nothing is parsed or checked at this level.
std::expected<RepositoryStatus, GitError> git_write_resolved_file(const std::string& vault,
                                                                  const std::string& path,
                                                                  const std::string& contents,
                                                                  const VaultRegistry& registry) {
  return on_root(vault, registry, merging::write_resolved_file, path, contents);
}

}  // namespace tarnwick::git::commands
