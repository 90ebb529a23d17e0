// "git_clone_into": a clone into a new folder of the user's choosing that
// then becomes a vault.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "detail/frame.h"
#include "detail/text.h"
#include "tarnwick/git/remote_commands.h"

namespace tarnwick::git::commands {
namespace {

GitError names_no_repository() {
  return GitError::plain("The URL does not name a repository.");
}

}  // namespace

// Takes the last part of the address, after a slash or, in the short SSH form, a colon.
// "host:notes/ideas.git/" loses its final slash, is cut to "ideas.git" and ends as "ideas". The
// suffix is removed repeatedly, so "a.git.git" gives "a".
std::expected<std::string, GitError> clone_folder_name(const std::string& url) {
  std::string_view text = detail::trim(url);
  while (text.ends_with('/'))
    text.remove_suffix(1);
  if (const auto cut = text.find_last_of("/:"); cut != std::string_view::npos)
    text.remove_prefix(cut + 1);
  while (text.ends_with(".git"))
    text.remove_suffix(4);
  // An address ending in just ".git" leaves nothing, and the two dot names would mean the chosen
  // folder itself or its parent and not a new folder inside it.
  if (text.empty() || text == "." || text == "..")
    return std::unexpected(names_no_repository());
  return std::string(text);
}

std::expected<std::optional<VaultHandle>, GitError> git_clone_into(platform::App& app,
                                                                   const std::string& url,
                                                                   VaultRegistry& registry) {
  TARNWICK_TRY_ASSIGN(const auto name, clone_folder_name(url));
  // A NUL would cut the folder's path short: such an address is refused
  // before anything is shown or made.
  TARNWICK_TRY(remotes::validate_remote_url(detail::trim(url)));
  const auto chosen = app.dialogs().choose_folder({});
  // Closing the dialog without a choice is no error: the result is a success that holds no vault.
  if (!chosen)
    return std::optional<VaultHandle>{};
  const std::filesystem::path target = *chosen / name;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0)
    return std::unexpected(
        GitError::plain("\u2018" + name + "\u2019 already exists in that folder."));
  // This fails if the name has been taken since the test above, so past this point the folder is
  // one that this call made. The clean-up below relies on that when it deletes the whole folder.
  if (::mkdir(target.c_str(), 0777) != 0)
    return std::unexpected(GitError::plain(std::system_category().message(errno)));
  auto cloned = remotes::clone(url, target);
  if (!cloned) {
    std::error_code ignored;
    // An error while deleting is dropped, so that the caller gets the reason the clone failed.
    std::filesystem::remove_all(target, ignored);
    return std::unexpected(std::move(cloned.error()));
  }
  // Registration comes last, so a failed clone never becomes a vault. If registration itself
  // fails, the cloned folder stays on disk.
  auto handle = registry.register_root(target);
  if (!handle)
    return std::unexpected(GitError::from_fs(handle.error()));
  return std::optional<VaultHandle>{std::move(*handle)};
}

}  // namespace tarnwick::git::commands
