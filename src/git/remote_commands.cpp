// The command functions of remotes and transfers: resolve the vault, then
// run the operation on its root.
#include "tarnwick/git/remote_commands.h"

#include "detail/frame.h"
#include "detail/on_root.h"

namespace tarnwick::git::commands {

using detail::on_root;

// Gives each remote and transfer command a thin function that hands its work to on_root, which
// turns the vault into a root folder and calls the operation with that root first and the
// remaining arguments after it. Results and errors come back unchanged, so the rules on remotes,
// branches and leases live in the operations. Only git_pull and git_clone do more: the first
// parses its strategy, the second adapts the argument order.
std::expected<std::vector<Remote>, GitError> git_remotes(const std::string& vault,
                                                         const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::remotes);
}

std::expected<std::vector<Remote>, GitError> git_add_remote(const std::string& vault,
                                                            const std::string& name,
                                                            const std::string& url,
                                                            const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::add_remote, name, url);
}

// The push address stays optional all the way down, so the operation can tell an absent one from
// an empty one.
std::expected<std::vector<Remote>, GitError> git_update_remote(const std::string& vault,
                                                               const std::string& name,
                                                               const std::string& fetch_url,
                                                               const OptionalText& push_url,
                                                               const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::update_remote, name, fetch_url, push_url);
}

std::expected<std::vector<Remote>, GitError> git_remove_remote(const std::string& vault,
                                                               const std::string& name,
                                                               const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::remove_remote, name);
}

std::expected<RepositoryStatus, GitError> git_configure_remote(const std::string& vault,
                                                               const std::string& url,
                                                               const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::configure_remote, url);
}

std::expected<RemoteVerification, GitError> git_verify_remote_url(const std::string& vault,
                                                                  const std::string& url,
                                                                  const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::verify_remote_url, url);
}

std::expected<RepositoryStatus, GitError> git_fetch(const std::string& vault,
                                                    const OptionalText& remote,
                                                    const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::fetch, remote);
}

// Turns the strategy text into its parsed form before the vault is looked at, so a bad strategy is
// reported even when the vault would fail too.
std::expected<RepositoryStatus, GitError> git_pull(const std::string& vault,
                                                   const std::string& strategy,
                                                   const VaultRegistry& registry) {
  TARNWICK_TRY_ASSIGN(const auto chosen, remotes::parse_pull_strategy(strategy));
  return on_root(vault, registry, remotes::pull, chosen);
}

// Without a branch, the operation pushes the current one and refuses on a detached HEAD. The flag
// becomes the lease, which forces only if the remote branch still stands where it was last seen.
std::expected<RepositoryStatus, GitError> git_push(const std::string& vault,
                                                   const OptionalText& remote,
                                                   const OptionalText& branch,
                                                   bool force_with_lease,
                                                   const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::push, remote, branch, force_with_lease);
}

// Success here does not mean that every branch was pushed. For main and gone, where gone has no
// local branch, main is still tried and the report lists a failure for gone, so callers must read
// the failures as well.
std::expected<PushReport, GitError> git_push_branches(const std::string& vault,
                                                      const std::vector<std::string>& branches,
                                                      const OptionalText& remote,
                                                      const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::push_branches, branches, remote);
}

// The name is the branch to delete and the optional remote says where; the two stand in the
// opposite order from git_push, which takes the remote first.
std::expected<RepositoryStatus, GitError> git_delete_remote_branch(const std::string& vault,
                                                                   const std::string& name,
                                                                   const OptionalText& remote,
                                                                   const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::delete_remote_branch, name, remote);
}

std::expected<std::vector<std::string>, GitError> git_remote_tags(const std::string& vault,
                                                                  const OptionalText& remote,
                                                                  const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::remote_tags, remote);
}

// Sends the tags in one push without forcing. A repository with no tags still answers its status,
// provided that a remote can be resolved.
std::expected<RepositoryStatus, GitError> git_push_tags(const std::string& vault,
                                                        const OptionalText& remote,
                                                        const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::push_tags, remote);
}

// Here the name is a tag, though the signature matches that of the branch deletion above, so
// mixing up the two functions would still compile.
std::expected<RepositoryStatus, GitError> git_delete_remote_tag(const std::string& vault,
                                                                const std::string& name,
                                                                const OptionalText& remote,
                                                                const VaultRegistry& registry) {
  return on_root(vault, registry, remotes::delete_remote_tag, name, remote);
}

std::expected<RepositoryStatus, GitError> git_clone(const std::string& vault,
                                                    const std::string& url,
                                                    const VaultRegistry& registry) {
  // The clone operation takes the address before the root, the reverse of what on_root supplies,
  // so a lambda swaps them. It borrows the address, which outlives the call.
  return on_root(vault, registry,
                 [&](const std::filesystem::path& root) { return remotes::clone(url, root); });
}

}  // namespace tarnwick::git::commands
