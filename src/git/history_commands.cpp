// The command functions of the history commands.
#include "tarnwick/git/history_commands.h"

#include "detail/on_root.h"

namespace tarnwick::git::commands {

using detail::on_root;

// Offers the history, diff and hunk operations as commands that name a vault instead of a folder.
// Each one passes the vault, the registry, the function to run and that function's remaining
// arguments to the same helper, which supplies the root the function takes first. No command does
// work of its own, so results and errors come back as the helper returns them. The arguments must
// follow the order of the target function's parameters after the root.
std::expected<std::vector<CommitSummary>, GitError> git_history(
    const std::string& vault, std::uint64_t limit, std::uint64_t skip,
    const std::optional<std::vector<std::string>>& refs, const VaultRegistry& registry) {
  return on_root(vault, registry, history::history, limit, skip, refs);
}

// The limit applies to commits that changed the file, and the path is followed back through
// renames. The path goes before the limit here, as the target function expects.
std::expected<std::vector<CommitSummary>, GitError> git_file_history(
    const std::string& vault, const std::string& path, std::uint64_t limit,
    const VaultRegistry& registry) {
  return on_root(vault, registry, history::file_history, path, limit);
}

// The result holds one list for the whole file; there is no limit or reference to narrow it.
std::expected<std::vector<BlameLine>, GitError> git_blame(const std::string& vault,
                                                          const std::string& path,
                                                          const VaultRegistry& registry) {
  return on_root(vault, registry, history::blame, path);
}

// There are three outcomes: an error, a success without a name and a success with one. A caller
// has to test both layers before using the string.
std::expected<std::optional<std::string>, GitError> git_base_ref(const std::string& vault,
                                                                 const VaultRegistry& registry) {
  return on_root(vault, registry, history::base_ref);
}

// Path and reference are both strings, so the compiler would not notice if they were swapped.
std::expected<std::string, GitError> git_file_contents(const std::string& vault,
                                                       const std::string& path,
                                                       const std::string& reference,
                                                       const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::file_contents, path, reference);
}

// The index is a single state, so unlike the command above this one needs no reference.
std::expected<std::string, GitError> git_index_contents(const std::string& vault,
                                                        const std::string& path,
                                                        const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::index_contents, path);
}

// The two revisions are passed on in the order given, left before right.
std::expected<std::string, GitError> git_merge_base(const std::string& vault,
                                                    const std::string& left,
                                                    const std::string& right,
                                                    const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::merge_base, left, right);
}

// The staged flag selects the comparison just as it does for the plain diff command; no revision
// is named.
std::expected<ProseVersions, GitError> git_prose_versions(const std::string& vault,
                                                          const std::string& path, bool staged,
                                                          const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::prose_versions, path, staged);
}

// Takes a reference where the command above takes the staged flag.
std::expected<ProseVersions, GitError> git_prose_versions_in_revision(
    const std::string& vault, const std::string& path, const std::string& reference,
    const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::prose_versions_in_revision, path, reference);
}

// The hunk headers in this diff are what the hunk commands below expect back, so the staged flag
// used here decides which of them fits.
std::expected<FileDiff, GitError> git_diff(const std::string& vault, const std::string& path,
                                           bool staged, const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::diff, path, staged);
}

// Shows what the named commit changed in the file compared with its parent; for a first commit the
// file counts as added.
std::expected<FileDiff, GitError> git_diff_in_revision(const std::string& vault,
                                                       const std::string& path,
                                                       const std::string& reference,
                                                       const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::diff_in_revision, path, reference);
}

// Three strings in a row: path, then from, then to. A mix-up would compile.
std::expected<FileDiff, GitError> git_diff_between(const std::string& vault,
                                                   const std::string& path, const std::string& from,
                                                   const std::string& to,
                                                   const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::diff_between, path, from, to);
}

// Covers all files of one revision, where the diff commands above are narrowed to one path.
std::expected<std::vector<CommitFileChange>, GitError> git_files_changed(
    const std::string& vault, const std::string& reference, const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::files_changed, reference);
}

// Takes two revisions instead of one and gives the same kind of list as the command above.
std::expected<std::vector<CommitFileChange>, GitError> git_files_changed_between(
    const std::string& vault, const std::string& from, const std::string& to,
    const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::files_changed_between, from, to);
}

std::expected<CommitStats, GitError> git_commit_stats(const std::string& vault,
                                                      const std::string& reference,
                                                      const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::commit_stats, reference);
}

std::expected<CommitPatch, GitError> git_commit_patch(const std::string& vault,
                                                      const std::string& reference,
                                                      const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::commit_patch, reference);
}

// The header must come from an unstaged diff of the file. Its four numbers are searched for in the
// file's current diff, and if they are no longer there the call fails with the error kind for a
// patch that does not apply.
std::expected<RepositoryStatus, GitError> git_stage_hunk(const std::string& vault,
                                                         const std::string& path,
                                                         const std::string& header,
                                                         const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::apply_hunk, path, header, diffs::HunkAction::stage);
}

// The header must come from a staged diff, because this action is the one that searches the staged
// changes.
std::expected<RepositoryStatus, GitError> git_unstage_hunk(const std::string& vault,
                                                           const std::string& path,
                                                           const std::string& header,
                                                           const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::apply_hunk, path, header, diffs::HunkAction::unstage);
}

// The header comes from an unstaged diff, as for staging, but the hunk is reversed in the working
// tree and the index is not the target.
std::expected<RepositoryStatus, GitError> git_discard_hunk(const std::string& vault,
                                                           const std::string& path,
                                                           const std::string& header,
                                                           const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::apply_hunk, path, header, diffs::HunkAction::discard);
}

// Here the caller supplies the patch text itself instead of a header to look up, and also says
// whether the index is the target.
std::expected<RepositoryStatus, GitError> git_apply_patch(const std::string& vault,
                                                          const std::string& path,
                                                          const std::string& patch, bool to_index,
                                                          const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::apply_patch, path, patch, to_index);
}

// Accepts several paths in one call and, like the other changing commands, gives back a repository
// status.
std::expected<RepositoryStatus, GitError> git_restore(const std::string& vault, const Paths& paths,
                                                      const std::string& reference,
                                                      const VaultRegistry& registry) {
  return on_root(vault, registry, diffs::restore, paths, reference);
}

}  // namespace tarnwick::git::commands
