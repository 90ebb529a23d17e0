// A stash of the staged changes alone, which libgit2 1.5 cannot make: it is
// built here in the layout Git gives every stash without untracked files, so
// Git and libgit2 list, apply and drop it like any other.
//
//   index commit  tree: the index; parent: HEAD;
//                 message "index on {branch}: {short id} {HEAD's summary}"
//   stash commit  tree: the index; parents: HEAD, the index commit;
//                 message "On {branch}: {message}"
//
// "refs/stash" is moved to the stash commit with a reflog entry carrying its
// message. Then the staged changes leave the working files (the diff from
// HEAD to the index, applied in reverse) and the index is reset to HEAD, so
// unstaged edits stay where they are. The reverse apply is tried before
// anything is recorded: when unstaged edits overlap the staged ones, the call
// fails and no stash is made.
#include "detail/frame.h"
#include "detail/index_steps.h"
#include "detail/index_write.h"
#include "detail/stash_steps.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::stashes {
namespace {

constexpr std::size_t kShortIdLength = 7;

// The short name of HEAD's branch, "HEAD" when detached, "(no branch)" when
// HEAD cannot be read or its name is not UTF-8.
std::string branch_label(git_repository* repository) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repository) < 0)
    return "(no branch)";
  Reference head(raw);
  const char* name = git_reference_shorthand(raw);
  if (name == nullptr || !utf8::is_valid(name))
    return "(no branch)";
  return name;
}

std::expected<Tree, GitError> tree_of(git_commit* commit) {
  git_tree* raw = nullptr;
  TARNWICK_GIT_TRY(git_commit_tree(&raw, commit));
  return Tree(raw);
}

// HEAD's tree to the index's, reversed: the diff that leads from the staged
// state back to HEAD. Binary changes carry their content so they apply too.
std::expected<Diff, GitError> unstaging_diff(git_repository* repository, git_tree* head,
                                             git_tree* staged) {
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.flags |= GIT_DIFF_REVERSE | GIT_DIFF_SHOW_BINARY;
  git_diff* raw = nullptr;
  TARNWICK_GIT_TRY(git_diff_tree_to_tree(&raw, repository, head, staged, &options));
  return Diff(raw);
}

std::expected<void, GitError> apply_to_workdir(git_repository* repository, git_diff* diff,
                                               unsigned int flags) {
  git_apply_options options;
  git_apply_options_init(&options, GIT_APPLY_OPTIONS_VERSION);
  options.flags = flags;
  TARNWICK_GIT_TRY(git_apply(repository, diff, GIT_APPLY_LOCATION_WORKDIR, &options));
  return {};
}

// The two commits of the stash; answers the stash commit's id.
std::expected<git_oid, GitError> record_commits(git_repository* repository,
                                                const git_signature* who, git_commit* head,
                                                git_tree* staged, const std::string& label,
                                                const std::string& message) {
  const char* summary = git_commit_summary(head);
  const std::string short_id =
      std::string(git_oid_tostr_s(git_commit_id(head))).substr(0, kShortIdLength);
  const std::string index_message =
      "index on " + label + ": " + short_id + " " + (summary == nullptr ? "" : summary);
  git_oid index_id;
  const git_commit* index_parents[] = {head};
  TARNWICK_GIT_TRY(git_commit_create(&index_id, repository, nullptr, who, who, nullptr,
                                     index_message.c_str(), staged, 1, index_parents));
  git_commit* raw_index_commit = nullptr;
  TARNWICK_GIT_TRY(git_commit_lookup(&raw_index_commit, repository, &index_id));
  Commit index_commit(raw_index_commit);

  const std::string stash_message = "On " + label + ": " + message;
  git_oid stash_id;
  const git_commit* stash_parents[] = {head, raw_index_commit};
  TARNWICK_GIT_TRY(git_commit_create(&stash_id, repository, nullptr, who, who, nullptr,
                                     stash_message.c_str(), staged, 2, stash_parents));

  TARNWICK_GIT_TRY(git_reference_ensure_log(repository, "refs/stash"));
  git_reference* raw_stash_ref = nullptr;
  TARNWICK_GIT_TRY(git_reference_create(&raw_stash_ref, repository, "refs/stash", &stash_id, 1,
                                        stash_message.c_str()));
  Reference stash_ref(raw_stash_ref);
  return stash_id;
}

}  // namespace

std::expected<RepositoryStatus, GitError> create_stash_staged(
    const std::filesystem::path& root, const std::optional<std::string>& message) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto who = signature(repo);
  if (!who)
    return std::unexpected(std::move(who.error()));
  auto head = head_commit(repo);
  if (!head) {
    return std::unexpected(GitError::of_kind(
        GitErrorKind::no_commits_yet,
        "The repository does not have any commits. Please make an initial commit before "
        "creating a stash."));
  }
  auto text = detail::stash_message(message);
  if (!text)
    return std::unexpected(std::move(text.error()));

  auto staged = detail::index_tree(repo);
  if (!staged)
    return std::unexpected(std::move(staged.error()));
  auto head_tree = tree_of(head->get());
  if (!head_tree)
    return std::unexpected(std::move(head_tree.error()));
  if (git_oid_equal(git_tree_id(head_tree->get()), git_tree_id(staged->get())))
    return std::unexpected(GitError::plain("There are no staged changes to stash."));

  auto diff = unstaging_diff(repo, head_tree->get(), staged->get());
  if (!diff)
    return std::unexpected(std::move(diff.error()));
  if (auto fits = apply_to_workdir(repo, diff->get(), GIT_APPLY_CHECK); !fits)
    return std::unexpected(std::move(fits.error()));

  auto recorded =
      record_commits(repo, who->get(), head->get(), staged->get(), branch_label(repo), *text);
  if (!recorded)
    return std::unexpected(std::move(recorded.error()));

  if (auto applied = apply_to_workdir(repo, diff->get(), 0); !applied)
    return std::unexpected(std::move(applied.error()));
  auto index = detail::index_of(repo);
  if (!index)
    return std::unexpected(std::move(index.error()));
  TARNWICK_GIT_TRY(git_index_read_tree(index->get(), head_tree->get()));
  if (auto written = detail::write_index(repo, index->get()); !written)
    return std::unexpected(std::move(written.error()));
  return status::status_of(repo);
}

}  // namespace tarnwick::git::stashes
