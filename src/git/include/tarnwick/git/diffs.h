// What changed and what a file said: the patch of one file in the working
// tree, the index or a commit; a commit's patch, statistics and changed
// paths; the changes between two revisions or a revision and the working
// tree; a file's text at a revision or in the index; the common ancestor of
// two revisions; the two texts of a file for a prose comparison. And the
// writes: one hunk staged, unstaged or discarded, a patch applied, files
// restored from a revision.
//
// Paths are literal vault-relative paths (a path names that file or
// everything below that folder; glob characters are plain characters). A
// revision is any text libgit2's revision parser accepts that peels to a
// commit. Every patch is Git's unified text as libgit2 prints it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/history.h"
#include "tarnwick/git/status.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::diffs {

using status::RepositoryStatus;

// The "to" revision that stands for the working tree seen through the index.
inline constexpr std::string_view kWorktree = "WORKTREE";

struct FileDiff {
  static constexpr std::string_view json_name = "FileDiff";

  std::string path;                          // as asked
  std::optional<std::string> original_path;  // the first change's old path when it differs
  bool is_staged = false;
  std::string patch;
  bool is_binary = false;

  // {"path", "originalPath", "isStaged", "patch", "isBinary"}
  json::Json to_json() const;
};

struct CommitPatch {
  static constexpr std::string_view json_name = "CommitPatch";

  history::CommitSummary commit;
  std::string committer_name;
  std::string committer_email;
  std::int64_t committed_at = 0;
  std::string stat;  // libgit2's full statistics text, 80 columns
  std::string patch;

  // {"commit", "committerName", "committerEmail", "committedAt", "stat", "patch"}
  json::Json to_json() const;
};

struct CommitStats {
  static constexpr std::string_view json_name = "CommitStats";

  std::uint64_t files = 0;
  std::uint64_t insertions = 0;
  std::uint64_t deletions = 0;

  // {"files", "insertions", "deletions"}
  json::Json to_json() const;
};

struct CommitFileChange {
  static constexpr std::string_view json_name = "CommitFileChange";

  std::string path;
  std::optional<std::string> original_path;
  std::string status;  // one letter

  // {"path", "originalPath", "status"}
  json::Json to_json() const;
  friend bool operator==(const CommitFileChange&, const CommitFileChange&) = default;
};

struct ProseVersions {
  static constexpr std::string_view json_name = "ProseVersions";

  std::optional<std::string> old_text;
  std::optional<std::string> new_text;

  // {"old", "new"}
  json::Json to_json() const;
};

// The staged (HEAD to index) or unstaged (index to working tree, untracked
// files in full) diff of one path, 3 lines of context.
std::expected<FileDiff, GitError> diff(const std::filesystem::path& root, const std::string& path,
                                       bool staged);
// The change the commit made to the path against its first parent.
std::expected<FileDiff, GitError> diff_in_revision(const std::filesystem::path& root,
                                                   const std::string& path,
                                                   const std::string& reference);
// The path from one revision to another, or to "WORKTREE".
std::expected<FileDiff, GitError> diff_between(const std::filesystem::path& root,
                                               const std::string& path, const std::string& from,
                                               const std::string& to);

std::expected<CommitPatch, GitError> commit_patch(const std::filesystem::path& root,
                                                  const std::string& reference);
std::expected<CommitStats, GitError> commit_stats(const std::filesystem::path& root,
                                                  const std::string& reference);
// The commit's changed paths against its first parent, renames and copies
// detected.
std::expected<std::vector<CommitFileChange>, GitError> files_changed(
    const std::filesystem::path& root, const std::string& reference);
// The paths that differ between two revisions, or a revision and "WORKTREE"
// (untracked files included).
std::expected<std::vector<CommitFileChange>, GitError> files_changed_between(
    const std::filesystem::path& root, const std::string& from, const std::string& to);

// The file's text in the commit; "badRevision" "‘{}’ is not in ‘{}’." when
// the path is not a file there.
std::expected<std::string, GitError> file_contents(const std::filesystem::path& root,
                                                   const std::string& path,
                                                   const std::string& reference);
// The staged text; "" without an index entry.
std::expected<std::string, GitError> index_contents(const std::filesystem::path& root,
                                                    const std::string& path);
// The full id of the best common ancestor.
std::expected<std::string, GitError> merge_base(const std::filesystem::path& root,
                                                const std::string& left, const std::string& right);
// The texts before and after the staged or unstaged change.
std::expected<ProseVersions, GitError> prose_versions(const std::filesystem::path& root,
                                                      const std::string& path, bool staged);
// The texts in the commit's first parent and in the commit.
std::expected<ProseVersions, GitError> prose_versions_in_revision(const std::filesystem::path& root,
                                                                  const std::string& path,
                                                                  const std::string& reference);

// What a hunk command does with the hunk.
enum class HunkAction { stage, unstage, discard };

// The old and new ranges of a hunk header: (start, count) each.
struct HunkRanges {
  std::uint32_t old_start = 0;
  std::uint32_t old_lines = 0;
  std::uint32_t new_start = 0;
  std::uint32_t new_lines = 0;
  friend bool operator==(const HunkRanges&, const HunkRanges&) = default;
};

// "@@ -" old " +" new " @@" and anything after; a range is "start" or
// "start,count" in unsigned 32-bit decimal, one leading "+" allowed.
std::optional<HunkRanges> hunk_ranges(std::string_view header);

// Stages the unstaged hunk with the header's ranges, unstages the staged one,
// or throws the unstaged one away in the working file.
std::expected<RepositoryStatus, GitError> apply_hunk(const std::filesystem::path& root,
                                                     const std::string& path,
                                                     const std::string& header, HunkAction action);
// Applies a patch that names only `path` to the index or the working tree.
std::expected<RepositoryStatus, GitError> apply_patch(const std::filesystem::path& root,
                                                      const std::string& path,
                                                      const std::string& patch, bool to_index);
// Rewrites the working files of the paths with their content in the commit;
// the index stays as it is.
std::expected<RepositoryStatus, GitError> restore(const std::filesystem::path& root,
                                                  const std::vector<std::string>& paths,
                                                  const std::string& reference);

}  // namespace tarnwick::git::diffs
