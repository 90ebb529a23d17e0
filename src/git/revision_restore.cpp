// Restoring working files from a revision: a forced checkout of the commit's
// tree limited to the literal paths, the index left as it is.
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "detail/inside_vault.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::diffs {
namespace {

// Before the checkout touches a file, a path below a link refuses it; libgit2
// calls this for every file before it writes any.
struct LinkGuard {
  const std::filesystem::path& root;
  std::optional<GitError> refusal;
};

int guard_paths(git_checkout_notify_t, const char* path, const git_diff_file*, const git_diff_file*,
                const git_diff_file*, void* payload) {
  auto& guard = *static_cast<LinkGuard*>(payload);
  if (path == nullptr)
    return 0;
  if (auto allowed = detail::refuse_linked_parent(guard.root, path); !allowed) {
    guard.refusal = std::move(allowed.error());
    return -1;
  }
  return 0;
}

}  // namespace

std::expected<RepositoryStatus, GitError> restore(const std::filesystem::path& root,
                                                  const std::vector<std::string>& paths,
                                                  const std::string& reference) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = detail::check_paths(paths); !checked)
    return std::unexpected(std::move(checked.error()));
  git_repository* repo = repository->get();
  auto commit = detail::resolve_commit(repo, reference);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  if (paths.empty())
    return status::status_of(repo);
  auto tree = detail::tree_of(commit->get());
  if (!tree)
    return std::unexpected(std::move(tree.error()));

  const std::vector<std::string> specs = detail::pathspecs_of(paths);
  PathspecView pathspec(specs);
  LinkGuard guard{root, std::nullopt};
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy =
      GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DONT_UPDATE_INDEX | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  options.paths = *pathspec.get();
  options.notify_flags = GIT_CHECKOUT_NOTIFY_ALL;
  options.notify_cb = guard_paths;
  options.notify_payload = &guard;
  const int code =
      git_checkout_tree(repo, reinterpret_cast<const git_object*>(tree->get()), &options);
  if (guard.refusal)
    return std::unexpected(std::move(*guard.refusal));
  TARNWICK_GIT_TRY(code);
  return status::status_of(repo);
}

}  // namespace tarnwick::git::diffs
