// Merging into HEAD: naming what to merge, the merge analysis, fast-forwards,
// and the merge commit with every parent "MERGE_HEAD" names.
#include "detail/files.h"
#include "detail/frame.h"
#include "detail/index_steps.h"
#include "detail/names.h"
#include "detail/text.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::merging {
namespace {

// Brings another commit into HEAD. A name becomes an annotated commit, the analysis compares that
// with HEAD, and the result is nothing to do, a fast-forward, or a real merge. A real merge first
// changes the index and working files; without conflicts it is committed at once, otherwise the
// repository stays in its merging state until the merge is continued or aborted. The commit step
// takes its other parents from "MERGE_HEAD" on disk and not from memory, so it serves both the
// immediate and the continued merge.
GitError unusable_merge_head() {
  return GitError::plain(
      "Git cannot commit this merge: \u2018MERGE_HEAD\u2019 is missing or does not name the "
      "commits being merged. Abort the merge and start it again.");
}

// The answer is a set of bits, not one value: libgit2 reports a possible fast-forward together
// with the bit for a normal merge. Callers therefore test single bits with `&`, in an order that
// matters.
std::expected<git_merge_analysis_t, GitError> analyse(git_repository* repository,
                                                      const git_annotated_commit* commit) {
  git_merge_analysis_t analysis;
  git_merge_preference_t preference;
  const git_annotated_commit* heads[] = {commit};
  TARNWICK_GIT_TRY(git_merge_analysis(&analysis, &preference, repository, heads, 1));
  return analysis;
}

}  // namespace

std::expected<AnnotatedCommit, GitError> annotated(git_repository* repository,
                                                   std::string_view name) {
  const std::string text(name);
  // `c_str()` would cut the text at a NUL, so "topic" followed by a NUL and more would find the
  // branch "topic".
  if (!detail::holds_nul(text)) {
    git_reference* raw = nullptr;
    // A reference is tried first because an annotated commit made from one keeps its name, which
    // libgit2 puts into the merge message it prepares.
    if (git_reference_dwim(&raw, repository, text.c_str()) == 0) {
      Reference reference(raw);
      git_annotated_commit* found = nullptr;
      if (git_annotated_commit_from_ref(&found, repository, raw) == 0)
        return AnnotatedCommit(found);
    }
  }
  // Reached when the name is no reference, for instance a commit id, or when the reference could
  // not be annotated. An error from here is the one the caller sees.
  auto commit = branches::resolve(repository, name);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  git_annotated_commit* found = nullptr;
  TARNWICK_GIT_TRY(git_annotated_commit_lookup(&found, repository, git_commit_id(commit->get())));
  return AnnotatedCommit(found);
}

// Moves HEAD's branch, or a detached HEAD itself, to `id` without a new commit. It does not check
// that `id` descends from HEAD; both callers do so through the analysis.
std::expected<void, GitError> fast_forward(git_repository* repository, const git_oid& id) {
  git_commit* raw_commit = nullptr;
  TARNWICK_GIT_TRY(git_commit_lookup(&raw_commit, repository, &id));
  Commit target(raw_commit);
  git_reference* raw_head = nullptr;
  // This gives the reference HEAD resolves to: the branch, or "HEAD" itself when detached.
  TARNWICK_GIT_TRY(git_repository_head(&raw_head, repository));
  Reference head(raw_head);
  const char* head_name = git_reference_name(raw_head);
  const std::string name = utf8::is_valid(head_name) ? head_name : "HEAD";

  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  // Files go first, while HEAD still names the old commit. The checkout measures local edits
  // against HEAD and refuses to overwrite them, so a conflict with an edit returns here with the
  // branch unmoved. Were the branch moved first, the old files would look like edits and stay
  // behind.
  TARNWICK_GIT_TRY(
      git_checkout_tree(repository, reinterpret_cast<const git_object*>(raw_commit), &options));
  git_reference* raw_branch = nullptr;
  TARNWICK_GIT_TRY(git_reference_lookup(&raw_branch, repository, name.c_str()));
  Reference branch(raw_branch);
  git_reference* raw_moved = nullptr;
  TARNWICK_GIT_TRY(git_reference_set_target(&raw_moved, raw_branch, &id, "fast-forward"));
  Reference moved(raw_moved);
  TARNWICK_GIT_TRY(git_repository_set_head(repository, name.c_str()));
  return {};
}

// Reads one commit id per line, in file order, which becomes the order of the parents. It is all
// or nothing: a missing file, a file with only blank lines, or a single bad line gives the same
// error, so a merge is never recorded with a parent left out.
std::expected<std::vector<Commit>, GitError> merge_heads(git_repository* repository) {
  const std::filesystem::path file =
      std::filesystem::path(git_repository_path(repository)) / "MERGE_HEAD";
  auto bytes = detail::read_file(file);
  if (!bytes)
    return std::unexpected(unusable_merge_head());
  std::vector<Commit> commits;
  for (std::string_view line : detail::split_lines(*bytes)) {
    const std::string text(detail::trim(line));
    if (text.empty())
      continue;
    git_oid id;
    git_commit* raw = nullptr;
    // `git_oid_fromstr` reads just the first 40 digits, so the length is compared as well; a line
    // with anything after the id is refused.
    if (text.size() != GIT_OID_HEXSZ || git_oid_fromstr(&id, text.c_str()) < 0 ||
        git_commit_lookup(&raw, repository, &id) < 0)
      return std::unexpected(unusable_merge_head());
    commits.emplace_back(raw);
  }
  if (commits.empty())
    return std::unexpected(unusable_merge_head());
  return commits;
}

// Commits the index as the result of the merge. The index must be free of conflicts, which both
// callers check through the status beforehand.
std::expected<void, GitError> commit_merge(git_repository* repository, const std::string& message) {
  auto identity = signature(repository);
  if (!identity)
    return std::unexpected(std::move(identity.error()));
  auto tree = detail::index_tree(repository);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  auto head = head_commit(repository);
  if (!head) {
    return std::unexpected(
        GitError::of_kind(GitErrorKind::no_commits_yet, "There is nothing to merge into."));
  }
  auto merged = merge_heads(repository);
  if (!merged)
    return std::unexpected(std::move(merged.error()));
  // HEAD comes first, as libgit2 demands of a commit that updates a reference. Two ids in
  // "MERGE_HEAD" thus make three parents. The pointers are borrowed from `head` and `merged`,
  // which must outlive the commit call.
  std::vector<const git_commit*> parents{head->get()};
  for (const auto& commit : *merged)
    parents.push_back(commit.get());
  git_oid id;
  TARNWICK_GIT_TRY(git_commit_create(&id, repository, "HEAD", identity->get(), identity->get(),
                                     nullptr, message.c_str(), tree->get(), parents.size(),
                                     parents.data()));
  // The cleanup deletes "MERGE_HEAD" and the prepared message, so it waits for the commit; if the
  // commit fails, the merge can still be continued or aborted.
  TARNWICK_GIT_TRY(git_repository_state_cleanup(repository));
  return {};
}

// `label` is used only in the fallback message. A success does not mean the merge is finished:
// callers have to look at the conflict count in the status.
std::expected<RepositoryStatus, GitError> merge_annotated(git_repository* repository,
                                                          const git_annotated_commit* commit,
                                                          std::string_view label) {
  auto analysis = analyse(repository, commit);
  if (!analysis)
    return std::unexpected(std::move(analysis.error()));
  if (*analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE)
    return status::status_of(repository);
  // This test stands before the real merge because the bit for a normal merge may be set as well.
  if (*analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) {
    if (auto moved = fast_forward(repository, *git_annotated_commit_id(commit)); !moved)
      return std::unexpected(std::move(moved.error()));
    return status::status_of(repository);
  }
  const git_annotated_commit* heads[] = {commit};
  TARNWICK_GIT_TRY(git_merge(repository, heads, 1, nullptr, nullptr));
  auto status = status::status_of(repository);
  if (!status)
    return std::unexpected(std::move(status.error()));
  // Conflicts are an answer, not an error. The merging state stays on disk, and
  // `continue_operation` makes the commit later.
  if (status->conflict_count > 0)
    return status;
  // Without a prepared message, the label "topic" gives "Merge 'topic'".
  const std::string message =
      prepared_message(repository).value_or("Merge '" + std::string(label) + "'");
  if (auto committed = commit_merge(repository, message); !committed)
    return std::unexpected(std::move(committed.error()));
  return status::status_of(repository);
}

// Unlike `merge_annotated`, this answers diverged histories with an error, before the index, the
// files or any reference has been changed.
std::expected<RepositoryStatus, GitError> fast_forward_only(git_repository* repository,
                                                            const git_annotated_commit* commit) {
  auto analysis = analyse(repository, commit);
  if (!analysis)
    return std::unexpected(std::move(analysis.error()));
  if (*analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE)
    return status::status_of(repository);
  if (!(*analysis & GIT_MERGE_ANALYSIS_FASTFORWARD)) {
    return std::unexpected(GitError::plain(
        "This branch and the remote have both moved on, so it cannot be fast-forwarded."));
  }
  if (auto moved = fast_forward(repository, *git_annotated_commit_id(commit)); !moved)
    return std::unexpected(std::move(moved.error()));
  return status::status_of(repository);
}

std::expected<RepositoryStatus, GitError> merge(const std::filesystem::path& root,
                                                const std::string& name) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  auto commit = annotated(repository->get(), name);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  // The name as typed doubles as the label.
  return merge_annotated(repository->get(), commit->get(), name);
}

}  // namespace tarnwick::git::merging
