// What all Git code shares: opening the repository at a vault root, the path
// check of the Git commands and the join of a vault-relative path to the root,
// the HEAD commit and the committer identity.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tarnwick/git/error.h"
#include "tarnwick/git/handles.h"

namespace tarnwick::git {

// Initialises libgit2 once per process; every entry point calls it before
// touching the library.
void ensure_library();

// Opens the repository at exactly `root` (a working tree with ".git", or a
// bare repository), never searching parent folders. Not-found becomes
// "notARepository"; every other failure is converted.
std::expected<Repository, GitError> open_repository(const std::filesystem::path& root);

// libgit2's plain open of `root` with its own result code (0 on success).
int plain_open(Repository& out, const std::filesystem::path& root);

// Refuses an empty path, a leading "/", a NUL byte or a ".." component with
// "Git cannot use the path ‘{}’ outside this vault." and no kind.
std::expected<void, GitError> validate_path(std::string_view relative);

// The root joined with the path's components, empty and "." ones skipped,
// after `validate_path`.
std::expected<std::filesystem::path, GitError> absolute(const std::filesystem::path& root,
                                                        std::string_view relative);

// The commit HEAD peels to; nullopt for an unborn branch or a broken HEAD.
std::optional<Commit> head_commit(git_repository* repository);

// The repository's default signature (user.name, user.email, now); any failure
// is "missingCommitIdentity" with libgit2's message.
std::expected<Signature, GitError> signature(git_repository* repository);

}  // namespace tarnwick::git
