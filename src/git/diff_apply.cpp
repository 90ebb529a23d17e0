// Applying a diff to the index or to the working tree.
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "detail/index_write.h"
#include "detail/inside_vault.h"

namespace tarnwick::git::detail {
namespace {

std::expected<void, GitError> refuse_linked_parents(const std::filesystem::path& root,
                                                    git_diff* diff) {
  for (std::size_t i = 0; i < git_diff_num_deltas(diff); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    for (const char* path : {delta->old_file.path, delta->new_file.path}) {
      if (path == nullptr)
        continue;
      if (auto allowed = refuse_linked_parent(root, path); !allowed)
        return allowed;
    }
  }
  return {};
}

}  // namespace

std::expected<void, GitError> apply_diff(const std::filesystem::path& root,
                                         git_repository* repository, git_diff* diff, bool to_index,
                                         const git_apply_options& options) {
  if (to_index) {
    // libgit2 rewrites the index itself; entries git could take for
    // unchanged are marked first, as every index write of ours does.
    git_index* raw = nullptr;
    TARNWICK_GIT_TRY(git_repository_index(&raw, repository));
    Index index(raw);
    if (auto written = write_index(repository, raw); !written)
      return written;
    TARNWICK_GIT_TRY(git_apply(repository, diff, GIT_APPLY_LOCATION_INDEX, &options));
    return {};
  }
  if (auto allowed = refuse_linked_parents(root, diff); !allowed)
    return allowed;
  TARNWICK_GIT_TRY(git_apply(repository, diff, GIT_APPLY_LOCATION_WORKDIR, &options));
  return {};
}

}  // namespace tarnwick::git::detail
