// The records of remotes and the checks every remote operation shares.
#include "detail/frame.h"
#include "detail/names.h"
#include "detail/remote_steps.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/remotes.h"

namespace tarnwick::git::remotes {

// Turns the remote records into JSON and holds the checks that the remote operations run before
// they touch libgit2. The validators judge text alone, require_remote asks the repository, and
// resolve_remote combines them to settle which remote an operation uses. Failures come back as
// GitError values with messages meant for the user.
json::Json Remote::to_json() const {
  json::Json out = json::Json::object();
  out["name"] = name;
  out["fetchUrl"] = fetch_url;
  out["pushUrl"] = push_url;
  return out;
}

json::Json RemoteVerification::to_json() const {
  json::Json out = json::Json::object();
  out["remoteUrl"] = remote_url;
  out["checkedAt"] = checked_at;
  out["branchCount"] = branch_count;
  return out;
}

std::expected<void, GitError> validate_remote_name(std::string_view name) {
  const auto refused = [&] {
    return std::unexpected(
        GitError::plain("\u2018" + std::string(name) + "\u2019 is not a valid Git remote name."));
  };
  if (name.empty() || name.front() == '-' || detail::holds_nul(name))
    return refused();
  // The name is tested in the place it will take in a reference, so libgit2's reference rules
  // decide: "team/origin" passes, "a..b" does not.
  const std::string reference = "refs/remotes/" + std::string(name) + "/HEAD";
  int valid = 0;
  if (git_reference_name_is_valid(&valid, reference.c_str()) < 0 || !valid)
    return refused();
  return {};
}

std::expected<void, GitError> validate_remote_url(std::string_view address) {
  // Trimming is left to the caller; add_remote, update_remote, configure_remote and
  // verify_remote_url all do it, so a blank address arrives empty and gets the "connect a remote"
  // message.
  if (address.empty())
    return std::unexpected(missing_remote());
  if (address.front() == '-' || detail::holds_nul(address))
    return std::unexpected(GitError::plain("That is not a valid Git remote address."));
  return {};
}

std::expected<void, GitError> require_remote(git_repository* repository, const std::string& name) {
  // Any lookup failure, whatever its cause, is reported as a remote that does not exist.
  if (detail::holds_nul(name) || !detail::lookup_remote(repository, name))
    return std::unexpected(
        GitError::plain("This vault has no remote named \u2018" + name + "\u2019."));
  return {};
}

GitError missing_remote() {
  return GitError::plain("Connect a Git remote before syncing.");
}

std::expected<std::string, GitError> resolve_remote(git_repository* repository,
                                                    const RepositoryStatus& status,
                                                    const std::optional<std::string>& requested) {
  // The status must carry a remote address even when the caller names a remote, so this check
  // comes before the request is considered.
  if (!status.remote_url)
    return std::unexpected(missing_remote());
  if (requested) {
    TARNWICK_TRY(validate_remote_name(*requested));
    TARNWICK_TRY(require_remote(repository, *requested));
    return *requested;
  }
  if (!status.remote_name)
    return std::unexpected(missing_remote());
  return *status.remote_name;
}

}  // namespace tarnwick::git::remotes
