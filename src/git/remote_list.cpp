// The remote list and its changes: add, remove, update and point "origin"
// at an address.
#include "detail/frame.h"
#include "detail/remote_steps.h"
#include "detail/text.h"
#include "tarnwick/git/remotes.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::remotes {
namespace {

// Lists and edits the remotes configured in a vault's repository. The editing functions open the
// repository from its root, check their input and only then write through libgit2. Adding,
// removing and updating end in remotes(), which opens the repository again and returns the list as
// it now stands, while configure_remote returns the repository status. Addresses read back pass
// through text_or_empty, so a record holds valid UTF-8 or an empty string.
std::string text_or_empty(const char* text) {
  if (text == nullptr || !utf8::is_valid(text))
    return {};
  return text;
}

}  // namespace

std::expected<std::vector<Remote>, GitError> remotes(const std::filesystem::path& root) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  OwnedStrArray names;
  TARNWICK_GIT_TRY(git_remote_list(names.out(), repository.get()));
  std::vector<Remote> out;
  for (std::size_t i = 0; i < names.get().count; ++i) {
    const std::string name = names.get().strings[i];
    // A name that is not UTF-8 is skipped, while a failed lookup of a listed name ends the whole
    // call with its error.
    if (!utf8::is_valid(name))
      continue;
    TARNWICK_TRY_ASSIGN(auto remote, detail::lookup_remote(repository.get(), name));
    Remote record{name, text_or_empty(git_remote_url(remote.get())), {}};
    const char* push = git_remote_pushurl(remote.get());
    // Only a missing push address falls back to the fetch address. One that is set but not valid
    // UTF-8 becomes empty, so it is not passed off as the fetch address.
    record.push_url = push != nullptr ? text_or_empty(push) : record.fetch_url;
    out.push_back(std::move(record));
  }
  return out;
}

std::expected<std::vector<Remote>, GitError> add_remote(const std::filesystem::path& root,
                                                        const std::string& name,
                                                        const std::string& url) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  const std::string address(detail::trim(url));
  // The name must pass before c_str() is used below, because a NUL inside it would create a remote
  // under a shortened name.
  TARNWICK_TRY(validate_remote_name(name));
  TARNWICK_TRY(validate_remote_url(address));
  git_remote* raw = nullptr;
  TARNWICK_GIT_TRY(git_remote_create(&raw, repository.get(), name.c_str(), address.c_str()));
  detail::RemoteHandle created(raw);
  return remotes(root);
}

std::expected<std::vector<Remote>, GitError> remove_remote(const std::filesystem::path& root,
                                                           const std::string& name) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  TARNWICK_TRY(validate_remote_name(name));
  // Turns an unknown name into the vault's own message before libgit2 is asked to delete anything.
  TARNWICK_TRY(require_remote(repository.get(), name));
  TARNWICK_GIT_TRY(git_remote_delete(repository.get(), name.c_str()));
  return remotes(root);
}

std::expected<std::vector<Remote>, GitError> update_remote(
    const std::filesystem::path& root, const std::string& name, const std::string& fetch_url,
    const std::optional<std::string>& push_url) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  const std::string address(detail::trim(fetch_url));
  TARNWICK_TRY(validate_remote_name(name));
  TARNWICK_TRY(validate_remote_url(address));
  TARNWICK_TRY(require_remote(repository.get(), name));
  const std::string push = push_url ? std::string(detail::trim(*push_url)) : std::string();
  // The push address goes to libgit2 as a C string: a NUL would cut it short
  // without a word, so it is refused before anything is written.
  if (push.find('\0') != std::string::npos)
    return std::unexpected(GitError::plain("That is not a valid Git remote address."));
  TARNWICK_GIT_TRY(git_remote_set_url(repository.get(), name.c_str(), address.c_str()));
  // A push address that is absent or blank after trimming makes no call here, so a push address
  // already stored stays as it is.
  if (!push.empty())
    TARNWICK_GIT_TRY(git_remote_set_pushurl(repository.get(), name.c_str(), push.c_str()));
  return remotes(root);
}

std::expected<RepositoryStatus, GitError> configure_remote(const std::filesystem::path& root,
                                                           const std::string& url) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  const std::string address(detail::trim(url));
  TARNWICK_TRY(validate_remote_url(address));
  // Any failed lookup counts as "no origin yet" and leads to creation; an existing origin only has
  // its fetch address replaced.
  if (detail::lookup_remote(repository.get(), "origin")) {
    TARNWICK_GIT_TRY(git_remote_set_url(repository.get(), "origin", address.c_str()));
  } else {
    git_remote* raw = nullptr;
    TARNWICK_GIT_TRY(git_remote_create(&raw, repository.get(), "origin", address.c_str()));
    detail::RemoteHandle created(raw);
  }
  return status::status_of(repository.get());
}

}  // namespace tarnwick::git::remotes
