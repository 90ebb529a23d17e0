// Building RepositoryStatus: the status list with its counts and cap, the
// conflict table from the index, HEAD and branch, upstream with ahead/behind
// and divergence, the remote, and the operation in progress with the state
// files that describe it.
#include "tarnwick/git/status.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>

#include "detail/changed_paths.h"
#include "detail/files.h"
#include "detail/index_steps.h"
#include "detail/text.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::status {
namespace {

using json::Json;

// Turns a repository's state into one RepositoryStatus value that can be written out as JSON.
// status_of drives the work: collect_entries runs first, and its failure is what makes the whole
// call fail, while later steps leave their fields at the defaults when something cannot be read.
// HEAD is resolved next, because the branch name feeds read_upstream and the upstream name feeds
// read_remote. The operation name then decides which state files supply the progress, the message
// and the incoming commit. Raw libgit2 pointers go into owning handles right after the call that
// yields them, so early returns release them.
Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}
Json optional_json(const std::optional<std::uint64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string oid_text(const git_oid& id) {
  // Room for the full hex id plus the terminating NUL that git_oid_tostr writes.
  char buffer[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buffer, sizeof buffer, &id);
  return buffer;
}

// A UTF-8 text from libgit2, or nullopt for null or invalid bytes.
std::optional<std::string> utf8_or_none(const char* text) {
  if (text == nullptr || !utf8::is_valid(text))
    return std::nullopt;
  return std::string(text);
}

// The conflict kind from which sides of the index conflict are present.
std::optional<std::string> conflict_kind(bool ancestor, bool ours, bool theirs) {
  // Without an ancestor the path is new on whichever sides hold it. With one, a missing side means
  // that side deleted it: ancestor and theirs present but not ours gives "deletedByUs".
  if (!ancestor) {
    if (ours && theirs)
      return "bothAdded";
    if (ours)
      return "addedByUs";
    if (theirs)
      return "addedByThem";
    return std::nullopt;
  }
  if (ours && theirs)
    return "bothModified";
  if (ours)
    return "deletedByThem";
  if (theirs)
    return "deletedByUs";
  return "bothDeleted";
}

// Maps each conflicted path to its kind, so collect_entries can look a kind up by path instead of
// walking the index again per entry. A null index or a failed iterator gives an empty table, and
// the caller then falls back to a default kind.
std::map<std::string, std::string> conflict_table(git_index* raw_index) {
  std::map<std::string, std::string> table;
  if (raw_index == nullptr)
    return table;
  git_index_conflict_iterator* raw_iterator = nullptr;
  if (git_index_conflict_iterator_new(&raw_iterator, raw_index) < 0)
    return table;
  ConflictIterator iterator(raw_iterator);
  const git_index_entry *ancestor, *ours, *theirs;
  while (git_index_conflict_next(&ancestor, &ours, &theirs, raw_iterator) == 0) {
    // A side that lacks the file is null, so the path comes from the first side present: ours,
    // then theirs, then the ancestor.
    const git_index_entry* named = ours ? ours : theirs ? theirs : ancestor;
    auto kind = conflict_kind(ancestor != nullptr, ours != nullptr, theirs != nullptr);
    if (named == nullptr || !kind)
      continue;
    table[utf8::lossy(named->path)] = *kind;
  }
  return table;
}

// Whether the index holds the path as added with intent to add only.
bool is_intent_to_add(git_index* index, const char* path) {
  // Stage 0 is the ordinary, unconflicted entry; conflicted paths sit at stages 1 to 3 and are not
  // found here.
  const git_index_entry* entry = index ? git_index_get_bypath(index, path, 0) : nullptr;
  return entry != nullptr && detail::is_intent_to_add(*entry);
}

// A staged type change (a file become a link, say) is a staged change that a
// commit records, so it counts as "modified" (git's porcelain shows "T").
std::string staged_kind(unsigned flags) {
  // The first matching flag wins, so an entry flagged both modified and renamed is reported as
  // "modified"; its old path still reaches original_path in collect_entries.
  if (flags & GIT_STATUS_INDEX_NEW)
    return "added";
  if (flags & (GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_TYPECHANGE))
    return "modified";
  if (flags & GIT_STATUS_INDEX_DELETED)
    return "deleted";
  if (flags & GIT_STATUS_INDEX_RENAMED)
    return "renamed";
  return "unmodified";
}

// Conflicted is tested first because it overrides the other working tree flags: collect_entries
// relies on this value to count the entry as a conflict and nothing else.
std::string worktree_kind(unsigned flags) {
  if (flags & GIT_STATUS_CONFLICTED)
    return "conflicted";
  if (flags & GIT_STATUS_WT_NEW)
    return "untracked";
  if (flags & GIT_STATUS_WT_MODIFIED)
    return "modified";
  if (flags & GIT_STATUS_WT_DELETED)
    return "deleted";
  if (flags & GIT_STATUS_WT_RENAMED)
    return "renamed";
  return "unmodified";
}

// Fills the entries and the four counts. Each libgit2 entry is reduced to a staged kind and a
// working tree kind, corrected for intent to add, counted, and then listed if there is still room
// under kEntryLimit.
std::expected<void, GitError> collect_entries(git_repository* repository,
                                              RepositoryStatus& status) {
  git_status_options options;
  git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                  GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR;
  // Only the paths that may have changed are read, when they can be found
  // quickly; with none, nothing has changed.
  const auto paths = detail::paths_to_read(repository);
  if (paths && paths->empty())
    return {};
  // Stands in when the changed paths are unknown, leaving options.pathspec unset so that the whole
  // tree is read. It is a named local, like paths, so that the strings outlive the view used by
  // git_status_list_new.
  const std::vector<std::string> everything;
  const PathspecView pathspec(paths ? *paths : everything);
  if (paths) {
    // The paths are literal file names. Without this flag a name such as "a[1].txt" would be read
    // as a glob pattern and match "a1.txt" instead.
    options.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    options.pathspec = *pathspec.get();
  }
  git_status_list* raw_list = nullptr;
  if (int code = git_status_list_new(&raw_list, repository, &options); code < 0)
    return std::unexpected(GitError::from_libgit2(code));
  StatusList list(raw_list);

  git_index* raw_index = nullptr;
  // If the index cannot be opened the handle stays null, which conflict_table and is_intent_to_add
  // both accept, so the listing still goes ahead.
  Index index(git_repository_index(&raw_index, repository) == 0 ? raw_index : nullptr);
  auto conflicts = conflict_table(index.get());
  const std::size_t count = git_status_list_entrycount(raw_list);
  // Reserves no more than can be listed, however many changes the repository has.
  status.entries.reserve(std::min(count, kEntryLimit));
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(raw_list, i);
    // When both deltas exist the staged one supplies the paths; the working tree delta is used for
    // entries with nothing staged.
    const git_diff_delta* delta =
        entry->head_to_index ? entry->head_to_index : entry->index_to_workdir;
    if (delta == nullptr)
      continue;
    const char* new_path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    // A path that is not valid UTF-8 is left out before counting, so it appears neither in the
    // entries nor in the counts.
    if (new_path == nullptr || !utf8::is_valid(new_path))
      continue;

    const unsigned flags = entry->status;
    std::string staged = staged_kind(flags);
    std::string worktree = worktree_kind(flags);
    // This correction must come before the counting below, or a file added with intent to add
    // would raise staged_count. Afterwards it counts as unstaged.
    if (staged == "added" && is_intent_to_add(index.get(), new_path)) {
      // Added with intent to add: nothing is staged yet (a commit leaves it
      // out); the working file is the change, as git's porcelain shows it.
      staged = "unmodified";
      if (worktree == "unmodified")
        worktree = "modified";
    }
    if (staged == "unmodified" && worktree == "unmodified")
      continue;

    // A staged change beside an untracked file at the same path (a deletion
    // staged with the file kept) counts on both sides, as git counts it.
    if (worktree == "conflicted") {
      ++status.conflict_count;
    } else {
      if (staged != "unmodified")
        ++status.staged_count;
      if (worktree == "untracked")
        ++status.untracked_count;
      else if (worktree != "unmodified")
        ++status.unstaged_count;
    }
    // The cap comes after the counting and skips rather than breaks, so the counts cover the
    // changes beyond the limit too. The flag is set on the first entry that does not fit: exactly
    // kEntryLimit entries leave it false.
    if (status.entries.size() >= kEntryLimit) {
      status.did_hit_change_limit = true;
      continue;
    }

    StatusEntry listed;
    listed.path = new_path;
    // The old path is recorded when it differs from the new one, as in a rename; for a plain edit
    // libgit2 gives the same path twice and original_path stays empty.
    if (delta->old_file.path && std::string_view(delta->old_file.path) != new_path)
      listed.original_path = utf8::lossy(delta->old_file.path);
    if (worktree == "conflicted") {
      auto found = conflicts.find(listed.path);
      // The fallback covers a path missing from the table, for example because the index could not
      // be opened, so a conflicted entry still carries a kind.
      listed.conflict = found != conflicts.end() ? found->second : "bothModified";
    }
    // The strings are moved last because the conflict test above still reads worktree.
    listed.staged = std::move(staged);
    listed.worktree = std::move(worktree);
    status.entries.push_back(std::move(listed));
  }
  return {};
}

// Branch name of HEAD: a branch's short name, or the unborn branch that the
// symbolic HEAD names.
std::optional<std::string> branch_name(git_repository* repository, git_reference* head) {
  if (head != nullptr && git_reference_is_branch(head)) {
    if (auto name = utf8_or_none(git_reference_shorthand(head)))
      return name;
  }
  git_reference* raw = nullptr;
  // git_reference_lookup does not follow symbolic references, so this sees HEAD itself and works
  // even before the first commit, when git_repository_head fails. A target of "refs/heads/main"
  // gives "main".
  if (git_reference_lookup(&raw, repository, "HEAD") < 0)
    return std::nullopt;
  Reference symbolic(raw);
  if (git_reference_type(raw) != GIT_REFERENCE_SYMBOLIC)
    return std::nullopt;
  auto target = utf8_or_none(git_reference_symbolic_target(raw));
  constexpr std::string_view kHeads = "refs/heads/";
  if (!target || !target->starts_with(kHeads))
    return std::nullopt;
  return target->substr(kHeads.size());
}

// "rewroteHistory" when the HEAD reflog passed through the upstream's tip,
// "bothAdded" when it never did, "unknown" without a readable reflog.
std::string divergence_of(git_repository* repository, const git_oid& upstream_target) {
  git_reflog* raw = nullptr;
  if (git_reflog_read(&raw, repository, "HEAD") < 0)
    return "unknown";
  Reflog reflog(raw);
  const std::size_t count = git_reflog_entrycount(raw);
  if (count == 0)
    return "unknown";
  for (std::size_t i = 0; i < count; ++i) {
    const git_reflog_entry* entry = git_reflog_entry_byindex(raw, i);
    // Both ids of an entry are compared, because the oldest entry's starting commit appears as an
    // old id alone. If commit B is the upstream's tip and is then amended, the amend entry has B
    // as its old id and the answer is "rewroteHistory".
    if (git_oid_equal(git_reflog_entry_id_new(entry), &upstream_target) ||
        git_oid_equal(git_reflog_entry_id_old(entry), &upstream_target))
      return "rewroteHistory";
  }
  return "bothAdded";
}

// Requires status.branch to be set, since it is dereferenced unchecked; status_of tests it first.
// Each early return keeps what was already filled in, so the upstream's name can be known while
// ahead and behind stay at their defaults.
void read_upstream(git_repository* repository, RepositoryStatus& status) {
  git_reference* raw_local = nullptr;
  if (git_branch_lookup(&raw_local, repository, status.branch->c_str(), GIT_BRANCH_LOCAL) < 0)
    return;
  Reference local(raw_local);
  git_reference* raw_upstream = nullptr;
  if (git_branch_upstream(&raw_upstream, raw_local) < 0)
    return;
  Reference upstream(raw_upstream);
  const char* name = nullptr;
  if (git_branch_name(&name, raw_upstream) == 0)
    status.upstream = utf8_or_none(name);

  const git_oid* local_target = git_reference_target(raw_local);
  const git_oid* upstream_target = git_reference_target(raw_upstream);
  // git_reference_target gives null for a symbolic reference, and the graph walk needs two commit
  // ids.
  if (local_target == nullptr || upstream_target == nullptr)
    return;
  std::size_t ahead = 0, behind = 0;
  if (git_graph_ahead_behind(&ahead, &behind, repository, local_target, upstream_target) < 0)
    return;
  status.ahead = ahead;
  status.behind = behind;
  // Divergence needs commits on both sides. With 3 ahead and 0 behind the branch is merely ahead,
  // and the reflog is not read.
  if (ahead > 0 && behind > 0)
    status.divergence = divergence_of(repository, *upstream_target);
}

// Must run after read_upstream: an upstream of "origin/feature/x" gives the remote "origin", the
// text before the first slash. With no upstream, or one without a slash, it takes "origin" if that
// remote exists, else the first one listed.
void read_remote(git_repository* repository, RepositoryStatus& status) {
  if (status.upstream && status.upstream->find('/') != std::string::npos) {
    status.remote_name = status.upstream->substr(0, status.upstream->find('/'));
  } else {
    OwnedStrArray names;
    std::vector<std::string> listed;
    if (git_remote_list(names.out(), repository) == 0) {
      for (std::size_t i = 0; i < names.get().count; ++i) {
        if (auto name = utf8_or_none(names.get().strings[i]))
          listed.push_back(*name);
      }
    }
    if (std::find(listed.begin(), listed.end(), "origin") != listed.end())
      status.remote_name = "origin";
    else if (!listed.empty())
      status.remote_name = listed.front();
  }
  if (!status.remote_name)
    return;
  git_remote* raw = nullptr;
  if (git_remote_lookup(&raw, repository, status.remote_name->c_str()) < 0)
    return;
  Remote remote(raw);
  status.remote_url = utf8_or_none(git_remote_url(raw));
}

// Folds libgit2's states into the names that operation_progress and status_of compare against, so
// a renamed string must change there as well. The mailbox states count as "rebase", which is why
// progress is also sought under rebase-apply.
std::string operation_name(int state) {
  switch (state) {
    case GIT_REPOSITORY_STATE_MERGE:
      return "merge";
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return "revert";
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return "cherryPick";
    case GIT_REPOSITORY_STATE_BISECT:
      return "bisect";
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
      return "rebase";
    default:
      return "none";
  }
}

// The commit named by a state file holding one full id, if it exists.
std::optional<Commit> commit_in_file(git_repository* repository,
                                     const std::filesystem::path& file) {
  auto bytes = detail::read_file(file);
  if (!bytes)
    return std::nullopt;
  std::string text(detail::trim(*bytes));
  git_oid id;
  // The length is checked first because git_oid_fromstr parses the leading digits and ignores what
  // follows. A MERGE_HEAD with two parents trims to 81 characters (40, a newline, 40) and is
  // therefore turned down instead of yielding its first id.
  if (text.size() != GIT_OID_HEXSZ || git_oid_fromstr(&id, text.c_str()) < 0)
    return std::nullopt;
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repository, &id) < 0)
    return std::nullopt;
  return Commit(raw);
}

// Prefers the message of the commit being replayed and falls back to the message file when
// REBASE_HEAD gives no commit or its message is not valid UTF-8. The trimmed views are copied into
// strings because the text they point into is local.
std::optional<std::string> rebase_message(git_repository* repository,
                                          const std::filesystem::path& git_folder) {
  if (auto commit = commit_in_file(repository, git_folder / "REBASE_HEAD")) {
    if (auto message = utf8_or_none(git_commit_message(commit->get())))
      return std::string(detail::trim(*message));
  }
  auto bytes = detail::read_file(git_folder / "rebase-merge" / "message");
  if (!bytes || !utf8::is_valid(*bytes))
    return std::nullopt;
  return std::string(detail::trim(*bytes));
}

}  // namespace

Json StatusEntry::to_json() const {
  Json out = Json::object();
  out["path"] = path;
  out["staged"] = staged;
  out["worktree"] = worktree;
  out["originalPath"] = optional_json(original_path);
  out["conflict"] = optional_json(conflict);
  return out;
}

// Every key is written on each call, with null for absent optional values, so a reader can tell
// "not known" from a missing field.
Json RepositoryStatus::to_json() const {
  Json out = Json::object();
  out["branch"] = optional_json(branch);
  out["isDetachedHead"] = is_detached_head;
  out["headCommitId"] = optional_json(head_commit_id);
  out["upstream"] = optional_json(upstream);
  out["ahead"] = ahead;
  out["behind"] = behind;
  out["divergence"] = divergence;
  out["remoteName"] = optional_json(remote_name);
  out["remoteUrl"] = optional_json(remote_url);
  out["stagedCount"] = staged_count;
  out["unstagedCount"] = unstaged_count;
  out["untrackedCount"] = untracked_count;
  out["conflictCount"] = conflict_count;
  Json listed = Json::array();
  for (const auto& entry : entries)
    listed.push_back(entry.to_json());
  out["entries"] = std::move(listed);
  out["didHitChangeLimit"] = did_hit_change_limit;
  out["operation"] = operation;
  out["operationCurrentStep"] = optional_json(operation_current_step);
  out["operationTotalSteps"] = optional_json(operation_total_steps);
  out["isMidOperation"] = is_mid_operation;
  out["inputTemplate"] = optional_json(input_template);
  out["rebaseMessage"] = optional_json(rebase_message);
  out["headRefNames"] = head_ref_names;
  out["mergeHeadCommitId"] = optional_json(merge_head_commit_id);
  out["mergeHeadRefNames"] = merge_head_ref_names;
  return out;
}

// Accepts surrounding white space, one leading plus sign and then ASCII digits. "+7\n" gives 7,
// while "-1", "7a" and an empty file give nullopt.
std::optional<std::uint64_t> read_number(const std::string& file) {
  auto bytes = detail::read_file(file);
  if (!bytes || !utf8::is_valid(*bytes))
    return std::nullopt;
  std::string_view text = detail::trim(*bytes);
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: 18446744073709551616, one above the 64-bit maximum, ends
  // here.
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Counts the steps in a sequencer file, passing over blank lines and "#" comments. An unreadable
// file counts as 0, so operation_progress can add two files without checking that either exists.
std::uint64_t count_lines(const std::string& file) {
  auto bytes = detail::read_file(file);
  if (!bytes || !utf8::is_valid(*bytes))
    return 0;
  std::uint64_t counted = 0;
  for (std::string_view line : detail::split_lines(*bytes)) {
    std::string_view trimmed = detail::trim(line);
    if (!trimmed.empty() && !trimmed.starts_with('#'))
      ++counted;
  }
  return counted;
}

std::optional<Progress> operation_progress(const std::string& git_folder,
                                           std::string_view operation) {
  const std::filesystem::path folder = git_folder;
  if (operation == "rebase") {
    auto n = read_number(folder / "rebase-merge" / "msgnum");
    auto total = read_number(folder / "rebase-merge" / "end");
    // The pair is replaced as a whole, so a step from one folder is never set against a total from
    // the other.
    if (!n || !total) {
      n = read_number(folder / "rebase-apply" / "next");
      total = read_number(folder / "rebase-apply" / "last");
    }
    if (!n || !total)
      return std::nullopt;
    // Keeps the step between 1 and the total, treating a total of 0 as 1: step 0 of 4 becomes 1,
    // and step 5 of 4 becomes 4.
    std::uint64_t current = *n == 0 ? 1 : std::min(*n, std::max<std::uint64_t>(*total, 1));
    return Progress{current, *total};
  }
  if (operation == "revert" || operation == "cherryPick") {
    std::uint64_t finished = count_lines(folder / "sequencer" / "done");
    std::uint64_t remaining = count_lines(folder / "sequencer" / "todo");
    std::uint64_t total = finished + remaining;
    if (total == 0)
      return std::nullopt;
    // The current step is the one after those finished: 1 done and 2 to do gives 2 of 3. The
    // minimum matters when nothing remains, as 3 done and 0 to do would otherwise give 4 of 3.
    return Progress{std::min(finished + 1, total), total};
  }
  return std::nullopt;
}

std::vector<std::string> ref_names(git_repository* repository, const git_oid& id) {
  std::vector<std::string> names;
  git_reference_iterator* raw_iterator = nullptr;
  if (git_reference_iterator_new(&raw_iterator, repository) < 0)
    return names;
  ReferenceIterator iterator(raw_iterator);
  for (;;) {
    git_reference* raw = nullptr;
    int code = git_reference_next(&raw, raw_iterator);
    if (code == GIT_ITEROVER)
      break;
    if (code < 0)
      continue;
    Reference reference(raw);
    // Symbolic references such as origin/HEAD merely repeat the name of another reference.
    if (git_reference_type(raw) == GIT_REFERENCE_SYMBOLIC)
      continue;
    const git_oid* target = git_reference_target(raw);
    bool points = target != nullptr && git_oid_equal(target, &id);
    // An annotated tag points at a tag object, so its target differs from the commit id until it
    // is peeled.
    if (!points) {
      git_object* peeled = nullptr;
      if (git_reference_peel(&peeled, raw, GIT_OBJECT_COMMIT) == 0) {
        Object owned(peeled);
        points = git_oid_equal(git_object_id(peeled), &id);
      }
    }
    if (!points)
      continue;
    auto short_name = utf8_or_none(git_reference_shorthand(raw));
    if (!short_name)
      continue;
    std::string_view name = *short_name;
    while (name.starts_with("HEAD ->"))
      name.remove_prefix(7);
    name = detail::trim(name);
    if (name.empty() || name == "HEAD")
      continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  // std::unique drops neighbouring duplicates only, hence the sort first. A branch and a tag both
  // called "v1" share a short name and collapse to one.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::expected<RepositoryStatus, GitError> status_of(git_repository* repository) {
  RepositoryStatus status;
  if (auto listed = collect_entries(repository, status); !listed)
    return std::unexpected(std::move(listed.error()));

  git_reference* raw_head = nullptr;
  Reference head(git_repository_head(&raw_head, repository) == 0 ? raw_head : nullptr);
  // Compared with 1 because the call returns a negative code on error, which then counts as not
  // detached.
  status.is_detached_head = git_repository_head_detached(repository) == 1;
  std::optional<git_oid> head_id;
  if (head) {
    git_object* peeled = nullptr;
    if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT) == 0) {
      Object owned(peeled);
      // The id is copied by value, since the pointer dies with the peeled object at the end of
      // this block while head_id is needed further down.
      head_id = *git_object_id(peeled);
      status.head_commit_id = oid_text(*head_id);
    }
  }

  if (status.is_detached_head) {
    // A detached HEAD has no branch, so the first 7 digits of its commit id are shown instead and
    // no upstream is looked up.
    if (status.head_commit_id)
      status.branch = status.head_commit_id->substr(0, 7);
  } else {
    status.branch = branch_name(repository, head.get());
    if (status.branch)
      read_upstream(repository, status);
  }
  read_remote(repository, status);

  status.operation = operation_name(git_repository_state(repository));
  status.is_mid_operation = status.operation != "none";
  const std::filesystem::path git_folder = git_repository_path(repository);
  if (auto progress = operation_progress(git_folder, status.operation)) {
    status.operation_current_step = progress->current;
    status.operation_total_steps = progress->total;
  }
  status.input_template = merging::prepared_message(repository);
  if (status.operation == "rebase")
    status.rebase_message = rebase_message(repository, git_folder);
  if (head_id)
    status.head_ref_names = ref_names(repository, *head_id);

  // Operations other than a merge look for REBASE_HEAD. When the file is absent or does not hold a
  // single commit id, both merge head fields stay unset.
  const char* incoming_file = status.operation == "merge" ? "MERGE_HEAD" : "REBASE_HEAD";
  if (auto incoming = commit_in_file(repository, git_folder / incoming_file)) {
    const git_oid* id = git_commit_id(incoming->get());
    status.merge_head_commit_id = oid_text(*id);
    status.merge_head_ref_names = ref_names(repository, *id);
  }
  return status;
}

}  // namespace tarnwick::git::status
