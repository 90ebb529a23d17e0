// A commit as a whole: its patch with statistics, its numbers, and the paths
// it changed; and the paths that differ between two revisions.
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::diffs {
namespace {

// The width, in columns, that the statistics text is laid out for.
constexpr std::size_t kStatWidth = 80;

// The statistics are a separate object that the caller then owns and that is freed with the
// returned handle.
std::expected<DiffStats, GitError> stats_of(git_diff* diff) {
  git_diff_stats* raw = nullptr;
  TARNWICK_GIT_TRY(git_diff_get_stats(&raw, diff));
  return DiffStats(raw);
}

// Opens the repository and names the commit; `work(repository, commit, diff)`
// gets the commit against its first parent.
template <class Work>
auto on_commit_diff(const std::filesystem::path& root, const std::string& reference, Work work)
    -> decltype(work(static_cast<git_repository*>(nullptr), static_cast<git_commit*>(nullptr),
                     static_cast<git_diff*>(nullptr))) {
  // The repository, the commit and the diff are locals of this function and are released in
  // reverse order once the work returns. The work gets bare pointers to them, so its result must
  // hold copies and no pointers into them.
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  auto commit = detail::resolve_commit(repository->get(), reference);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  auto changes = detail::commit_diff(repository->get(), commit->get());
  if (!changes)
    return std::unexpected(std::move(changes.error()));
  // The return type is taken from the work itself. It has to be an expected with GitError, because
  // the early returns above put their errors into the same type.
  return work(repository->get(), commit->get(), changes->get());
}

}  // namespace

json::Json CommitPatch::to_json() const {
  json::Json out = json::Json::object();
  out["commit"] = commit.to_json();
  out["committerName"] = committer_name;
  out["committerEmail"] = committer_email;
  out["committedAt"] = committed_at;
  out["stat"] = stat;
  out["patch"] = patch;
  return out;
}

json::Json CommitStats::to_json() const {
  json::Json out = json::Json::object();
  out["files"] = files;
  out["insertions"] = insertions;
  out["deletions"] = deletions;
  return out;
}

json::Json CommitFileChange::to_json() const {
  json::Json out = json::Json::object();
  out["path"] = path;
  // The key is present for each change and is null when there is no earlier path, so readers can
  // tell that from an empty path.
  out["originalPath"] = original_path ? json::Json(*original_path) : json::Json(nullptr);
  out["status"] = status;
  return out;
}

// Combines three views of one diff and its commit: the summary with the committer, the statistics
// as text, and the patch. If the statistics or the patch fail, the whole call fails and no partial
// record is returned.
std::expected<CommitPatch, GitError> commit_patch(const std::filesystem::path& root,
                                                  const std::string& reference) {
  return on_commit_diff(root, reference,
                        [](git_repository*, git_commit* commit,
                           git_diff* changes) -> std::expected<CommitPatch, GitError> {
                          auto stats = stats_of(changes);
                          if (!stats)
                            return std::unexpected(std::move(stats.error()));
                          OwnedBuf stat_text;
                          // Asks for the full form, with a line for each file and the totals,
                          // where commit_stats below returns just the numbers.
                          TARNWICK_GIT_TRY(git_diff_stats_to_buf(stat_text.out(), stats->get(),
                                                                 GIT_DIFF_STATS_FULL, kStatWidth));
                          CommitPatch out;
                          out.commit = history::summary_of(commit);
                          const git_signature* committer = git_commit_committer(commit);
                          // A missing name or e-mail becomes an empty text, and bytes that are not
                          // valid UTF-8 are converted lossily, so an odd signature does not stop
                          // the patch from being shown.
                          out.committer_name = committer->name ? utf8::lossy(committer->name) : "";
                          out.committer_email =
                              committer->email ? utf8::lossy(committer->email) : "";
                          // Git keeps seconds and the record holds milliseconds: 1700000000
                          // becomes 1700000000000. The cast comes before the multiplication, so
                          // the product is computed in 64 bits.
                          out.committed_at = static_cast<std::int64_t>(committer->when.time) * 1000;
                          // File names in the text may hold other encodings. If the text is not
                          // valid UTF-8, the field is left as it was created, and the patch is
                          // still returned.
                          if (utf8::is_valid(stat_text.view()))
                            out.stat = std::string(stat_text.view());
                          auto patch = detail::patch_text(changes);
                          if (!patch)
                            return std::unexpected(std::move(patch.error()));
                          out.patch = std::move(patch->text);
                          return out;
                        });
}

std::expected<CommitStats, GitError> commit_stats(const std::filesystem::path& root,
                                                  const std::string& reference) {
  return on_commit_diff(
      root, reference,
      [](git_repository*, git_commit*, git_diff* changes) -> std::expected<CommitStats, GitError> {
        auto stats = stats_of(changes);
        if (!stats)
          return std::unexpected(std::move(stats.error()));
        // The three numbers are copied out by value, so the result stays usable after the
        // statistics and the diff are freed.
        return CommitStats{git_diff_stats_files_changed(stats->get()),
                           git_diff_stats_insertions(stats->get()),
                           git_diff_stats_deletions(stats->get())};
      });
}

std::expected<std::vector<CommitFileChange>, GitError> files_changed(
    const std::filesystem::path& root, const std::string& reference) {
  return on_commit_diff(root, reference, [](git_repository*, git_commit*, git_diff* changes) {
    // The paths come from the same diff against the first parent that the patch and the numbers
    // use, so the three agree for a given commit.
    return detail::changes_of(changes);
  });
}

// Compares two given revisions directly, so it opens the repository itself and does not go through
// on_commit_diff, which knows one commit and its parent.
std::expected<std::vector<CommitFileChange>, GitError> files_changed_between(
    const std::filesystem::path& root, const std::string& from, const std::string& to) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  // These flags have an effect only where a working tree is part of the comparison, since commits
  // hold no untracked files. The second lists the files inside a new folder one by one, where
  // otherwise the folder would be a single entry.
  options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
  auto changes = detail::diff_between_refs(repository->get(), from, to, &options);
  if (!changes)
    return std::unexpected(std::move(changes.error()));
  // The list is built while the repository and the diff are still open, as both are released on
  // return.
  return detail::changes_of(changes->get());
}

}  // namespace tarnwick::git::diffs
