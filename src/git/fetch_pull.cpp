// Fetch, and pull: a fetch followed by bringing the current branch up to
// its upstream.
#include "detail/frame.h"
#include "detail/names.h"
#include "detail/remote_steps.h"
#include "tarnwick/git/accounts.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/git/remotes.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/transfers.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::remotes {

// Fetches from a remote and, for a pull, then brings the upstream's commits into the current
// branch by one of three strategies. Both entry points open the repository at the root, go through
// the same fetch helper and, on success, return a repository status. A pull reads the status first
// to learn the remote and the branch, and resolves the upstream only after the fetch, so it works
// with the commit just downloaded. Strategy names are matched exactly, case included, and other
// text becomes an error.
std::expected<PullStrategy, GitError> parse_pull_strategy(std::string_view text) {
  if (text == "fastForwardOnly")
    return PullStrategy::fast_forward_only;
  if (text == "rebase")
    return PullStrategy::rebase;
  if (text == "merge")
    return PullStrategy::merge;
  return std::unexpected(detail::unknown_choice(text, "pull strategy"));
}

// A requested remote must have a valid name and exist before it is used. Without a request the
// remote named by the repository status is taken, and having none is an error.
std::expected<void, GitError> fetch_from(git_repository* repository,
                                         const std::optional<std::string>& requested) {
  std::string name;
  if (requested) {
    TARNWICK_TRY(validate_remote_name(*requested));
    TARNWICK_TRY(require_remote(repository, *requested));
    name = *requested;
  } else {
    TARNWICK_TRY_ASSIGN(const auto status, status::status_of(repository));
    if (!status.remote_name)
      return std::unexpected(missing_remote());
    name = *status.remote_name;
  }
  TARNWICK_TRY_ASSIGN(auto remote, detail::lookup_remote(repository, name));
  OwnedStrArray configured;
  TARNWICK_GIT_TRY(git_remote_get_fetch_refspecs(configured.out(), remote.get()));
  std::vector<std::string> refspecs;
  // Refspecs are copied into owned strings, and those that are not valid UTF-8 are left out of the
  // list.
  for (std::size_t i = 0; i < configured.get().count; ++i) {
    if (utf8::is_valid(configured.get().strings[i]))
      refspecs.emplace_back(configured.get().strings[i]);
  }
  // The callback state, the options and the refspec view are named locals, so they all outlive the
  // fetch call that uses them.
  CallbackState state(accounts::ssh_key_for(repository));
  const git_fetch_options options = fetch_options(state);
  const PathspecView specs(refspecs);
  TARNWICK_GIT_TRY(git_remote_fetch(remote.get(), specs.get(), &options, nullptr));
  return {};
}

std::expected<RepositoryStatus, GitError> fetch(const std::filesystem::path& root,
                                                const std::optional<std::string>& remote) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  TARNWICK_TRY(fetch_from(repository.get(), remote));
  return status::status_of(repository.get());
}

std::expected<RepositoryStatus, GitError> pull(const std::filesystem::path& root,
                                               PullStrategy strategy) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  git_repository* repo = repository.get();
  TARNWICK_TRY_ASSIGN(const auto status, status::status_of(repo));
  if (!status.remote_url || !status.remote_name)
    return std::unexpected(missing_remote());
  TARNWICK_TRY(fetch_from(repo, status.remote_name));
  // This check comes after the fetch, so a pull on a detached HEAD fails although its fetch has
  // already run.
  if (!status.branch || status.is_detached_head)
    return std::unexpected(
        GitError::plain("Switch to a branch before pulling; a detached HEAD tracks nothing."));

  const std::string& branch = *status.branch;
  TARNWICK_TRY_ASSIGN(auto local, detail::lookup_branch(repo, branch, GIT_BRANCH_LOCAL));
  git_reference* raw_upstream = nullptr;
  // Every negative result is reported as a missing upstream, whatever libgit2's own error was.
  if (git_branch_upstream(&raw_upstream, local.get()) < 0) {
    return std::unexpected(
        GitError::of_kind(GitErrorKind::no_upstream_branch,
                          "\u2018" + branch + "\u2019 is not linked to the remote yet."));
  }
  const Reference upstream(raw_upstream);
  git_annotated_commit* raw_commit = nullptr;
  TARNWICK_GIT_TRY(git_annotated_commit_from_ref(&raw_commit, repo, upstream.get()));
  const AnnotatedCommit commit(raw_commit);

  switch (strategy) {
    case PullStrategy::fast_forward_only:
      return merging::fast_forward_only(repo, commit.get());
    case PullStrategy::rebase:
      TARNWICK_TRY(rebase_onto(repo, commit.get()));
      // The status read above predates the fetch and the rebase, so it is read again. The local
      // variable of that name does not get in the way, because a name before "::" is looked up
      // only among namespaces and types.
      return status::status_of(repo);
    case PullStrategy::merge:
      break;
  }
  return merging::merge_annotated(repo, commit.get(), branch);
}

}  // namespace tarnwick::git::remotes
