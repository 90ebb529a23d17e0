// A vault's Git remotes and the rules every remote operation shares: how a
// remote name and address are checked and which remote an operation uses when
// none is named; the remote list and its changes, the probe of an address,
// the remote's tags and the deletion of a remote tag or branch; and the
// rebase of the current branch onto a commit, which a pull uses.
//
// Every operation that takes a vault root opens the repository there and
// drops it before answering.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <git2.h>

#include "tarnwick/git/error.h"
#include "tarnwick/git/status.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::remotes {

using status::RepositoryStatus;

// One configured remote.
struct Remote {
  static constexpr std::string_view json_name = "Remote";

  std::string name;
  std::string fetch_url;  // empty when the remote has none readable as UTF-8
  std::string push_url;   // the fetch URL when no separate push URL is set

  // {"name", "fetchUrl", "pushUrl"}
  json::Json to_json() const;
  friend bool operator==(const Remote&, const Remote&) = default;
};

// The answer of probing an address.
struct RemoteVerification {
  static constexpr std::string_view json_name = "RemoteVerification";

  std::string remote_url;
  std::int64_t checked_at = 0;  // milliseconds since the Unix epoch
  std::uint64_t branch_count = 0;

  // {"remoteUrl", "checkedAt", "branchCount"}
  json::Json to_json() const;
};

// Rules shared by every remote operation.

// Refuses an empty name, a leading "-", a NUL, or a name that makes
// "refs/remotes/{}/HEAD" an invalid reference name, with "‘{}’ is not a valid
// Git remote name.".
std::expected<void, GitError> validate_remote_name(std::string_view name);
// Refuses an empty address ("Connect a Git remote before syncing.") and one
// beginning with "-" or holding a NUL ("That is not a valid Git remote
// address."); the address is trimmed by the caller.
std::expected<void, GitError> validate_remote_url(std::string_view address);
// "This vault has no remote named ‘{}’." when libgit2 finds no such remote.
std::expected<void, GitError> require_remote(git_repository* repository, const std::string& name);
// "Connect a Git remote before syncing."
GitError missing_remote();
// The remote to use: the requested one (checked, must exist) or the status's;
// refused when the status has no remote address at all.
std::expected<std::string, GitError> resolve_remote(git_repository* repository,
                                                    const RepositoryStatus& status,
                                                    const std::optional<std::string>& requested);

// The remote list and its changes.

// Every remote in libgit2's order (names that are not UTF-8 passed over).
std::expected<std::vector<Remote>, GitError> remotes(const std::filesystem::path& root);
std::expected<std::vector<Remote>, GitError> add_remote(const std::filesystem::path& root,
                                                        const std::string& name,
                                                        const std::string& url);
std::expected<std::vector<Remote>, GitError> remove_remote(const std::filesystem::path& root,
                                                           const std::string& name);
// Sets the fetch URL, and the push URL when one is given and not blank.
std::expected<std::vector<Remote>, GitError> update_remote(
    const std::filesystem::path& root, const std::string& name, const std::string& fetch_url,
    const std::optional<std::string>& push_url);
// Points "origin" at the address, creating it when missing.
std::expected<RepositoryStatus, GitError> configure_remote(const std::filesystem::path& root,
                                                           const std::string& url);

// Talking to a remote.

// Connects to the address without saving it and counts its branches.
std::expected<RemoteVerification, GitError> verify_remote_url(const std::filesystem::path& root,
                                                              const std::string& url);
// The tag names the remote advertises, peeled entries left out, sorted by
// bytes without duplicates.
std::expected<std::vector<std::string>, GitError> remote_tags(
    const std::filesystem::path& root, const std::optional<std::string>& remote);
std::expected<RepositoryStatus, GitError> delete_remote_tag(
    const std::filesystem::path& root, const std::string& name,
    const std::optional<std::string>& remote);
// "origin/topic" and "topic" name the same branch of "origin"; the branch the
// current branch tracks is refused.
std::expected<RepositoryStatus, GitError> delete_remote_branch(
    const std::filesystem::path& root, const std::string& name,
    const std::optional<std::string>& remote);

// Replays the current branch onto `upstream` commit by commit, the identity
// as committer and each commit's own author and message; a step already
// applied upstream is passed over. It stops with success when a step leaves
// conflicts (the rebase stays in progress) and finishes the rebase once every
// step is in.
std::expected<void, GitError> rebase_onto(git_repository* repository,
                                          const git_annotated_commit* upstream);

}  // namespace tarnwick::git::remotes
