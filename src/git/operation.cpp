// Finishing or abandoning the operation a repository is in the middle of:
// merge, cherry-pick, revert, rebase or bisect.
#include <unistd.h>

#include "detail/files.h"
#include "detail/frame.h"
#include "detail/index_steps.h"
#include "detail/names.h"
#include "detail/put_back.h"
#include "detail/text.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::merging {
namespace {

// Ends whatever operation the repository is in the middle of, either way. Continuing refuses while
// conflicts remain, picks a message and commits the index, with the parents and author that the
// operation calls for; a rebase is handed on to its own code. Aborting puts HEAD or the changed
// files back and then clears the records of the operation. Those records in the Git folder are the
// only state that connects the steps, so they are cleared last: a failure before that leaves the
// operation open for another try.
constexpr const char* kBisectFiles[] = {
    "BISECT_START",        "BISECT_LOG",   "BISECT_TERMS", "BISECT_EXPECTED_REV",
    "BISECT_ANCESTORS_OK", "BISECT_NAMES", "BISECT_RUN"};

std::filesystem::path git_folder(git_repository* repository) {
  return git_repository_path(repository);
}

// Abandons a rebase as `git rebase --abort` does, except that edits of files
// the rebase did not change stay: HEAD returns to the branch (or commit) the
// rebase started from, and only what differs from it goes back.
std::expected<void, GitError> abort_rebase(git_repository* repository) {
  git_rebase* raw_rebase = nullptr;
  TARNWICK_GIT_TRY(git_rebase_open(&raw_rebase, repository, nullptr));
  Rebase rebase(raw_rebase);
  // The id is copied, while `branch` points into the rebase object and is valid only as long as
  // `rebase` lives.
  const git_oid original = *git_rebase_orig_head_id(raw_rebase);
  const char* branch = git_rebase_orig_head_name(raw_rebase);
  git_commit* raw_commit = nullptr;
  TARNWICK_GIT_TRY(git_commit_lookup(&raw_commit, repository, &original));
  Commit commit(raw_commit);
  git_reference* raw_head = nullptr;
  // A rebase started on a detached HEAD has no branch to return to, so the other arm points HEAD
  // straight at the original commit. Both calls pass 1 for force because HEAD already exists, and
  // both write HEAD alone, not the branch.
  if (branch != nullptr && std::string_view(branch).starts_with(branches::kBranchPrefix)) {
    TARNWICK_GIT_TRY(git_reference_symbolic_create(&raw_head, repository, "HEAD", branch, 1,
                                                   "rebase: aborting"));
  } else {
    TARNWICK_GIT_TRY(
        git_reference_create(&raw_head, repository, "HEAD", &original, 1, "rebase: aborting"));
  }
  Reference head(raw_head);
  if (auto put = detail::put_back_changed(repository, raw_commit); !put)
    return put;
  // This removes the folder that `git_rebase_open` reads, so it must follow everything that can
  // fail.
  TARNWICK_GIT_TRY(git_repository_state_cleanup(repository));
  return {};
}

}  // namespace

// The commit being picked, needed for its author. A missing file, a malformed id and an unknown
// commit all give nothing, and the caller then goes on without the original author.
std::optional<Commit> picked_commit(git_repository* repository) {
  auto bytes = detail::read_file(git_folder(repository) / "CHERRY_PICK_HEAD");
  if (!bytes)
    return std::nullopt;
  const std::string text(detail::trim(*bytes));
  git_oid id;
  git_commit* raw = nullptr;
  if (text.size() != GIT_OID_HEXSZ || git_oid_fromstr(&id, text.c_str()) < 0 ||
      git_commit_lookup(&raw, repository, &id) < 0)
    return std::nullopt;
  return Commit(raw);
}

// Records the index as a commit with HEAD as its single parent, which suits both a cherry-pick and
// a revert. A null `author` means the committer is the author too. The signature is only borrowed
// and must stay valid for the whole call.
std::expected<void, GitError> commit_sequence_step(git_repository* repository,
                                                   const std::string& message,
                                                   const git_signature* author) {
  auto committer = signature(repository);
  if (!committer)
    return std::unexpected(std::move(committer.error()));
  auto tree = detail::index_tree(repository);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  auto head = head_commit(repository);
  if (!head) {
    return std::unexpected(
        GitError::of_kind(GitErrorKind::no_commits_yet, "There is nothing to continue."));
  }
  const git_commit* parents[] = {head->get()};
  git_oid id;
  TARNWICK_GIT_TRY(
      git_commit_create(&id, repository, "HEAD", author != nullptr ? author : committer->get(),
                        committer->get(), nullptr, message.c_str(), tree->get(), 1, parents));
  // Only after the commit exists, since this deletes the records that mark the operation as
  // unfinished.
  TARNWICK_GIT_TRY(git_repository_state_cleanup(repository));
  return {};
}

std::expected<void, GitError> abort_bisect(git_repository* repository) {
  const std::filesystem::path folder = git_folder(repository);
  // Holds the place the bisect began: a branch name without its prefix, or a commit id. When it is
  // missing or empty, HEAD stays where it is and only the bisect's records are removed.
  const std::string start(detail::trim(detail::read_file(folder / "BISECT_START").value_or("")));
  if (!start.empty() && !detail::holds_nul(start)) {
    const std::string branch = std::string(branches::kBranchPrefix) + start;
    git_reference* raw_branch = nullptr;
    // A branch is tried first so that HEAD ends up attached to it again. Read as a plain revision,
    // "main" would resolve too, but leave HEAD detached at its commit.
    if (git_reference_lookup(&raw_branch, repository, branch.c_str()) == 0) {
      Reference found(raw_branch);
      if (auto switched = branches::switch_to(repository, branch); !switched)
        return switched;
    } else {
      git_object* raw = nullptr;
      if (git_revparse_single(&raw, repository, start.c_str()) == 0) {
        Object named(raw);
        git_object* peeled = nullptr;
        TARNWICK_GIT_TRY(git_object_peel(&peeled, raw, GIT_OBJECT_COMMIT));
        Object commit(peeled);
        TARNWICK_GIT_TRY(git_repository_set_head_detached(repository, git_object_id(peeled)));
        git_checkout_options options;
        git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
        // HEAD has already moved, so to a cautious checkout the files of the bisected commit would
        // look like local edits and be kept. Forcing makes them match the new HEAD, and it
        // overwrites edits to tracked files as well.
        options.checkout_strategy = GIT_CHECKOUT_FORCE;
        TARNWICK_GIT_TRY(git_checkout_head(repository, &options));
      }
    }
  }
  git_reference_iterator* raw_iterator = nullptr;
  TARNWICK_GIT_TRY(git_reference_iterator_glob_new(&raw_iterator, repository, "refs/bisect/*"));
  ReferenceIterator iterator(raw_iterator);
  for (;;) {
    git_reference* raw = nullptr;
    const int code = git_reference_next(&raw, raw_iterator);
    if (code == GIT_ITEROVER)
      break;
    TARNWICK_GIT_TRY(code);
    Reference reference(raw);
    git_reference_delete(raw);
  }
  // Last, because libgit2 knows a bisect by its "BISECT_LOG"; an earlier error return leaves the
  // repository in that state, with the starting point still recorded. Not every bisect writes all
  // of these, and a name that does not exist is no error.
  for (const char* name : kBisectFiles)
    ::unlink((folder / name).c_str());
  return {};
}

std::expected<RepositoryStatus, GitError> continue_operation(
    const std::filesystem::path& root, const std::optional<std::string>& message) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto status = status::status_of(repo);
  if (!status)
    return std::unexpected(std::move(status.error()));
  if (status->conflict_count > 0) {
    return std::unexpected(GitError::of_kind(GitErrorKind::unmerged_changes,
                                             "Resolve all merge conflicts before continuing."));
  }
  // The caller's message wins if anything is left after trimming; "  " counts as none. If there is
  // no prepared message either, `text` stays empty and each operation uses its own default.
  std::optional<std::string> text;
  if (message && !detail::trim(*message).empty())
    text = std::string(detail::trim(*message));
  else
    text = prepared_message(repo);
  // libgit2 takes the message as a C string, which would end at the NUL.
  if (text && detail::holds_nul(*text))
    return std::unexpected(GitError::plain("A commit message cannot hold a NUL character."));

  // A reference into `status`, which therefore has to live until the comparisons are done.
  const std::string& operation = status->operation;
  std::expected<void, GitError> done;
  if (operation == "merge") {
    done = commit_merge(repo, text.value_or(std::string(kDefaultMergeMessage)));
  } else if (operation == "revert") {
    done = commit_sequence_step(repo, text.value_or(std::string(kDefaultContinueMessage)), nullptr);
  } else if (operation == "cherryPick") {
    // `picked` needs a name of its own: the author signature belongs to the commit and would
    // dangle if that were a temporary. The pick keeps its original author, while the committer is
    // the current identity.
    const auto picked = picked_commit(repo);
    done = commit_sequence_step(repo, text.value_or(std::string(kDefaultContinueMessage)),
                                picked ? git_commit_author(picked->get()) : nullptr);
  } else if (operation == "rebase") {
    done = continue_rebase(repo);
  } else {
    // A bisect ends up here as well: it can be aborted, but there is nothing in it to commit.
    return std::unexpected(GitError::plain("There is no Git operation to continue."));
  }
  if (!done)
    return std::unexpected(std::move(done.error()));
  return status::status_of(repo);
}

std::expected<RepositoryStatus, GitError> abort_operation(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  std::expected<void, GitError> done;
  switch (git_repository_state(repo)) {
    case GIT_REPOSITORY_STATE_NONE:
      return std::unexpected(GitError::plain("There is no Git operation to abort."));
    case GIT_REPOSITORY_STATE_MERGE:
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      // With no commit at HEAD there is nothing to put back, and only the cleanup runs.
      if (auto head = head_commit(repo)) {
        done = detail::put_back_changed(repo, head->get());
        if (!done)
          break;
      }
      if (int code = git_repository_state_cleanup(repo); code < 0)
        done = std::unexpected(GitError::from_libgit2(code));
      break;
    case GIT_REPOSITORY_STATE_BISECT:
      done = abort_bisect(repo);
      break;
    default:  // every kind of rebase
      done = abort_rebase(repo);
      break;
  }
  if (!done)
    return std::unexpected(std::move(done.error()));
  return status::status_of(repo);
}

}  // namespace tarnwick::git::merging
