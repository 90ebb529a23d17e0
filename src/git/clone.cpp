// Cloning a remote into an empty vault folder.
#include "detail/frame.h"
#include "detail/text.h"
#include "tarnwick/git/credentials.h"
#include "tarnwick/git/remotes.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/transfers.h"

namespace tarnwick::git::remotes {
namespace {

// True when the folder can be listed and holds anything, hidden entries
// included.
bool holds_entries(const std::filesystem::path& root) {
  // The error code keeps a folder that is missing or cannot be listed from throwing. Such a folder
  // counts as holding nothing, so it is left to the clone to create it or to fail.
  std::error_code error;
  const std::filesystem::directory_iterator entries(root, error);
  return !error && entries != std::filesystem::directory_iterator();
}

}  // namespace

std::expected<RepositoryStatus, GitError> clone(const std::string& url,
                                                const std::filesystem::path& root) {
  ensure_library();
  // The trimmed text is both checked and cloned, so the address that passed validation is the one
  // used.
  const std::string address(detail::trim(url));
  TARNWICK_TRY(validate_remote_url(address));
  if (holds_entries(root))
    return std::unexpected(GitError::plain("Choose an empty folder to clone into."));
  // The fetch options are built from this state, so it is a local that lives until the clone has
  // returned.
  CallbackState state(std::nullopt);
  git_clone_options options;
  git_clone_options_init(&options, GIT_CLONE_OPTIONS_VERSION);
  options.fetch_opts = fetch_options(state);
  git_repository* raw = nullptr;
  TARNWICK_GIT_TRY(git_clone(&raw, address.c_str(), root.c_str(), &options));
  // Takes ownership of the cloned repository, which is closed again once its status has been read.
  const Repository repository(raw);
  return status::status_of(repository.get());
}

}  // namespace tarnwick::git::remotes
