// A vault's past, read-only: the commit log with the labels of the references
// at each commit, the log of one file followed back across renames, the
// per-line blame of a working file, and the remote branch the current branch
// is compared against.
//
// Each operation opens the repository at the vault root, reads, and drops it.
// A repository without commits answers an empty list, never an error. Text
// from the repository is decoded as UTF-8 with replacement characters.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <git2.h>

#include "tarnwick/git/error.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::history {

// The most commits one log call answers; 0 asks for one.
inline constexpr std::uint64_t kMaxLogLength = 1000;

struct CommitSummary {
  static constexpr std::string_view json_name = "CommitSummary";

  std::string id;
  std::string short_id;  // libgit2's unambiguous abbreviation
  std::vector<std::string> parent_ids;
  std::string author_name;
  std::string author_email;
  std::int64_t authored_at = 0;  // author seconds × 1000
  std::string subject;
  std::string body;  // after the first paragraph, trimmed
  std::vector<std::string> decorations;

  // {"id", "shortId", "parentIds", "authorName", "authorEmail", "authoredAt",
  //  "subject", "body", "decorations"}
  json::Json to_json() const;
  friend bool operator==(const CommitSummary&, const CommitSummary&) = default;
};

struct BlameLine {
  static constexpr std::string_view json_name = "BlameLine";

  std::uint64_t line = 0;  // 1-based
  std::string commit_id;   // 40 zeros for an uncommitted line
  std::string short_id;    // the first 8 characters of commit_id
  std::string author_name;
  std::int64_t authored_at = 0;
  std::string summary;
  std::string content;  // without the line feed; a carriage return stays
  bool is_boundary = false;
  bool is_uncommitted = false;

  // {"line", "commitId", "shortId", "authorName", "authoredAt", "summary",
  //  "content", "isBoundary", "isUncommitted"}
  json::Json to_json() const;
  friend bool operator==(const BlameLine&, const BlameLine&) = default;
};

// The log in topological order: from `refs` when given ("HEAD" or full
// reference names; names that do not lead to a commit are passed over),
// otherwise from every reference but "refs/stash" and from HEAD; the first
// `skip` commits left out, then at most `limit` (1 to 1000) of them.
std::expected<std::vector<CommitSummary>, GitError> history(
    const std::filesystem::path& root, std::uint64_t limit, std::uint64_t skip,
    const std::optional<std::vector<std::string>>& refs);

// The commits reachable from HEAD whose difference from their first parent
// touches `path`, newest first, following the file to its old name across a
// rename; at most `limit` (1 to 1000).
std::expected<std::vector<CommitSummary>, GitError> file_history(const std::filesystem::path& root,
                                                                 const std::string& path,
                                                                 std::uint64_t limit);

// One record per line of the working file (a link's own text; the committed
// text when the file cannot be read), lines that differ from HEAD marked
// uncommitted; empty for a file HEAD does not hold.
std::expected<std::vector<BlameLine>, GitError> blame(const std::filesystem::path& root,
                                                      const std::string& path);

// The remote's default branch as "remote/branch" (the remote of the current
// branch's upstream, else "origin"); nullopt when the remote has no HEAD or
// the current branch already tracks that branch.
std::expected<std::optional<std::string>, GitError> base_ref(const std::filesystem::path& root);

// The summary of one commit, without decorations.
CommitSummary summary_of(git_commit* commit);

}  // namespace tarnwick::git::history
