// Creating, deleting and renaming local branches.
#include "detail/frame.h"
#include "detail/names.h"
#include "detail/text.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::branches {
namespace {

// Whether the branch's tip is contained in HEAD or, failing that, in its
// upstream.
bool fully_merged(git_repository* repository, git_reference* branch) {
  // The target is null for a symbolic reference, so callers must pass a direct one, as
  // delete_branch does.
  const git_oid* tip = git_reference_target(branch);
  std::vector<git_oid> candidates;
  // HEAD may have no commit yet; then only the upstream can vouch for the branch.
  if (auto head = head_commit(repository))
    candidates.push_back(*git_commit_id(head->get()));
  git_reference* raw = nullptr;
  if (git_branch_upstream(&raw, branch) == 0) {
    Reference upstream(raw);
    if (const git_oid* target = git_reference_target(raw))
      candidates.push_back(*target);
  }
  for (const git_oid& candidate : candidates) {
    // libgit2 does not count a commit as its own descendant, so equality is tested separately. A
    // negative result means the walk failed, and comparing with 1 treats that as not merged.
    if (git_oid_equal(&candidate, tip) || git_graph_descendant_of(repository, &candidate, tip) == 1)
      return true;
  }
  return false;
}

// One reflog entry, copied out of its reflog.
struct LogEntry {
  git_oid id;
  Signature committer;
  std::string message;
};

// The entries of a reflog, newest first.
std::expected<std::vector<LogEntry>, GitError> log_entries(git_reflog* reflog) {
  std::vector<LogEntry> entries;
  for (std::size_t i = 0; i < git_reflog_entrycount(reflog); ++i) {
    const git_reflog_entry* entry = git_reflog_entry_byindex(reflog, i);
    git_signature* committer = nullptr;
    // The entry's signature belongs to the reflog, so it is duplicated; carry_reflog uses these
    // copies after it has dropped the entries themselves.
    TARNWICK_GIT_TRY(git_signature_dup(&committer, git_reflog_entry_committer(entry)));
    const char* message = git_reflog_entry_message(entry);
    entries.push_back(
        {*git_reflog_entry_id_new(entry), Signature(committer), message != nullptr ? message : ""});
  }
  return entries;
}

// libgit2 1.5 starts the renamed branch's reflog afresh with the rename
// alone; git keeps the branch's history of moves under its new name. The old
// entries go back in below the rename's.
std::expected<void, GitError> carry_reflog(git_repository* repository,
                                           const std::vector<LogEntry>& old_entries,
                                           const std::string& new_reference) {
  // With no history to carry, the new reflog is left as the rename made it.
  if (old_entries.empty())
    return {};
  git_reflog* raw = nullptr;
  TARNWICK_GIT_TRY(git_reflog_read(&raw, repository, new_reference.c_str()));
  Reflog reflog(raw);
  // The rename's own entries are copied out before the loop below drops them.
  auto added = log_entries(raw);
  if (!added)
    return std::unexpected(std::move(added.error()));
  // Index 0 is the newest entry and the rest move up after each drop, so dropping it repeatedly
  // empties the log.
  while (git_reflog_entrycount(raw) > 0)
    TARNWICK_GIT_TRY(git_reflog_drop(raw, 0, 0));
  // Appending makes an entry the newest, so the entries go in from oldest to newest. With old
  // entries C, B, A and the rename R, the appends run A, B, C, R and the log reads R, C, B, A.
  // Each append takes its old id from the entry before it, which is why LogEntry keeps only the
  // new id.
  const std::vector<LogEntry>* oldest_first[] = {&old_entries, &*added};
  for (const auto* entries : oldest_first) {
    for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) {
      TARNWICK_GIT_TRY(
          git_reflog_append(raw, &entry->id, entry->committer.get(), entry->message.c_str()));
    }
  }
  // The drops and appends happen in memory until here, so an error before this leaves the reflog
  // on disk as the rename wrote it.
  TARNWICK_GIT_TRY(git_reflog_write(raw));
  return {};
}

}  // namespace

std::expected<RepositoryStatus, GitError> create_branch(
    const std::filesystem::path& root, const std::string& name,
    const std::optional<std::string>& start_point, bool checkout) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  if (auto valid = validate_ref_name(name, kBranchPrefix, "branch"); !valid)
    return std::unexpected(std::move(valid.error()));
  std::optional<Commit> start;
  // A blank start point counts as none given, and the branch then starts at HEAD.
  if (start_point && !detail::trim(*start_point).empty()) {
    auto resolved = resolve(repo, detail::trim(*start_point));
    if (!resolved)
      return std::unexpected(std::move(resolved.error()));
    start = std::move(*resolved);
  } else {
    start = head_commit(repo);
    if (!start) {
      return std::unexpected(GitError::of_kind(GitErrorKind::no_commits_yet,
                                               "Commit something before branching from it."));
    }
  }
  git_reference* raw = nullptr;
  // The final 0 means no overwriting: a name already taken by a branch is an error.
  TARNWICK_GIT_TRY(git_branch_create(&raw, repo, name.c_str(), start->get(), 0));
  Reference created(raw);
  if (checkout) {
    // The branch exists by now, so when the switch fails the error is returned and the new branch
    // stays.
    if (auto switched = switch_to(repo, std::string(kBranchPrefix) + name); !switched)
      return std::unexpected(std::move(switched.error()));
  }
  return status::status_of(repo);
}

std::expected<RepositoryStatus, GitError> delete_branch(const std::filesystem::path& root,
                                                        const std::string& name, bool force) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto branch = detail::lookup_branch(repo, name, GIT_BRANCH_LOCAL);
  if (!branch)
    return std::unexpected(std::move(branch.error()));
  // Tested before the merge check and regardless of force, so forcing does not remove the current
  // branch.
  if (git_branch_is_head(branch->get()) == 1) {
    return std::unexpected(GitError::plain("\u2018" + name +
                                           "\u2019 is the branch you are on. Switch to another "
                                           "one first."));
  }
  // The type test must come before fully_merged, which needs a target id. A symbolic branch has
  // none and is deleted without the merge check, as is any branch when force is set.
  if (!force && git_reference_type(branch->get()) == GIT_REFERENCE_DIRECT &&
      !fully_merged(repo, branch->get())) {
    return std::unexpected(
        GitError::of_kind(GitErrorKind::branch_not_fully_merged,
                          "Branch \u2018" + name + "\u2019 is not fully merged."));
  }
  TARNWICK_GIT_TRY(git_branch_delete(branch->get()));
  return status::status_of(repo);
}

std::expected<RepositoryStatus, GitError> rename_branch(const std::filesystem::path& root,
                                                        const std::string& old_name,
                                                        const std::string& new_name) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  if (auto valid = validate_ref_name(new_name, kBranchPrefix, "branch"); !valid)
    return std::unexpected(std::move(valid.error()));
  auto branch = detail::lookup_branch(repo, old_name, GIT_BRANCH_LOCAL);
  if (!branch)
    return std::unexpected(std::move(branch.error()));
  git_reflog* raw_log = nullptr;
  // The old reflog has to be read before the move, because afterwards it can no longer be found
  // under the old name.
  TARNWICK_GIT_TRY(git_reflog_read(&raw_log, repo, git_reference_name(branch->get())));
  Reflog old_log(raw_log);
  auto old_entries = log_entries(raw_log);
  if (!old_entries)
    return std::unexpected(std::move(old_entries.error()));
  git_reference* raw = nullptr;
  // The 0 refuses to overwrite a branch that already has the new name.
  TARNWICK_GIT_TRY(git_branch_move(&raw, branch->get(), new_name.c_str(), 0));
  Reference renamed(raw);
  // The rename is already done at this point, so an error from here means the branch has its new
  // name but its earlier history was not carried over.
  if (auto carried = carry_reflog(repo, *old_entries, git_reference_name(raw)); !carried)
    return std::unexpected(std::move(carried.error()));
  return status::status_of(repo);
}

}  // namespace tarnwick::git::branches
