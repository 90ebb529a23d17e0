// Adding a linked worktree in the empty root folder of another vault.
//
// libgit2 1.5's git_worktree_add insists on making the checkout folder itself
// (an exclusive mkdir, so an existing empty folder is refused), and that
// folder is a registered vault root that a watcher may hold, so it must never
// be removed and made anew. The layout `git worktree add` writes is therefore
// written here, into the folder as it is:
//
//   {common Git folder}/worktrees/{name}/commondir  "../..\n"
//   {common Git folder}/worktrees/{name}/HEAD       "ref: refs/heads/{branch}\n"
//   {checkout}/.git                                 "gitdir: {admin folder}\n"
//   {common Git folder}/worktrees/{name}/gitdir     "{checkout}/.git\n"
//
// {name} is the folder's name made a reference component as Git makes it,
// since Git reads "worktrees/{name}/HEAD" as a reference.
//
// "gitdir" comes last: until it exists the entry is incomplete, libgit2 does
// not list it and `git worktree prune` removes it. Then the branch is checked
// out into the folder, which writes the checkout's index. When a write or the
// checkout fails, the administrative folder and the ".git" file are taken
// away again, so the name stays free and the folder is no checkout. A branch
// that is checked out in another checkout is refused before anything is
// written, as `git worktree add` does.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "detail/frame.h"
#include "detail/inside_vault.h"
#include "detail/text.h"
#include "detail/worktree_name.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/worktrees.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::worktrees {
namespace {

constexpr mode_t kFileMode = 0666;
constexpr mode_t kFolderMode = 0777;

GitError os_error(int number) {
  return GitError::from_io(std::error_code(number, std::system_category()));
}

std::expected<std::string, GitError> checked_branch_name(std::string_view requested) {
  const std::string name(detail::trim(requested));
  if (name.empty() || name.front() == '-' || name.find('\0') != std::string::npos) {
    return std::unexpected(GitError::of_kind(
        GitErrorKind::invalid_branch_name, "\u2018" + name + "\u2019 is not a valid branch name."));
  }
  return name;
}

// True when the folder can be listed and holds any entry, hidden ones too.
bool has_entries(const std::filesystem::path& folder) {
  std::error_code failed;
  std::filesystem::directory_iterator entries(folder, failed);
  return !failed && entries != std::filesystem::directory_iterator();
}

// The local branch to check out: made at HEAD's commit, or the existing one.
std::expected<Reference, GitError> branch_for(git_repository* repository, const std::string& name,
                                              bool create) {
  git_reference* raw = nullptr;
  if (create) {
    auto head = head_commit(repository);
    if (!head) {
      return std::unexpected(GitError::of_kind(GitErrorKind::no_commits_yet,
                                               "Commit something before branching from it."));
    }
    TARNWICK_GIT_TRY(git_branch_create(&raw, repository, name.c_str(), head->get(), 0));
    return Reference(raw);
  }
  if (int code = git_branch_lookup(&raw, repository, name.c_str(), GIT_BRANCH_LOCAL); code < 0) {
    GitError error = GitError::from_libgit2(code);
    error.code = GitErrorKind::bad_revision;
    return std::unexpected(std::move(error));
  }
  return Reference(raw);
}

// The folder as an absolute path without "." or ".." components or a
// trailing separator.
std::filesystem::path normal_folder(const std::filesystem::path& folder) {
  std::filesystem::path normal = std::filesystem::absolute(folder).lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal;
}

std::expected<void, GitError> write_file(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view bytes) {
  detail::Folder opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (opened.descriptor() < 0)
    return std::unexpected(os_error(errno));
  return detail::replace_with_file(opened, name, bytes, kFileMode);
}

// The administrative folder of worktree `name`, made here; an existing one is
// refused, since it belongs to another checkout.
std::expected<std::filesystem::path, GitError> make_admin_folder(git_repository* repository,
                                                                 const std::string& name) {
  const std::filesystem::path all =
      normal_folder(git_repository_commondir(repository)) / "worktrees";
  if (::mkdir(all.c_str(), kFolderMode) != 0 && errno != EEXIST)
    return std::unexpected(os_error(errno));
  const std::filesystem::path admin = all / name;
  if (::mkdir(admin.c_str(), kFolderMode) != 0) {
    if (errno != EEXIST)
      return std::unexpected(os_error(errno));
    return std::unexpected(GitError::plain("A checkout named \u2018" + name +
                                           "\u2019 is already registered with this repository."));
  }
  return admin;
}

// Writes the files of the administrative folder and the checkout's ".git"
// file, in the order described above.
std::expected<void, GitError> write_layout(const std::filesystem::path& admin,
                                           const std::filesystem::path& checkout,
                                           git_reference* branch) {
  for (const auto& [folder, file, bytes] :
       {std::tuple{admin, "commondir", std::string("../..\n")},
        std::tuple{admin, "HEAD", "ref: " + std::string(git_reference_name(branch)) + "\n"},
        std::tuple{checkout, ".git", "gitdir: " + admin.string() + "\n"},
        std::tuple{admin, "gitdir", (checkout / ".git").string() + "\n"}}) {
    if (auto written = write_file(folder, file, bytes); !written)
      return written;
  }
  return {};
}

// Takes a checkout that could not be completed away again: its ".git" file
// and the administrative folder. What the checkout wrote besides stays, as
// files Git does not track.
void forget_layout(const std::filesystem::path& admin, const std::filesystem::path& checkout) {
  std::error_code ignored;
  std::filesystem::remove(checkout / ".git", ignored);
  std::filesystem::remove_all(admin, ignored);
}

std::expected<void, GitError> check_out(const std::filesystem::path& checkout) {
  Repository opened;
  TARNWICK_GIT_TRY(plain_open(opened, checkout));
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  TARNWICK_GIT_TRY(git_checkout_head(opened.get(), &options));
  return {};
}

}  // namespace

std::expected<std::vector<Worktree>, GitError> add_worktree(
    const std::filesystem::path& vault_root, const std::filesystem::path& destination_root,
    std::string_view branch, bool create_branch) {
  auto repository = open_repository(vault_root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto name = checked_branch_name(branch);
  if (!name)
    return std::unexpected(std::move(name.error()));
  const std::filesystem::path checkout = normal_folder(destination_root);
  if (has_entries(checkout))
    return std::unexpected(GitError::plain("Choose an empty folder for the new checkout."));

  auto reference = branch_for(repo, *name, create_branch);
  if (!reference)
    return std::unexpected(std::move(reference.error()));
  if (git_branch_is_checked_out(reference->get()) == 1) {
    return std::unexpected(
        GitError::plain("Branch \u2018" + *name + "\u2019 is already checked out elsewhere."));
  }
  const std::string worktree_name = detail::worktree_name(
      checkout.has_filename() ? utf8::lossy(checkout.filename().native()) : *name);
  auto admin = make_admin_folder(repo, worktree_name);
  if (!admin)
    return std::unexpected(std::move(admin.error()));
  auto made = write_layout(*admin, checkout, reference->get());
  if (made)
    made = check_out(checkout);
  if (!made) {
    forget_layout(*admin, checkout);
    return std::unexpected(std::move(made.error()));
  }
  return worktrees(vault_root);
}

}  // namespace tarnwick::git::worktrees
