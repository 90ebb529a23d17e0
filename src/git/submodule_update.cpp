// Initialising and updating submodules: cloning what is missing and checking
// out the commit the superproject's index records.
//
// libgit2 1.5's git_submodule_update fails when the submodule's folder is
// missing from the working tree (deleted, or never checked out), so the
// folder is made first, from the vault root one component at a time; a
// folder on the way, or the submodule's own, that is a link is refused, so
// the clone never lands outside the vault.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "detail/frame.h"
#include "detail/inside_vault.h"
#include "detail/on_root.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/stash_worktree_commands.h"

namespace tarnwick::git::commands {
namespace {

constexpr mode_t kFolderMode = 0777;

struct Listed {
  std::string name;
  std::string path;
};

std::expected<std::vector<Listed>, GitError> listed(git_repository* repository) {
  std::vector<Listed> list;
  TARNWICK_GIT_TRY(git_submodule_foreach(
      repository,
      [](git_submodule* submodule, const char* name, void* payload) {
        static_cast<std::vector<Listed>*>(payload)->push_back(
            {name, git_submodule_path(submodule)});
        return 0;
      },
      &list));
  return list;
}

std::expected<void, GitError> make_folder(const std::filesystem::path& root,
                                          const std::string& relative) {
  if (auto checked = validate_path(relative); !checked)
    return checked;
  auto parent = detail::parent_folder(root, relative, true);
  if (!parent)
    return std::unexpected(std::move(parent.error()));
  const std::string leaf(detail::leaf_name(relative));
  struct stat info;
  if (::fstatat(parent->descriptor(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode))
      return std::unexpected(detail::outside_vault(relative));
    return {};
  }
  if (errno != ENOENT || ::mkdirat(parent->descriptor(), leaf.c_str(), kFolderMode) != 0)
    return std::unexpected(GitError::from_io(std::error_code(errno, std::system_category())));
  return {};
}

std::expected<void, GitError> update(const std::filesystem::path& root, git_repository* repository,
                                     const Listed& submodule) {
  git_submodule* raw = nullptr;
  TARNWICK_GIT_TRY(git_submodule_lookup(&raw, repository, submodule.name.c_str()));
  OwnedSubmodule owned(raw);
  if (auto made = make_folder(root, submodule.path); !made)
    return made;
  git_submodule_update_options options;
  git_submodule_update_options_init(&options, GIT_SUBMODULE_UPDATE_OPTIONS_VERSION);
  TARNWICK_GIT_TRY(git_submodule_update(raw, 1, &options));
  return {};
}

}  // namespace

std::expected<std::vector<Submodule>, GitError> git_update_submodules(
    const std::string& vault, const std::optional<std::string>& path,
    const VaultRegistry& registry) {
  return detail::on_root(
      vault, registry,
      [&](const std::filesystem::path& root) -> std::expected<std::vector<Submodule>, GitError> {
        auto repository = open_repository(root);
        if (!repository)
          return std::unexpected(std::move(repository.error()));
        std::optional<std::string> wanted;
        if (path) {
          if (auto checked = validate_path(*path); !checked)
            return std::unexpected(std::move(checked.error()));
          wanted = detail::pathspecs_of({*path}).front();
        }
        auto list = listed(repository->get());
        if (!list)
          return std::unexpected(std::move(list.error()));
        bool matched = false;
        for (const auto& submodule : *list) {
          if (wanted && detail::pathspecs_of({submodule.path}).front() != *wanted)
            continue;
          matched = true;
          if (auto updated = update(root, repository->get(), submodule); !updated)
            return std::unexpected(std::move(updated.error()));
        }
        // A path that names no submodule is refused rather than answered as
        // if it had been updated.
        if (wanted && !matched) {
          return std::unexpected(
              GitError::plain("There is no submodule at \u2018" + *path + "\u2019."));
        }
        return worktrees::submodules(root);
      });
}

}  // namespace tarnwick::git::commands
