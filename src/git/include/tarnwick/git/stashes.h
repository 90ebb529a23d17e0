// Stashes of a vault's repository: the list newest first, ordinary stashes
// made by libgit2, stashes of the staged changes alone built here in Git's own
// stash layout, and applying, popping and dropping them.
//
// A stash is named by "stash@{N}", its place in the list (0 is the newest);
// every operation that takes a name looks it up in the list as it is now, so
// only the exact text of a listed entry is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/status.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::stashes {

using status::RepositoryStatus;

// The stash message when none is given or it is blank.
inline constexpr std::string_view kDefaultStashMessage = "Tarnwick work in progress";

struct Stash {
  static constexpr std::string_view json_name = "Stash";

  std::string id;  // "stash@{N}"
  std::string commit_id;
  std::string message;      // as the stash reflog holds it
  std::int64_t created_at;  // the stash commit's author time in ms, 0 when unreadable

  // {"id", "commitId", "message", "createdAt"}
  json::Json to_json() const;
  friend bool operator==(const Stash&, const Stash&) = default;
};

std::expected<std::vector<Stash>, GitError> stashes(const std::filesystem::path& root);

// The place of the entry whose id is `identifier` byte for byte;
// "noStashFound" otherwise.
std::expected<std::size_t, GitError> position(const std::filesystem::path& root,
                                              std::string_view identifier);

// Stashes the index and working-tree changes (untracked files too when asked)
// and resets both to HEAD.
std::expected<RepositoryStatus, GitError> create_stash(const std::filesystem::path& root,
                                                       const std::optional<std::string>& message,
                                                       bool include_untracked);

// Stashes the staged changes alone: they leave the index and the working
// files, unstaged edits stay. Refused without a commit, when nothing is
// staged, and when the unstaged edits overlap the staged ones so that the
// staged changes cannot be taken out of the working files (then nothing is
// recorded).
std::expected<RepositoryStatus, GitError> create_stash_staged(
    const std::filesystem::path& root, const std::optional<std::string>& message);

// Applies the stash to the working tree (the stashed index is not restored as
// the index); with `drop_after_apply` it is dropped once the apply succeeded.
std::expected<RepositoryStatus, GitError> apply_stash(const std::filesystem::path& root,
                                                      std::string_view identifier,
                                                      bool drop_after_apply);

// Drops the stash and answers the list that remains.
std::expected<std::vector<Stash>, GitError> drop_stash(const std::filesystem::path& root,
                                                       std::string_view identifier);

}  // namespace tarnwick::git::stashes
