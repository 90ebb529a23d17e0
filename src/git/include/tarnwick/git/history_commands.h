// The Git command functions of history, blame, diffs, hunks, patches and
// restore. Each turns the vault id into the vault root through the registry
// (an FsError becomes a GitError without kind) and answers its operation's
// result unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/git/diffs.h"
#include "tarnwick/git/error.h"
#include "tarnwick/git/history.h"
#include "tarnwick/git/status.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
// Gives callers that know only a vault id the log, blame, diff, hunk and restore operations of
// that vault's repository. Reads answer records or text; the writes, from staging a hunk to
// restoring files, answer a RepositoryStatus, so a caller can refresh its view from the reply. The
// hunk commands depend on an earlier read: their header comes from a patch that git_diff gave for
// the same path. The registry is taken as const throughout, since even the writes change the
// repository and not the set of vaults. CommandTable is only named here because registration takes
// it by reference.
class CommandTable;
}

namespace tarnwick::git::commands {

using history::BlameLine;
using history::CommitSummary;
using status::RepositoryStatus;
using vault::VaultRegistry;

// The skip counts commits before the limit applies, so skip 200 with limit 100 answers the 201st
// to 300th. A limit of 0 still asks for one commit, and 5000 yields at most 1000.
std::expected<std::vector<CommitSummary>, GitError> git_history(
    const std::string& vault, std::uint64_t limit, std::uint64_t skip,
    const std::optional<std::vector<std::string>>& refs, const VaultRegistry& registry);
std::expected<std::vector<CommitSummary>, GitError> git_file_history(const std::string& vault,
                                                                     const std::string& path,
                                                                     std::uint64_t limit,
                                                                     const VaultRegistry& registry);
// Lines not yet committed carry an id of 40 zeros, so check is_uncommitted before passing
// commit_id to a command that takes a revision.
std::expected<std::vector<BlameLine>, GitError> git_blame(const std::string& vault,
                                                          const std::string& path,
                                                          const VaultRegistry& registry);
// An empty optional is a successful answer, not a failure: there is no remote default branch to
// compare with, or the current branch already tracks it.
std::expected<std::optional<std::string>, GitError> git_base_ref(const std::string& vault,
                                                                 const VaultRegistry& registry);

using diffs::CommitFileChange;
using diffs::CommitPatch;
using diffs::CommitStats;
using diffs::FileDiff;
using diffs::ProseVersions;
using Paths = std::vector<std::string>;

std::expected<std::string, GitError> git_file_contents(const std::string& vault,
                                                       const std::string& path,
                                                       const std::string& reference,
                                                       const VaultRegistry& registry);
// An empty string can mean an empty staged file or no index entry at all; the result does not tell
// them apart.
std::expected<std::string, GitError> git_index_contents(const std::string& vault,
                                                        const std::string& path,
                                                        const VaultRegistry& registry);
std::expected<std::string, GitError> git_merge_base(const std::string& vault,
                                                    const std::string& left,
                                                    const std::string& right,
                                                    const VaultRegistry& registry);
// With staged true the pair is HEAD and index, otherwise index and working tree. Either text may
// be absent, which differs from an empty one.
std::expected<ProseVersions, GitError> git_prose_versions(const std::string& vault,
                                                          const std::string& path, bool staged,
                                                          const VaultRegistry& registry);
std::expected<ProseVersions, GitError> git_prose_versions_in_revision(
    const std::string& vault, const std::string& path, const std::string& reference,
    const VaultRegistry& registry);

std::expected<FileDiff, GitError> git_diff(const std::string& vault, const std::string& path,
                                           bool staged, const VaultRegistry& registry);
std::expected<FileDiff, GitError> git_diff_in_revision(const std::string& vault,
                                                       const std::string& path,
                                                       const std::string& reference,
                                                       const VaultRegistry& registry);
// Only `to` gives "WORKTREE" its special meaning; `from` has to name a commit.
std::expected<FileDiff, GitError> git_diff_between(const std::string& vault,
                                                   const std::string& path, const std::string& from,
                                                   const std::string& to,
                                                   const VaultRegistry& registry);
std::expected<std::vector<CommitFileChange>, GitError> git_files_changed(
    const std::string& vault, const std::string& reference, const VaultRegistry& registry);
std::expected<std::vector<CommitFileChange>, GitError> git_files_changed_between(
    const std::string& vault, const std::string& from, const std::string& to,
    const VaultRegistry& registry);
std::expected<CommitStats, GitError> git_commit_stats(const std::string& vault,
                                                      const std::string& reference,
                                                      const VaultRegistry& registry);
std::expected<CommitPatch, GitError> git_commit_patch(const std::string& vault,
                                                      const std::string& reference,
                                                      const VaultRegistry& registry);

// The header is matched by its ranges against the unstaged diff, so it must come from git_diff
// with staged false. Staging shifts later hunks: after one that adds two lines, a hunk whose old
// range began at 40 begins at 42, so fetch the diff again before the next call.
std::expected<RepositoryStatus, GitError> git_stage_hunk(const std::string& vault,
                                                         const std::string& path,
                                                         const std::string& header,
                                                         const VaultRegistry& registry);
// Takes a header from git_diff with staged true, because the ranges are looked up between HEAD and
// the index.
std::expected<RepositoryStatus, GitError> git_unstage_hunk(const std::string& vault,
                                                           const std::string& path,
                                                           const std::string& header,
                                                           const VaultRegistry& registry);
// Needs an unstaged header like git_stage_hunk, but changes the working file, so the discarded
// lines are not kept in the index.
std::expected<RepositoryStatus, GitError> git_discard_hunk(const std::string& vault,
                                                           const std::string& path,
                                                           const std::string& header,
                                                           const VaultRegistry& registry);
// The patch may name no file other than `path`; to_index picks the index when true and the working
// tree when false.
std::expected<RepositoryStatus, GitError> git_apply_patch(const std::string& vault,
                                                          const std::string& path,
                                                          const std::string& patch, bool to_index,
                                                          const VaultRegistry& registry);
// Because the index is left alone, a restored file that differs from its staged text shows up as
// an unstaged change. A folder in `paths` covers everything below it.
std::expected<RepositoryStatus, GitError> git_restore(const std::string& vault, const Paths& paths,
                                                      const std::string& reference,
                                                      const VaultRegistry& registry);

// Binds the commands above to the command table (all asynchronous).
void register_history_commands(command::CommandTable& table);

}  // namespace tarnwick::git::commands
