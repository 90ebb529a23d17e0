// RepositoryStatus: the record in which the front end sees a repository —
// branch and upstream, how far they moved apart, the changed paths with their
// conflicts, and the operation in progress with its progress and messages.
// Built fresh from the repository on every call; nothing is written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::status {

// At most this many entries are listed; counting goes on past it.
inline constexpr std::size_t kEntryLimit = 10000;

struct StatusEntry {
  std::string path;
  std::optional<std::string> original_path;
  std::string staged;    // added, modified, deleted, renamed, unmodified
  std::string worktree;  // untracked, modified, deleted, renamed, unmodified, conflicted
  std::optional<std::string> conflict;

  // {"path", "staged", "worktree", "originalPath", "conflict"}
  json::Json to_json() const;
};

struct RepositoryStatus {
  static constexpr std::string_view json_name = "RepositoryStatus";

  std::optional<std::string> branch;
  bool is_detached_head = false;
  std::optional<std::string> head_commit_id;
  std::optional<std::string> upstream;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::string divergence = "unknown";
  std::optional<std::string> remote_name;
  std::optional<std::string> remote_url;
  std::uint64_t staged_count = 0;
  std::uint64_t unstaged_count = 0;
  std::uint64_t untracked_count = 0;
  std::uint64_t conflict_count = 0;
  std::vector<StatusEntry> entries;
  bool did_hit_change_limit = false;
  std::string operation = "none";
  std::optional<std::uint64_t> operation_current_step;
  std::optional<std::uint64_t> operation_total_steps;
  bool is_mid_operation = false;
  std::optional<std::string> input_template;
  std::optional<std::string> rebase_message;
  std::vector<std::string> head_ref_names;
  std::optional<std::string> merge_head_commit_id;
  std::vector<std::string> merge_head_ref_names;

  json::Json to_json() const;
};

// The status of the repository; only a failure to list the changed paths is
// an error, every other read falls back to its empty value.
std::expected<RepositoryStatus, GitError> status_of(git_repository* repository);

// Short names of the references pointing at `id` (directly, or peeled, so
// annotated tags count), sorted by bytes without duplicates.
std::vector<std::string> ref_names(git_repository* repository, const git_oid& id);

// Progress of a multi-step operation as (current step, total steps), read
// from the state files in the Git folder; nullopt when there is none.
struct Progress {
  std::uint64_t current;
  std::uint64_t total;
};
std::optional<Progress> operation_progress(const std::string& git_folder,
                                           std::string_view operation);

// The two readers of the step files: a whole file as an unsigned decimal
// number, and the count of its lines that are neither blank nor comments.
std::optional<std::uint64_t> read_number(const std::string& file);
std::uint64_t count_lines(const std::string& file);

}  // namespace tarnwick::git::status
