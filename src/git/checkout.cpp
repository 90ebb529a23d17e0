// Checking out: switching to a local branch (safely, or by force), detaching
// HEAD at a commit, and taking a remote-tracking branch as a new local one.
#include <functional>

#include "detail/frame.h"
#include "detail/names.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::branches {
namespace {

// The safe strategy refuses to overwrite files with local changes, while the forced one replaces
// them. The initializer has to run first, since it sets the remaining fields to their defaults.
git_checkout_options checkout_options(bool force) {
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = force ? GIT_CHECKOUT_FORCE : GIT_CHECKOUT_SAFE;
  return options;
}

// Any failed lookup counts as no such branch, not only a missing one. A name with a NUL is turned
// away first, as it would be cut short and could match another branch.
bool local_branch_exists(git_repository* repository, const std::string& name) {
  if (detail::holds_nul(name))
    return false;
  git_reference* raw = nullptr;
  const int code = git_branch_lookup(&raw, repository, name.c_str(), GIT_BRANCH_LOCAL);
  Reference found(raw);
  return code == 0;
}

std::expected<RepositoryStatus, GitError> switch_to_local(git_repository* repository,
                                                          const std::string& name, bool force) {
  if (!local_branch_exists(repository, name)) {
    return std::unexpected(GitError::of_kind(GitErrorKind::bad_revision,
                                             "Branch \u2018" + name + "\u2019 does not exist."));
  }
  // The full reference name is passed so that a tag of the same name cannot be picked instead, and
  // so that HEAD is attached to the branch and not left detached.
  if (auto switched = switch_to(repository, std::string(kBranchPrefix) + name, force); !switched)
    return std::unexpected(std::move(switched.error()));
  return status::status_of(repository);
}

// Opens the repository and keeps it open while the work runs. The work gets a borrowed pointer,
// which must not outlive the call.
std::expected<RepositoryStatus, GitError> on_repository(
    const std::filesystem::path& root,
    const std::function<std::expected<RepositoryStatus, GitError>(git_repository*)>& work) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  return work(repository->get());
}

}  // namespace

// The reference name must be a full one, as it is used twice: to find the tree to check out and to
// point HEAD at.
std::expected<void, GitError> switch_to(git_repository* repository,
                                        const std::string& reference_name, bool force) {
  git_object* raw = nullptr;
  TARNWICK_GIT_TRY(git_revparse_single(&raw, repository, reference_name.c_str()));
  Object target(raw);
  const git_checkout_options options = checkout_options(force);
  // The files are changed before HEAD is. A safe checkout compares the working tree with the
  // commit HEAD names, so moving HEAD first would make the old files look like local changes. It
  // also means that a refused checkout leaves HEAD where it was.
  TARNWICK_GIT_TRY(git_checkout_tree(repository, raw, &options));
  TARNWICK_GIT_TRY(git_repository_set_head(repository, reference_name.c_str()));
  return {};
}

std::expected<RepositoryStatus, GitError> checkout_branch(const std::filesystem::path& root,
                                                          const std::string& name) {
  return on_repository(
      root, [&](git_repository* repository) { return switch_to_local(repository, name, false); });
}

std::expected<RepositoryStatus, GitError> checkout_branch_force(const std::filesystem::path& root,
                                                                const std::string& name) {
  return on_repository(
      root, [&](git_repository* repository) { return switch_to_local(repository, name, true); });
}

std::expected<RepositoryStatus, GitError> checkout_detached(const std::filesystem::path& root,
                                                            const std::string& reference) {
  return on_repository(
      root, [&](git_repository* repository) -> std::expected<RepositoryStatus, GitError> {
        // Branches, tags and other revisions are all reduced to a commit here, so the steps below
        // need not tell them apart.
        auto commit = resolve(repository, reference);
        if (!commit)
          return std::unexpected(std::move(commit.error()));
        const git_checkout_options options = checkout_options(false);
        // The checkout is always a safe one, and it comes before HEAD moves for the same reason as
        // in switch_to.
        TARNWICK_GIT_TRY(git_checkout_tree(
            repository, reinterpret_cast<const git_object*>(commit->get()), &options));
        // HEAD gets the commit's id and no reference name, which is what detaches it.
        TARNWICK_GIT_TRY(
            git_repository_set_head_detached(repository, git_commit_id(commit->get())));
        return status::status_of(repository);
      });
}

std::expected<RepositoryStatus, GitError> checkout_remote_branch(const std::filesystem::path& root,
                                                                 const std::string& name) {
  return on_repository(
      root, [&](git_repository* repository) -> std::expected<RepositoryStatus, GitError> {
        // Only the first segment is cut off as the remote: "origin/topic/a" gives "topic/a". A
        // name without a slash is used as it stands.
        const std::size_t slash = name.find('/');
        const std::string local = slash == std::string::npos ? name : name.substr(slash + 1);
        // A local branch that already has this name is switched to as it is. It is not moved to
        // the remote's commit, and its upstream is not changed.
        if (local_branch_exists(repository, local))
          return switch_to_local(repository, local, false);
        auto remote = detail::lookup_branch(repository, name, GIT_BRANCH_REMOTE);
        if (!remote)
          return std::unexpected(std::move(remote.error()));
        git_object* raw_commit = nullptr;
        // Creating a branch takes a commit and not a reference, so the remote-tracking reference
        // is peeled first.
        TARNWICK_GIT_TRY(git_reference_peel(&raw_commit, remote->get(), GIT_OBJECT_COMMIT));
        Object commit(raw_commit);
        git_reference* raw_branch = nullptr;
        // The last argument, zero, forbids overwriting an existing branch.
        TARNWICK_GIT_TRY(git_branch_create(&raw_branch, repository, local.c_str(),
                                           reinterpret_cast<git_commit*>(raw_commit), 0));
        Reference created(raw_branch);
        // The upstream takes the short remote-tracking name, "origin/topic" and not "topic". It is
        // set before the switch, so when local changes block the switch, the new branch is already
        // there and a later call takes the path for an existing one.
        TARNWICK_GIT_TRY(git_branch_set_upstream(raw_branch, name.c_str()));
        if (auto switched = switch_to(repository, std::string(kBranchPrefix) + local); !switched)
          return std::unexpected(std::move(switched.error()));
        return status::status_of(repository);
      });
}

}  // namespace tarnwick::git::branches
