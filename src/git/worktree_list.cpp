// The list of checkouts: the vault's own first, then the others, each with
// the branch and commit of its HEAD, whether its folder is gone and whether it
// is locked.
//
// When the vault is itself a linked worktree, libgit2 lists it among the
// linked worktrees of the common repository and does not list the main
// checkout; the vault's own entry stays first and is not repeated, and the
// main checkout follows it.
#include <sys/stat.h>

#include "detail/frame.h"
#include "detail/worktree_steps.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/worktrees.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git {
namespace detail {

std::expected<std::vector<std::string>, GitError> worktree_names(git_repository* repository) {
  OwnedStrArray names;
  TARNWICK_GIT_TRY(git_worktree_list(names.out(), repository));
  std::vector<std::string> valid;
  for (std::size_t i = 0; i < names.get().count; ++i) {
    std::string_view name = names.get().strings[i];
    if (utf8::is_valid(name))
      valid.emplace_back(name);
  }
  return valid;
}

std::string folder_text(const char* path) {
  std::string text = utf8::lossy(path == nullptr ? "" : path);
  while (text.ends_with('/'))
    text.pop_back();
  return text;
}

std::string checkout_folder(git_repository* repository) {
  const char* workdir = git_repository_workdir(repository);
  return folder_text(workdir != nullptr ? workdir : git_repository_path(repository));
}

}  // namespace detail

namespace worktrees {
namespace {

// The branch and commit of a repository's HEAD, each empty when unreadable.
void read_head(git_repository* repository, Worktree& into) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repository) < 0)
    return;
  Reference head(raw);
  if (git_reference_is_branch(raw))
    into.branch = utf8::lossy(git_reference_shorthand(raw));
  git_object* peeled = nullptr;
  if (git_reference_peel(&peeled, raw, GIT_OBJECT_COMMIT) < 0)
    return;
  Object commit(peeled);
  into.commit_id = git_oid_tostr_s(git_object_id(peeled));
}

Worktree checkout_of(git_repository* repository, bool is_primary) {
  Worktree entry;
  entry.path = detail::checkout_folder(repository);
  entry.is_primary = is_primary;
  read_head(repository, entry);
  return entry;
}

Worktree linked_entry(git_worktree* worktree) {
  Worktree entry;
  const char* folder = git_worktree_path(worktree);
  entry.path = detail::folder_text(folder);
  Repository checkout;
  if (plain_open(checkout, folder) == 0)
    read_head(checkout.get(), entry);
  struct stat info;
  entry.is_missing = ::stat(folder, &info) != 0;
  entry.is_locked = git_worktree_is_locked(nullptr, worktree) != 0;
  return entry;
}

}  // namespace

json::Json Worktree::to_json() const {
  json::Json out = json::Json::object();
  out["path"] = path;
  out["branch"] = branch ? json::Json(*branch) : json::Json(nullptr);
  out["commitId"] = commit_id;
  out["isPrimary"] = is_primary;
  out["isMissing"] = is_missing;
  out["isLocked"] = is_locked;
  return out;
}

std::expected<std::vector<Worktree>, GitError> worktrees(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  std::vector<Worktree> list{checkout_of(repo, true)};
  const bool vault_is_linked = git_repository_is_worktree(repo) == 1;
  if (vault_is_linked) {
    Repository common;
    if (plain_open(common, git_repository_commondir(repo)) == 0 &&
        !git_repository_is_bare(common.get()))
      list.push_back(checkout_of(common.get(), false));
  }

  auto names = detail::worktree_names(repo);
  if (!names)
    return std::unexpected(std::move(names.error()));
  for (const auto& name : *names) {
    git_worktree* raw = nullptr;
    if (git_worktree_lookup(&raw, repo, name.c_str()) < 0)
      continue;
    OwnedWorktree worktree(raw);
    Worktree entry = linked_entry(raw);
    if (vault_is_linked && same_place(entry.path, list.front().path))
      continue;
    list.push_back(std::move(entry));
  }
  return list;
}

bool same_place(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto resolved = [](const std::filesystem::path& path) {
    std::error_code failed;
    std::filesystem::path canonical = std::filesystem::canonical(path, failed);
    return failed ? path : canonical;
  };
  const auto components = [](const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
      if (!part.empty() && part != ".")
        parts.push_back(part.string());
    }
    return parts;
  };
  if (a.native().find('\0') != std::string::npos || b.native().find('\0') != std::string::npos)
    return false;
  return components(resolved(a)) == components(resolved(b));
}

}  // namespace worktrees
}  // namespace tarnwick::git
