// The Git command functions of remotes, fetch, pull, push and clone. Each
// turns the vault id into the vault root through the registry (an FsError
// becomes a GitError without kind) and hands the root to its operation,
// whose answer it returns unchanged; the pull strategy is checked before the
// vault. "git_clone_into" needs no vault: it asks the user for a folder.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/remotes.h"
#include "tarnwick/git/transfers.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::git::commands {

using remotes::PushReport;
using remotes::Remote;
using remotes::RemoteVerification;
using status::RepositoryStatus;
using vault::VaultHandle;
using vault::VaultRegistry;
using OptionalText = std::optional<std::string>;

std::expected<std::vector<Remote>, GitError> git_remotes(const std::string& vault,
                                                         const VaultRegistry& registry);
std::expected<std::vector<Remote>, GitError> git_add_remote(const std::string& vault,
                                                            const std::string& name,
                                                            const std::string& url,
                                                            const VaultRegistry& registry);
std::expected<std::vector<Remote>, GitError> git_update_remote(const std::string& vault,
                                                               const std::string& name,
                                                               const std::string& fetch_url,
                                                               const OptionalText& push_url,
                                                               const VaultRegistry& registry);
std::expected<std::vector<Remote>, GitError> git_remove_remote(const std::string& vault,
                                                               const std::string& name,
                                                               const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_configure_remote(const std::string& vault,
                                                               const std::string& url,
                                                               const VaultRegistry& registry);
std::expected<RemoteVerification, GitError> git_verify_remote_url(const std::string& vault,
                                                                  const std::string& url,
                                                                  const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_fetch(const std::string& vault,
                                                    const OptionalText& remote,
                                                    const VaultRegistry& registry);
// "strategy" is "fastForwardOnly", "rebase" or "merge", checked before the
// vault.
std::expected<RepositoryStatus, GitError> git_pull(const std::string& vault,
                                                   const std::string& strategy,
                                                   const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_push(const std::string& vault,
                                                   const OptionalText& remote,
                                                   const OptionalText& branch,
                                                   bool force_with_lease,
                                                   const VaultRegistry& registry);
std::expected<PushReport, GitError> git_push_branches(const std::string& vault,
                                                      const std::vector<std::string>& branches,
                                                      const OptionalText& remote,
                                                      const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_delete_remote_branch(const std::string& vault,
                                                                   const std::string& name,
                                                                   const OptionalText& remote,
                                                                   const VaultRegistry& registry);
std::expected<std::vector<std::string>, GitError> git_remote_tags(const std::string& vault,
                                                                  const OptionalText& remote,
                                                                  const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_push_tags(const std::string& vault,
                                                        const OptionalText& remote,
                                                        const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_delete_remote_tag(const std::string& vault,
                                                                const std::string& name,
                                                                const OptionalText& remote,
                                                                const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_clone(const std::string& vault,
                                                    const std::string& url,
                                                    const VaultRegistry& registry);

// The folder a clone of the address goes into: the address's last piece
// without its ".git" endings; "The URL does not name a repository." when
// that leaves nothing, "." or "..".
std::expected<std::string, GitError> clone_folder_name(const std::string& url);

// Asks for a parent folder, clones the address into a new folder there
// (removed again when the clone fails) and registers it as a vault; null
// when the user cancels.
std::expected<std::optional<VaultHandle>, GitError> git_clone_into(platform::App& app,
                                                                   const std::string& url,
                                                                   VaultRegistry& registry);

// Binds the commands above to the command table (all asynchronous).
void register_remote_commands(command::CommandTable& table);

}  // namespace tarnwick::git::commands
