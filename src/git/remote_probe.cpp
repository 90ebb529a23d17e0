// Talking to a remote without fetching: the probe of an address, the
// remote's tags, and the deletion of a remote tag or branch.
#include <algorithm>
#include <chrono>

#include "detail/frame.h"
#include "detail/names.h"
#include "detail/remote_steps.h"
#include "detail/text.h"
#include "tarnwick/git/accounts.h"
#include "tarnwick/git/remotes.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::remotes {
namespace {

// Talks to remotes over the network: it lists what an address or a configured remote advertises,
// and deletes a tag or branch there by a push. The probe works on an address alone, while the
// other operations first read the status and let resolve_remote pick the remote. Both deletions
// check the name, build a refspec with an empty source and hand it to push_deletion, which returns
// the status read after the push.
std::int64_t now_in_milliseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0)
    return 0;
  // The cast drops the fraction: 1.9996 seconds after the epoch gives 1999.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// Pushes the one deletion refspec to the resolved remote.
std::expected<RepositoryStatus, GitError> push_deletion(git_repository* repository,
                                                        const std::string& remote_name,
                                                        const std::string& refspec) {
  TARNWICK_TRY_ASSIGN(auto remote, detail::lookup_remote(repository, remote_name));
  TARNWICK_TRY(detail::push_refspecs(remote.get(), {refspec}));
  return status::status_of(repository);
}

}  // namespace

std::expected<RemoteVerification, GitError> verify_remote_url(const std::filesystem::path& root,
                                                              const std::string& url) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  const std::string address(detail::trim(url));
  TARNWICK_TRY(validate_remote_url(address));
  git_remote* raw = nullptr;
  // An anonymous remote has no name and is not saved to the configuration, so probing an address
  // leaves the vault's remotes as they were.
  TARNWICK_GIT_TRY(git_remote_create_anonymous(&raw, repository.get(), address.c_str()));
  const detail::RemoteHandle remote(raw);
  CallbackState state(accounts::ssh_key_for(repository.get()));
  auto advertised = detail::connect_and_list(remote.get(), GIT_DIRECTION_FETCH, state);
  // Runs before the result is looked at, so the connection is closed after a failed listing too.
  // Its own return code is ignored, and the error reported is the one already held in advertised.
  git_remote_disconnect(remote.get());
  if (!advertised)
    return std::unexpected(std::move(advertised.error()));
  // Counts branches only: HEAD, refs/heads/main, refs/heads/dev and refs/tags/v1 give 2.
  const auto branches = std::count_if(advertised->begin(), advertised->end(), [](const auto& ref) {
    return ref.name.starts_with("refs/heads/");
  });
  return RemoteVerification{address, now_in_milliseconds(), static_cast<std::uint64_t>(branches)};
}

std::expected<std::vector<std::string>, GitError> remote_tags(
    const std::filesystem::path& root, const std::optional<std::string>& requested) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  TARNWICK_TRY_ASSIGN(const auto status, status::status_of(repository.get()));
  TARNWICK_TRY_ASSIGN(const auto name, resolve_remote(repository.get(), status, requested));
  TARNWICK_TRY_ASSIGN(auto remote, detail::lookup_remote(repository.get(), name));
  CallbackState state(accounts::ssh_key_for(repository.get()));
  auto advertised = detail::connect_and_list(remote.get(), GIT_DIRECTION_FETCH, state);
  if (!advertised)
    return std::unexpected(std::move(advertised.error()));
  // Unlike in verify_remote_url, a failed disconnect fails the call here.
  TARNWICK_GIT_TRY(git_remote_disconnect(remote.get()));

  constexpr std::string_view prefix = "refs/tags/";
  std::vector<std::string> tags;
  for (const auto& ref : *advertised) {
    // An annotated tag is advertised twice, as refs/tags/v1 and as refs/tags/v1^{} for the object
    // it points to. Dropping the second keeps one entry, "v1", once the prefix of 10 characters is
    // cut off.
    if (ref.name.starts_with(prefix) && !ref.name.ends_with("^{}"))
      tags.push_back(ref.name.substr(prefix.size()));
  }
  std::sort(tags.begin(), tags.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags;
}

std::expected<RepositoryStatus, GitError> delete_remote_tag(
    const std::filesystem::path& root, const std::string& name,
    const std::optional<std::string>& requested) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  TARNWICK_TRY_ASSIGN(const auto status, status::status_of(repository.get()));
  TARNWICK_TRY_ASSIGN(const auto remote, resolve_remote(repository.get(), status, requested));
  // The name is pasted into a refspec, so it is checked before the push. An empty one would leave
  // the bare prefix refs/tags/ as the target.
  if (name.empty() || name.front() == '-' || detail::holds_nul(name) ||
      name.find("..") != std::string::npos)
    return std::unexpected(GitError::plain("\u2018" + name + "\u2019 is not a valid tag name."));
  // Nothing before the colon means "delete the destination": the tag v1 becomes ":refs/tags/v1".
  return push_deletion(repository.get(), remote, ":refs/tags/" + name);
}

std::expected<RepositoryStatus, GitError> delete_remote_branch(
    const std::filesystem::path& root, const std::string& name,
    const std::optional<std::string>& requested) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  TARNWICK_TRY_ASSIGN(const auto status, status::status_of(repository.get()));
  TARNWICK_TRY_ASSIGN(const auto remote, resolve_remote(repository.get(), status, requested));
  std::string branch = name;
  // Accepts the remote-tracking form as well: with the remote origin, "origin/feature/x" becomes
  // "feature/x". One prefix is removed at most, and the checks come afterwards so that "origin/",
  // now empty, is refused.
  if (branch.starts_with(remote + "/"))
    branch.erase(0, remote.size() + 1);
  if (branch.empty() || branch.front() == '-' || detail::holds_nul(branch))
    return std::unexpected(
        GitError::of_kind(GitErrorKind::invalid_branch_name,
                          "\u2018" + branch + "\u2019 is not a valid branch name."));
  // Only the exact upstream is protected. If the vault tracks origin/main, deleting main on a
  // remote named backup still goes ahead.
  if (status.upstream == remote + "/" + branch)
    return std::unexpected(GitError::plain(
        "\u2018" + branch +
        "\u2019 is the branch this vault is tracking. Switch to another one first."));
  return push_deletion(repository.get(), remote, ":refs/heads/" + branch);
}

}  // namespace tarnwick::git::remotes
