// The steps the diff, hunk and patch operations share: naming a commit, the
// one-file diff options, the working diffs of one path, diffs between
// revisions and of a commit, the patch text, and file texts in trees and in
// the index.
#pragma once

#include <git2.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/git/diffs.h"
#include "tarnwick/git/error.h"
#include "tarnwick/git/handles.h"

namespace tarnwick::git::detail {

// A commit named by a revision text: "badRevision" with "No commit was
// named." for a blank text, with libgit2's message when it does not parse or
// peel to a commit.
std::expected<Commit, GitError> resolve_commit(git_repository* repository,
                                               std::string_view revision);

// Diff options restricted to one literal path (the file, or everything below
// a folder of that name), with 3 lines of context and untracked files shown
// in full. The options point into the object, which must outlive them.
class OneFileOptions {
 public:
  explicit OneFileOptions(std::string_view path, bool reverse = false);
  OneFileOptions(const OneFileOptions&) = delete;
  OneFileOptions& operator=(const OneFileOptions&) = delete;

  const git_diff_options* get() const { return &options_; }

 private:
  std::vector<std::string> specs_;
  PathspecView pathspec_;
  git_diff_options options_;
};

// The staged (HEAD tree, or none before the first commit, to the index) or
// unstaged (index to working tree) diff of one path.
std::expected<Diff, GitError> hunk_diff(git_repository* repository, std::string_view path,
                                        bool staged, bool reverse);

// The commit's tree; its first parent's, nullopt for a root commit.
std::expected<Tree, GitError> tree_of(const git_commit* commit);
std::expected<std::optional<Tree>, GitError> parent_tree_of(const git_commit* commit);

// From the "from" commit's tree to the "to" commit's tree, or to the working
// tree through the index when "to" is exactly "WORKTREE".
std::expected<Diff, GitError> diff_between_refs(git_repository* repository, std::string_view from,
                                                std::string_view to,
                                                const git_diff_options* options);

// The commit against its first parent (the empty tree for a root commit),
// libgit2's default options.
std::expected<Diff, GitError> commit_diff(git_repository* repository, const git_commit* commit);

// The diff printed as patch text, and whether a binary notice was printed.
struct PatchText {
  std::string text;
  bool binary_notice = false;
};
std::expected<PatchText, GitError> patch_text(git_diff* diff);

std::expected<diffs::FileDiff, GitError> file_diff(git_diff* diff, const std::string& path,
                                                   bool staged);

// One letter for a change's kind.
std::string status_letter(const git_diff_delta& delta);

// One CommitFileChange per change, after rename and copy detection.
std::expected<std::vector<diffs::CommitFileChange>, GitError> changes_of(git_diff* diff);

// The blob's bytes as text, every invalid UTF-8 sequence replaced by U+FFFD.
std::expected<std::string, GitError> blob_text(git_repository* repository, const git_oid& id);

// The text of the blob at `path` in the tree, or in the commit's tree;
// nullopt when there is none (or it cannot be read).
std::optional<std::string> blob_at(git_repository* repository, const git_tree* tree,
                                   std::string_view path);
std::optional<std::string> committed_text(git_repository* repository, const git_commit* commit,
                                          std::string_view path);

// The text of the path's stage-0 index entry; nullopt when there is none.
std::expected<std::optional<std::string>, GitError> index_text(git_repository* repository,
                                                               std::string_view path);

// Applies the diff to the index (as the index steps write it) or to the
// working tree, refusing a working file below a link before anything is
// written.
std::expected<void, GitError> apply_diff(const std::filesystem::path& root,
                                         git_repository* repository, git_diff* diff, bool to_index,
                                         const git_apply_options& options);

// The patch text with its two sides exchanged: paths, modes, ids, ranges and
// the added and removed lines.
std::string reversed_patch(std::string_view forward);

// A path as libgit2 names it: empty and "." components left out.
std::string literal_path(std::string_view path);

}  // namespace tarnwick::git::detail
