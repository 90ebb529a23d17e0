// The log of one file: the commits from HEAD whose difference from their
// first parent touches the path, following it to its old name where a rename
// added it.
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "detail/history_steps.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git {
namespace detail {

// Lists the commits that changed one file, newest names first, by walking back from HEAD and
// comparing each commit with its parent at the file's current name. When a commit added that name,
// a second diff over the whole tree looks for a rename, and the walk goes on with the old name.
// The name therefore changes during the walk, and older commits are tested against whatever name
// the newer ones left behind.
std::expected<std::optional<std::string>, GitError> renamed_from(git_repository* repository,
                                                                 const git_tree* old_tree,
                                                                 const git_tree* new_tree,
                                                                 std::string_view path) {
  git_diff* raw = nullptr;
  // No options are given, so the diff covers the whole tree. Restricted to the new path it would
  // lack the deleted old file, and no rename could be paired. The casts only satisfy libgit2's
  // signature.
  TARNWICK_GIT_TRY(git_diff_tree_to_tree(&raw, repository, const_cast<git_tree*>(old_tree),
                                         const_cast<git_tree*>(new_tree), nullptr));
  Diff diff(raw);
  git_diff_find_options options;
  git_diff_find_options_init(&options, GIT_DIFF_FIND_OPTIONS_VERSION);
  options.flags = GIT_DIFF_FIND_RENAMES;
  TARNWICK_GIT_TRY(git_diff_find_similar(raw, &options));
  // Both sides are brought to the same form before comparing, so "./notes//a.md" matches
  // "notes/a.md".
  const std::string wanted = pathspecs_of({std::string(path)}).front();
  for (std::size_t i = 0; i < git_diff_num_deltas(raw); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(raw, i);
    if (delta->status != GIT_DELTA_RENAMED || delta->new_file.path == nullptr ||
        delta->old_file.path == nullptr)
      continue;
    if (pathspecs_of({delta->new_file.path}).front() == wanted)
      return utf8::lossy(delta->old_file.path);
  }
  return std::nullopt;
}

}  // namespace detail

namespace history {
namespace {

// The first-parent difference of the commit restricted to `path` (a literal
// path: the file, or everything below a folder of that name).
std::expected<Diff, GitError> change_at(git_repository* repository, const git_tree* parent,
                                        const git_tree* tree, const std::string& path) {
  std::vector<std::string> specs{path};
  PathspecView pathspec(specs);
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  // This copies the pointers, not the strings, so the vector and its view must stay alive until
  // the diff has been made.
  options.pathspec = *pathspec.get();
  // Turns off wildcard matching; a file called "a[1].md" is then found by its literal name.
  options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  git_diff* raw = nullptr;
  TARNWICK_GIT_TRY(git_diff_tree_to_tree(&raw, repository, const_cast<git_tree*>(parent),
                                         const_cast<git_tree*>(tree), &options));
  return Diff(raw);
}

}  // namespace

std::expected<std::vector<CommitSummary>, GitError> file_history(const std::filesystem::path& root,
                                                                 const std::string& path,
                                                                 std::uint64_t limit) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  git_repository* repo = repository->get();
  // Without a commit at HEAD the history is empty, which is a success and not an error.
  if (!head_commit(repo))
    return std::vector<CommitSummary>{};
  const std::uint64_t wanted = detail::effective_limit(limit);
  auto labels = detail::decorations(repo);
  if (!labels)
    return std::unexpected(std::move(labels.error()));
  git_revwalk* raw_walk = nullptr;
  TARNWICK_GIT_TRY(git_revwalk_new(&raw_walk, repo));
  Revwalk walk(raw_walk);
  // Topological order shows children before their parents, so a rename is met before the older
  // commits that need the old name.
  TARNWICK_GIT_TRY(git_revwalk_sorting(raw_walk, GIT_SORT_TOPOLOGICAL));
  TARNWICK_GIT_TRY(git_revwalk_push_head(raw_walk));

  std::string current = detail::pathspecs_of({path}).front();
  std::vector<CommitSummary> out;
  git_oid id;
  // The limit counts commits that are listed, not commits visited, so a rarely changed file can
  // take the walk to its end.
  while (out.size() < wanted) {
    const int code = git_revwalk_next(&id, raw_walk);
    if (code == GIT_ITEROVER)
      break;
    TARNWICK_GIT_TRY(code);
    git_commit* raw = nullptr;
    TARNWICK_GIT_TRY(git_commit_lookup(&raw, repo, &id));
    Commit commit(raw);
    TARNWICK_TRY_ASSIGN(const auto tree, detail::tree_of(raw));
    TARNWICK_TRY_ASSIGN(const auto parent_tree, detail::parent_tree_of(raw));
    const git_tree* before = parent_tree ? parent_tree->get() : nullptr;
    auto diff = change_at(repo, before, tree.get(), current);
    if (!diff)
      return std::unexpected(std::move(diff.error()));
    if (git_diff_num_deltas(diff->get()) == 0)
      continue;
    const git_diff_delta* first = git_diff_get_delta(diff->get(), 0);
    // Only an added file can have come from another name, and a commit with no parent has no old
    // tree to search.
    if (first->status == GIT_DELTA_ADDED && before != nullptr) {
      auto old_path = detail::renamed_from(repo, before, tree.get(), current);
      if (!old_path)
        return std::unexpected(std::move(old_path.error()));
      // If "b.md" was renamed from "a.md" here, this commit is still listed and the following ones
      // are compared at "a.md".
      if (*old_path)
        current = std::move(**old_path);
    }
    out.push_back(detail::summarise(raw, *labels));
  }
  return out;
}

}  // namespace history
}  // namespace tarnwick::git
