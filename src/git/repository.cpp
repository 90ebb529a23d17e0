// Repository access: library start, opening, path checks, HEAD and identity.
#include "tarnwick/git/repository.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace tarnwick::git {

// Opens a vault's repository through libgit2 and supplies what the Git operations build on: path
// checks, the HEAD commit and the commit identity. plain_open starts the library on first use and
// returns the raw libgit2 code; open_repository wraps it and sorts failures into kinds.
// head_commit and signature take a repository that is already open, so they rely on that start
// having happened.
void ensure_library() {
  static std::once_flag once;
  // The library stays initialised until the process ends; no global options.
  std::call_once(once, [] { git_libgit2_init(); });
}

int plain_open(Repository& out, const std::filesystem::path& root) {
  ensure_library();
  git_repository* raw = nullptr;
  int code = git_repository_open(&raw, root.c_str());
  // After a failed open raw is null, so out ends up empty instead of keeping an earlier
  // repository.
  out.reset(raw);
  return code;
}

namespace {

// libgit2 1.5 reports a repository of another user as a missing
// "safe.directory" setting (not-found, class Config) instead of GIT_EOWNER
// when that setting is absent; the folder's owner tells the two apart. Like
// libgit2, the current user and the administrator count as owners.
bool owned_by_someone_else(const std::filesystem::path& root) {
  struct stat info;
  std::filesystem::path git_folder = root / ".git";
  // The folder itself is examined only when it has no .git entry. lstat does not follow links, so
  // the owner of a link counts, not that of its target.
  if (::lstat(git_folder.c_str(), &info) != 0 && ::lstat(root.c_str(), &info) != 0)
    return false;
  return info.st_uid != ::geteuid() && info.st_uid != 0;
}

}  // namespace

std::expected<Repository, GitError> open_repository(const std::filesystem::path& root) {
  Repository repository;
  if (int code = plain_open(repository, root); code < 0) {
    const git_error* last = git_error_last();
    // Not-found alone is the ordinary "no repository here" case; the Config class and the foreign
    // owner are both needed to call it an ownership problem.
    if (code == GIT_ENOTFOUND && last != nullptr && last->klass == GIT_ERROR_CONFIG &&
        owned_by_someone_else(root)) {
      return std::unexpected(GitError::of_kind(
          GitErrorKind::unsafe_repository_ownership,
          "repository path '" + root.string() + "' is not owned by current user"));
    }
    GitError error = GitError::from_libgit2(code);
    // Only the kind is replaced; the rest of the error stays as from_libgit2 built it.
    if (code == GIT_ENOTFOUND)
      error.code = GitErrorKind::not_a_repository;
    return std::unexpected(std::move(error));
  }
  return repository;
}

std::expected<void, GitError> validate_path(std::string_view relative) {
  bool refused =
      relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos;
  for (std::string_view rest = relative; !refused;) {
    std::size_t slash = rest.find('/');
    // Whole components are compared, so "a/../b" is refused while "a..b/c" passes.
    if (rest.substr(0, slash) == "..")
      refused = true;
    if (slash == std::string_view::npos)
      break;
    rest.remove_prefix(slash + 1);
  }
  if (refused) {
    return std::unexpected(GitError::plain("Git cannot use the path \u2018" +
                                           std::string(relative) + "\u2019 outside this vault."));
  }
  return {};
}

std::expected<std::filesystem::path, GitError> absolute(const std::filesystem::path& root,
                                                        std::string_view relative) {
  if (auto checked = validate_path(relative); !checked)
    return std::unexpected(std::move(checked.error()));
  std::filesystem::path joined = root;
  for (std::string_view rest = relative;;) {
    std::size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    // Empty and "." components are dropped: "notes//./a.md" gives root/notes/a.md, and "." alone
    // gives root itself.
    if (!component.empty() && component != ".")
      joined /= std::string(component);
    if (slash == std::string_view::npos)
      break;
    rest.remove_prefix(slash + 1);
  }
  return joined;
}

std::optional<Commit> head_commit(git_repository* repository) {
  git_reference* head = nullptr;
  // A new repository without commits fails here, so an empty result is a normal state and callers
  // must handle it.
  if (git_repository_head(&head, repository) < 0)
    return std::nullopt;
  Reference owned(head);
  git_object* peeled = nullptr;
  if (git_reference_peel(&peeled, head, GIT_OBJECT_COMMIT) < 0)
    return std::nullopt;
  // The cast holds because the peel asked for GIT_OBJECT_COMMIT.
  return Commit(reinterpret_cast<git_commit*>(peeled));
}

std::expected<Signature, GitError> signature(git_repository* repository) {
  git_signature* raw = nullptr;
  if (int code = git_signature_default(&raw, repository); code < 0) {
    GitError error = GitError::from_libgit2(code);
    // Every failure gets this kind, typically because user.name or user.email is not configured.
    error.code = GitErrorKind::missing_commit_identity;
    return std::unexpected(std::move(error));
  }
  return Signature(raw);
}

}  // namespace tarnwick::git
