// Moving paths into and out of the index, and restoring working files from
// it. Paths from the front end are literal: libgit2's pathspec globbing is
// switched off wherever it offers the switch, and where it does not (resetting
// index entries, removing them) the matching is done here.
#include "detail/frame.h"
#include "detail/index_write.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

// The pathspec meaning everything.
const std::vector<std::string> kEverything = {"*"};

std::expected<Index, GitError> index_of(git_repository* repository) {
  git_index* raw = nullptr;
  TARNWICK_GIT_TRY(git_repository_index(&raw, repository));
  return Index(raw);
}

// Whether a literal pathspec names the path: the path itself or a folder
// above it; the empty pathspec (the vault root) names everything.
bool literally_named(const std::vector<std::string>& specs, const char* path) {
  for (const auto& spec : specs) {
    if (spec.empty() || covers(spec, path))
      return true;
  }
  return false;
}

// add-all on the index, then the index is written. libgit2 1.5 matches
// add-all's pathspecs as globs even with GIT_INDEX_ADD_DISABLE_PATHSPEC_MATCH,
// so literal paths go through its path callback over the whole working tree
// instead; "*" is a pattern of our own and goes in as a pathspec.
std::expected<void, GitError> add_all(git_repository* repository,
                                      const std::vector<std::string>& specs, bool literal) {
  auto index = index_of(repository);
  if (!index)
    return std::unexpected(std::move(index.error()));
  const std::vector<std::string> none;
  PathspecView view(literal ? none : specs);
  git_index_matched_path_cb filter = nullptr;
  if (literal) {
    filter = [](const char* path, const char*, void* payload) -> int {
      return literally_named(*static_cast<const std::vector<std::string>*>(payload), path) ? 0 : 1;
    };
  }
  TARNWICK_GIT_TRY(git_index_add_all(index->get(), view.get(), GIT_INDEX_ADD_DEFAULT, filter,
                                     const_cast<std::vector<std::string>*>(&specs)));
  if (auto written = detail::write_index(repository, index->get()); !written)
    return std::unexpected(std::move(written.error()));
  return {};
}

// The default reset of the matching index entries to `commit`'s tree: what
// git_reset_default does, with literal pathspecs when asked. Working files are
// not touched.
std::expected<void, GitError> reset_entries(git_repository* repository, git_commit* commit,
                                            const std::vector<std::string>& specs, bool literal) {
  git_tree* raw_tree = nullptr;
  TARNWICK_GIT_TRY(git_commit_tree(&raw_tree, commit));
  Tree tree(raw_tree);
  auto index = index_of(repository);
  if (!index)
    return std::unexpected(std::move(index.error()));

  PathspecView view(specs);
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.pathspec = *view.get();
  options.flags = GIT_DIFF_REVERSE | (literal ? GIT_DIFF_DISABLE_PATHSPEC_MATCH : 0);
  git_diff* raw_diff = nullptr;
  TARNWICK_GIT_TRY(git_diff_tree_to_index(&raw_diff, repository, raw_tree, index->get(), &options));
  Diff diff(raw_diff);

  const std::size_t count = git_diff_num_deltas(raw_diff);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(raw_diff, i);
    // Reversed: the old side is the index, the new side the commit's tree.
    if (int code = git_index_conflict_remove(index->get(), delta->old_file.path); code < 0) {
      if (!(delta->status == GIT_DELTA_ADDED && code == GIT_ENOTFOUND))
        return std::unexpected(GitError::from_libgit2(code));
      git_error_clear();
    }
    if (delta->status == GIT_DELTA_DELETED) {
      TARNWICK_GIT_TRY(git_index_remove(index->get(), delta->old_file.path, 0));
    } else {
      git_index_entry entry{};
      entry.mode = delta->new_file.mode;
      entry.id = delta->new_file.id;
      entry.path = delta->new_file.path;
      TARNWICK_GIT_TRY(git_index_add(index->get(), &entry));
    }
  }
  if (auto written = detail::write_index(repository, index->get()); !written)
    return std::unexpected(std::move(written.error()));
  return {};
}

// Removes the matching entries (every stage) from the index and writes it.
std::expected<void, GitError> remove_entries(git_repository* repository,
                                             const std::vector<std::string>& specs, bool literal) {
  auto index = index_of(repository);
  if (!index)
    return std::unexpected(std::move(index.error()));
  if (literal) {
    std::vector<std::string> doomed;
    const std::size_t count = git_index_entrycount(index->get());
    for (std::size_t i = 0; i < count; ++i) {
      const git_index_entry* entry = git_index_get_byindex(index->get(), i);
      if (literally_named(specs, entry->path))
        doomed.emplace_back(entry->path);
    }
    for (const auto& path : doomed)
      TARNWICK_GIT_TRY(git_index_remove_bypath(index->get(), path.c_str()));
  } else {
    PathspecView view(specs);
    TARNWICK_GIT_TRY(git_index_remove_all(index->get(), view.get(), nullptr, nullptr));
  }
  if (auto written = detail::write_index(repository, index->get()); !written)
    return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<void, GitError> unstage_specs(git_repository* repository,
                                            const std::vector<std::string>& specs, bool literal) {
  if (auto head = head_commit(repository))
    return reset_entries(repository, head->get(), specs, literal);
  return remove_entries(repository, specs, literal);
}

// Opens the repository; answers its status at once for an empty list; checks
// every path; runs `work` on the literal pathspecs; answers the status.
template <class Work>
std::expected<RepositoryStatus, GitError> on_paths(const std::filesystem::path& root,
                                                   const std::vector<std::string>& paths,
                                                   Work work) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (!paths.empty()) {
    if (auto checked = detail::check_paths(paths); !checked)
      return std::unexpected(std::move(checked.error()));
    if (auto done = work(repository->get(), detail::pathspecs_of(paths)); !done)
      return std::unexpected(std::move(done.error()));
  }
  return status::status_of(repository->get());
}

}  // namespace

std::expected<RepositoryStatus, GitError> stage(const std::filesystem::path& root,
                                                const std::vector<std::string>& paths) {
  return on_paths(root, paths, [](git_repository* repository, const auto& specs) {
    return add_all(repository, specs, true);
  });
}

std::expected<RepositoryStatus, GitError> stage_all(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto done = add_all(repository->get(), kEverything, false); !done)
    return std::unexpected(std::move(done.error()));
  return status::status_of(repository->get());
}

std::expected<RepositoryStatus, GitError> unstage(const std::filesystem::path& root,
                                                  const std::vector<std::string>& paths) {
  return on_paths(root, paths, [](git_repository* repository, const auto& specs) {
    return unstage_specs(repository, specs, true);
  });
}

std::expected<RepositoryStatus, GitError> unstage_all(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto done = unstage_specs(repository->get(), kEverything, false); !done)
    return std::unexpected(std::move(done.error()));
  return status::status_of(repository->get());
}

std::expected<RepositoryStatus, GitError> restore_tracked_changes(
    const std::filesystem::path& root, const std::vector<std::string>& paths) {
  return on_paths(root, paths,
                  [](git_repository* repository,
                     const std::vector<std::string>& specs) -> std::expected<void, GitError> {
                    PathspecView view(specs);
                    git_checkout_options options;
                    git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
                    options.checkout_strategy =
                        GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
                    options.paths = *view.get();
                    TARNWICK_GIT_TRY(git_checkout_index(repository, nullptr, &options));
                    return {};
                  });
}

}  // namespace tarnwick::git::staging
