// Moving paths into and out of the index. Paths from the front end are
// literal: libgit2's pathspec globbing is switched off wherever it offers the
// switch, and where it does not (adding, removing entries) the matching is
// done here.
#include "detail/frame.h"
#include "detail/index_steps.h"
#include "detail/index_write.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

// The pathspec meaning everything.
const std::vector<std::string> kEverything = {"*"};

using detail::index_of;
using detail::literally_named;

// The nested repository that a requested path names (itself, or a path
// inside it), if any: staging leaves it out, and a request by path must not
// be answered as done.
std::optional<std::string> nested_named(const std::vector<std::string>& specs,
                                        const std::vector<std::string>& nested) {
  for (const auto& repository : nested) {
    for (const auto& spec : specs) {
      if (spec == repository || covers(repository, spec))
        return repository;
    }
  }
  return std::nullopt;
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
    // Reversed: the old side is the index. What the commit's tree holds at the
    // path decides, looked up there: a conflicted path has no usable new side.
    const std::string path = git_diff_get_delta(raw_diff, i)->old_file.path;
    if (int code = git_index_conflict_remove(index->get(), path.c_str()); code < 0) {
      if (code != GIT_ENOTFOUND)
        return std::unexpected(GitError::from_libgit2(code));
      git_error_clear();
    }
    git_tree_entry* raw_entry = nullptr;
    if (int code = git_tree_entry_bypath(&raw_entry, raw_tree, path.c_str()); code < 0) {
      if (code != GIT_ENOTFOUND)
        return std::unexpected(GitError::from_libgit2(code));
      git_error_clear();
      if (git_index_get_bypath(index->get(), path.c_str(), 0) != nullptr)
        TARNWICK_GIT_TRY(git_index_remove(index->get(), path.c_str(), 0));
      continue;
    }
    TreeEntry in_tree(raw_entry);
    git_index_entry entry{};
    entry.mode = git_tree_entry_filemode(raw_entry);
    entry.id = *git_tree_entry_id(raw_entry);
    entry.path = path.c_str();
    TARNWICK_GIT_TRY(git_index_add(index->get(), &entry));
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

}  // namespace

std::expected<RepositoryStatus, GitError> stage(const std::filesystem::path& root,
                                                const std::vector<std::string>& paths) {
  return detail::on_paths(
      root, paths,
      [](git_repository* repository,
         const std::vector<std::string>& specs) -> std::expected<void, GitError> {
        auto nested = detail::add_all(repository, specs, true);
        if (!nested)
          return std::unexpected(std::move(nested.error()));
        if (auto named = nested_named(specs, *nested)) {
          return std::unexpected(GitError::plain("Git cannot stage \u2018" + *named +
                                                 "\u2019: it is a repository of its own."));
        }
        return {};
      });
}

std::expected<RepositoryStatus, GitError> stage_all(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto done = detail::add_all(repository->get(), kEverything, false); !done)
    return std::unexpected(std::move(done.error()));
  return status::status_of(repository->get());
}

std::expected<RepositoryStatus, GitError> unstage(const std::filesystem::path& root,
                                                  const std::vector<std::string>& paths) {
  return detail::on_paths(root, paths, [](git_repository* repository, const auto& specs) {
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

}  // namespace tarnwick::git::staging
