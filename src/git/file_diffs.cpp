// The diff of one file: staged or unstaged, in a commit, or between two
// revisions.
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::diffs {

// Produces the diff of a single file from three sources and turns the result into JSON. Each of
// the three functions opens the repository, then checks the path, then builds a libgit2 diff
// narrowed to that path and hands it to the same final step, which makes the FileDiff. The first
// step that fails ends the call with its error. In the JSON a missing original path is written as
// null, so the key is present either way.
json::Json FileDiff::to_json() const {
  json::Json out = json::Json::object();
  out["path"] = path;
  out["originalPath"] = original_path ? json::Json(*original_path) : json::Json(nullptr);
  out["isStaged"] = is_staged;
  out["patch"] = patch;
  out["isBinary"] = is_binary;
  return out;
}

std::expected<FileDiff, GitError> diff(const std::filesystem::path& root, const std::string& path,
                                       bool staged) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  // The last argument asks for the forward diff; the hunk code passes true there to get the
  // reversed one.
  auto changes = detail::hunk_diff(repository->get(), path, staged, false);
  if (!changes)
    return std::unexpected(std::move(changes.error()));
  return detail::file_diff(changes->get(), path, staged);
}

// Compares the commit's tree with its parent's tree, so the result is what that commit changed in
// the file, not how the file differs from the working tree.
std::expected<FileDiff, GitError> diff_in_revision(const std::filesystem::path& root,
                                                   const std::string& path,
                                                   const std::string& reference) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  auto commit = detail::resolve_commit(repository->get(), reference);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  auto parent = detail::parent_tree_of(commit->get());
  if (!parent)
    return std::unexpected(std::move(parent.error()));
  auto tree = detail::tree_of(commit->get());
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  const detail::OneFileOptions options(path);
  git_diff* raw = nullptr;
  // A commit without a parent has no old tree. The null pointer passed then stands for an empty
  // tree, so the file shows up as added.
  TARNWICK_GIT_TRY(git_diff_tree_to_tree(
      &raw, repository->get(), *parent ? (*parent)->get() : nullptr, tree->get(), options.get()));
  // The handle takes ownership only after the call succeeded, and it must live until the file diff
  // has been read from the raw pointer.
  Diff changes(raw);
  return detail::file_diff(raw, path, false);
}

std::expected<FileDiff, GitError> diff_between(const std::filesystem::path& root,
                                               const std::string& path, const std::string& from,
                                               const std::string& to) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  const detail::OneFileOptions options(path);
  auto changes = detail::diff_between_refs(repository->get(), from, to, options.get());
  if (!changes)
    return std::unexpected(std::move(changes.error()));
  // A comparison of two revisions has no staged side, so the flag is false.
  return detail::file_diff(changes->get(), path, false);
}

}  // namespace tarnwick::git::diffs
