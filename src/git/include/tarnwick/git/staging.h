// Putting a vault under Git and moving changes into commits: initialise with
// the ignore rules, stage and unstage, restore tracked files from the index,
// move untracked files to the Trash, commit, amend, and extend ".gitignore".
//
// Paths from the front end are literal vault-relative paths: a path names that
// file or everything below that folder, and glob characters in it are plain
// characters. Each operation opens the repository at the vault root, checks
// every path before it changes anything, and answers the status read after
// its work.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/status.h"

namespace tarnwick::git::staging {

using status::RepositoryStatus;

// The message of a commit written without a usable one.
inline constexpr std::string_view kDefaultCommitMessage = "Update Tarnwick vault";
// The ignore lines of a new repository, in this order.
inline constexpr std::string_view kInitialIgnoreLines[] = {".DS_Store", ".tarnwick/"};

// Moves a file or folder to the user's Trash; the error is the Trash's text.
using Trash = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Writes a commit of the index on top of HEAD (no parent for the first one),
// updating "HEAD"; the message is trimmed, "Update Tarnwick vault" when empty,
// and refused when it holds a NUL. Entries added with intent to add are left
// out. During a merge the commits "MERGE_HEAD" names are further parents, and
// the merge's state files are removed once the commit is written.
std::expected<git_oid, GitError> write_commit(git_repository* repository, std::string_view message);

// Adds the lines that ".gitignore" in the root does not hold yet, in request
// order, after the file's existing bytes. Nothing is written when none is
// missing. A ".gitignore" that is not a plain file (a link, wherever it
// points, or a folder) is refused, and so is a line with a line break or
// another control character.
std::expected<void, GitError> append_ignore_lines(const std::filesystem::path& root,
                                                  const std::vector<std::string>& lines);

// True when `entry` is `requested`, or lies inside it as a folder.
bool covers(std::string_view requested, std::string_view entry);

// The untracked entries of `status` that one of `requested` covers, in entry
// order.
std::vector<std::string> covered_untracked(const RepositoryStatus& status,
                                           const std::vector<std::string>& requested);

bool is_repository(const std::filesystem::path& root);
std::expected<RepositoryStatus, GitError> repository_status(const std::filesystem::path& root);
std::expected<RepositoryStatus, GitError> initialize(const std::filesystem::path& root);

std::expected<RepositoryStatus, GitError> stage(const std::filesystem::path& root,
                                                const std::vector<std::string>& paths);
std::expected<RepositoryStatus, GitError> stage_all(const std::filesystem::path& root);
std::expected<RepositoryStatus, GitError> unstage(const std::filesystem::path& root,
                                                  const std::vector<std::string>& paths);
std::expected<RepositoryStatus, GitError> unstage_all(const std::filesystem::path& root);
std::expected<RepositoryStatus, GitError> restore_tracked_changes(
    const std::filesystem::path& root, const std::vector<std::string>& paths);
std::expected<RepositoryStatus, GitError> remove_untracked_files(
    const std::filesystem::path& root, const std::vector<std::string>& paths, const Trash& trash);
std::expected<RepositoryStatus, GitError> append_to_gitignore(
    const std::filesystem::path& root, const std::vector<std::string>& patterns);

std::expected<RepositoryStatus, GitError> commit_staged(const std::filesystem::path& root,
                                                        std::string_view message);
std::expected<RepositoryStatus, GitError> commit_all(const std::filesystem::path& root,
                                                     std::string_view message);
std::expected<RepositoryStatus, GitError> commit_empty(const std::filesystem::path& root,
                                                       std::string_view message);
std::expected<RepositoryStatus, GitError> amend_last_commit(
    const std::filesystem::path& root, const std::optional<std::string>& message);

}  // namespace tarnwick::git::staging
