// Moving commits between a vault's repository and its remote: fetch, pull
// by one of three strategies, push of one branch (optionally under a lease),
// of several branches with a report, of every tag, and the clone of a remote
// into an empty folder.
#pragma once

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

enum class PullStrategy { fast_forward_only, rebase, merge };

// "fastForwardOnly", "rebase" or "merge" exactly; anything else is refused
// with "‘{}’ is not a pull strategy Tarnwick knows.".
std::expected<PullStrategy, GitError> parse_pull_strategy(std::string_view text);

// One branch of a multi-branch push that did not go.
struct PushFailure {
  static constexpr std::string_view json_name = "PushFailure";
  std::string branch;
  std::string message;

  // {"branch", "message"}
  json::Json to_json() const;
  friend bool operator==(const PushFailure&, const PushFailure&) = default;
};

struct PushReport {
  static constexpr std::string_view json_name = "PushReport";
  RepositoryStatus status;
  std::vector<PushFailure> failures;

  // {"status", "failures"}
  json::Json to_json() const;
};

// Fetches the named remote, or the status's, with its own fetch refspecs,
// pruning what the remote no longer has.
std::expected<void, GitError> fetch_from(git_repository* repository,
                                         const std::optional<std::string>& remote);
std::expected<RepositoryStatus, GitError> fetch(const std::filesystem::path& root,
                                                const std::optional<std::string>& remote);
// Fetches the status's remote, then brings the current branch up to its
// upstream by the strategy; a merge or rebase that stops at conflicts stays
// in progress.
std::expected<RepositoryStatus, GitError> pull(const std::filesystem::path& root,
                                               PullStrategy strategy);

// Pushes the branch to the remote; under a lease the push is forced but
// refused unless the remote's branch is where the remote-tracking branch says
// (checked and pushed over one connection, so the server refuses it too when
// the branch moves in between). A branch without upstream gets the pushed
// branch as its upstream.
std::expected<void, GitError> push_branch(git_repository* repository, const std::string& remote,
                                          const std::string& branch, bool lease);
std::expected<RepositoryStatus, GitError> push(const std::filesystem::path& root,
                                               const std::optional<std::string>& remote,
                                               const std::optional<std::string>& branch,
                                               bool force_with_lease);
std::expected<PushReport, GitError> push_branches(const std::filesystem::path& root,
                                                  const std::vector<std::string>& branches,
                                                  const std::optional<std::string>& remote);
std::expected<RepositoryStatus, GitError> push_tags(const std::filesystem::path& root,
                                                    const std::optional<std::string>& remote);

// Clones the address into `root`, which must be empty; the SSH agent rather
// than a configured key, since there is no configuration yet.
std::expected<RepositoryStatus, GitError> clone(const std::string& url,
                                                const std::filesystem::path& root);

}  // namespace tarnwick::git::remotes
