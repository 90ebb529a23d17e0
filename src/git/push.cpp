// Pushes: one branch (optionally under a lease), several with a report, and
// every tag.
#include <algorithm>

#include "detail/frame.h"
#include "detail/names.h"
#include "detail/remote_steps.h"
#include "tarnwick/git/remotes.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/transfers.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::remotes {
namespace {

// Pushes branches and tags to a remote through libgit2 and reads the repository status again
// afterwards. push, push_branches and push_tags each open the repository, read its status and use
// that to resolve which remote is meant. Both kinds of branch push then go through push_branch,
// which under a lease compares the branch the remote advertises with the local remote-tracking
// branch before it forces. A single push fails as a whole, while a push of several branches
// collects a failure for each branch and carries on.
GitError moved() {
  return GitError::of_kind(GitErrorKind::force_push_rejected,
                           "The remote branch has moved since the last fetch.");
}

// Where the remote-tracking branch says the remote's branch is.
std::optional<git_oid> tracked_position(git_repository* repository, const std::string& remote,
                                        const std::string& branch) {
  const auto tracking = detail::lookup_branch(repository, remote + "/" + branch, GIT_BRANCH_REMOTE);
  if (!tracking)
    return std::nullopt;
  // A symbolic reference has no direct target and gives null here, which counts as having no known
  // position.
  const git_oid* target = git_reference_target(tracking->get());
  if (target == nullptr)
    return std::nullopt;
  return *target;
}

}  // namespace

json::Json PushFailure::to_json() const {
  json::Json out = json::Json::object();
  out["branch"] = branch;
  out["message"] = message;
  return out;
}

json::Json PushReport::to_json() const {
  json::Json out = json::Json::object();
  out["status"] = status.to_json();
  json::Json list = json::Json::array();
  for (const auto& failure : failures)
    list.push_back(failure.to_json());
  out["failures"] = std::move(list);
  return out;
}

std::expected<void, GitError> push_branch(git_repository* repository, const std::string& remote,
                                          const std::string& branch, bool lease) {
  TARNWICK_TRY_ASSIGN(auto handle, detail::lookup_remote(repository, remote));
  // Looked up before anything is sent, so a missing local branch fails early; the handle is used
  // again below to set the upstream.
  TARNWICK_TRY_ASSIGN(auto local, detail::lookup_branch(repository, branch, GIT_BRANCH_LOCAL));

  detail::PushCheck check;
  if (lease) {
    const std::optional<git_oid> expected = tracked_position(repository, remote, branch);
    const std::string wanted = "refs/heads/" + branch;
    // Captures by copy, because the check is handed to push_refspecs after the locals of this
    // block are gone.
    check =
        [expected, wanted](
            const std::vector<detail::AdvertisedRef>& advertised) -> std::expected<void, GitError> {
      const auto found = std::find_if(advertised.begin(), advertised.end(),
                                      [&](const auto& ref) { return ref.name == wanted; });
      // A branch absent from the remote passes only if none was tracked, and a present one only if
      // it was tracked at the same commit. If tracking holds commit A and the remote advertises B,
      // the push is refused; so is one whose tracked branch is gone from the remote.
      const bool passes =
          found == advertised.end() ? !expected : expected && git_oid_equal(&found->id, &*expected);
      if (!passes)
        return std::unexpected(moved());
      return {};
    };
  }
  // With a lease, topic gives +refs/heads/topic:refs/heads/topic. The plus allows history to be
  // replaced, so it must stay paired with the check above.
  const std::string refspec =
      std::string(lease ? "+" : "") + "refs/heads/" + branch + ":refs/heads/" + branch;
  TARNWICK_TRY(detail::push_refspecs(
      handle.get(), {refspec}, check,
      lease ? std::optional(GitErrorKind::force_push_rejected) : std::nullopt));

  git_reference* raw_upstream = nullptr;
  // An existing upstream is kept, even one on another remote. The reference is fetched just to
  // test for it and is freed at once.
  if (git_branch_upstream(&raw_upstream, local.get()) == 0) {
    git_reference_free(raw_upstream);
    return {};
  }
  const std::string upstream = remote + "/" + branch;
  git_branch_set_upstream(local.get(), upstream.c_str());
  return {};
}

std::expected<RepositoryStatus, GitError> push(const std::filesystem::path& root,
                                               const std::optional<std::string>& remote,
                                               const std::optional<std::string>& branch,
                                               bool force_with_lease) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  git_repository* repo = repository.get();
  TARNWICK_TRY_ASSIGN(const auto status, status::status_of(repo));
  TARNWICK_TRY_ASSIGN(const auto name, resolve_remote(repo, status, remote));
  std::string pushed;
  // An explicit branch wins even on a detached HEAD; only the fallback needs a current branch.
  if (branch) {
    pushed = *branch;
  } else if (status.branch && !status.is_detached_head) {
    pushed = *status.branch;
  } else {
    return std::unexpected(GitError::plain("Switch to a branch before pushing."));
  }
  TARNWICK_TRY(push_branch(repo, name, pushed, force_with_lease));
  return status::status_of(repo);
}

std::expected<PushReport, GitError> push_branches(const std::filesystem::path& root,
                                                  const std::vector<std::string>& branches,
                                                  const std::optional<std::string>& remote) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  git_repository* repo = repository.get();
  TARNWICK_TRY_ASSIGN(const auto status, status::status_of(repo));
  TARNWICK_TRY_ASSIGN(const auto name, resolve_remote(repo, status, remote));
  std::vector<PushFailure> failures;
  for (const auto& branch : branches) {
    // Tested first so that the report carries this message instead of the lookup error push_branch
    // would return.
    if (!detail::lookup_branch(repo, branch, GIT_BRANCH_LOCAL)) {
      failures.push_back({branch, "There is no local branch named \u2018" + branch + "\u2019."});
      continue;
    }
    // Without a lease the refspec has no plus, so these pushes are not forced. A refusal is
    // recorded and the loop goes on.
    if (auto pushed = push_branch(repo, name, branch, false); !pushed)
      failures.push_back({branch, std::move(pushed.error().message)});
  }
  TARNWICK_TRY_ASSIGN(auto after, status::status_of(repo));
  return PushReport{std::move(after), std::move(failures)};
}

std::expected<RepositoryStatus, GitError> push_tags(const std::filesystem::path& root,
                                                    const std::optional<std::string>& remote) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  git_repository* repo = repository.get();
  TARNWICK_TRY_ASSIGN(const auto status, status::status_of(repo));
  TARNWICK_TRY_ASSIGN(const auto name, resolve_remote(repo, status, remote));
  OwnedStrArray tags;
  TARNWICK_GIT_TRY(git_tag_list(tags.out(), repo));
  std::vector<std::string> refspecs;
  for (std::size_t i = 0; i < tags.get().count; ++i) {
    const std::string tag = tags.get().strings[i];
    if (utf8::is_valid(tag))
      refspecs.push_back("refs/tags/" + tag + ":refs/tags/" + tag);
  }
  // The tags go out in one push call. With no tag whose name is valid UTF-8, the push is skipped
  // and the call still succeeds.
  if (!refspecs.empty()) {
    TARNWICK_TRY_ASSIGN(auto handle, detail::lookup_remote(repo, name));
    TARNWICK_TRY(detail::push_refspecs(handle.get(), refspecs));
  }
  return status::status_of(repo);
}

}  // namespace tarnwick::git::remotes
