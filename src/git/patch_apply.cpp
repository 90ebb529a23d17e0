// Applying a whole patch that names one file, to the index or the working
// tree.
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::diffs {
namespace {

// Whether a side of the change exists and is the path: the old side of a
// creation and the new side of a deletion do not exist, whatever name
// libgit2 gives them.
bool side_is(const git_diff_file& file, bool exists, const std::string& path) {
  return exists && file.path != nullptr && utf8::lossy(file.path) == path;
}

}  // namespace

std::expected<RepositoryStatus, GitError> apply_patch(const std::filesystem::path& root,
                                                      const std::string& path,
                                                      const std::string& patch, bool to_index) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  git_diff* raw = nullptr;
  TARNWICK_GIT_TRY(git_diff_from_buffer(&raw, patch.data(), patch.size()));
  Diff parsed(raw);
  const std::string literal = detail::literal_path(path);
  for (std::size_t i = 0; i < git_diff_num_deltas(raw); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(raw, i);
    if (!side_is(delta->old_file, delta->status != GIT_DELTA_ADDED, literal) &&
        !side_is(delta->new_file, delta->status != GIT_DELTA_DELETED, literal))
      return std::unexpected(
          GitError::plain("The patch names a file other than the one being changed."));
  }
  git_apply_options options;
  git_apply_options_init(&options, GIT_APPLY_OPTIONS_VERSION);
  if (auto done = detail::apply_diff(root, repository->get(), raw, to_index, options); !done)
    return std::unexpected(std::move(done.error()));
  return status::status_of(repository->get());
}

}  // namespace tarnwick::git::diffs
