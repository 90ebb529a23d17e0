// A vault's repository as a whole: whether there is one, its status, creating
// it with the ignore rules, and extending the ignore file.
#include "detail/frame.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {

// Answers whether a vault has a repository, reports its status, creates one with starting ignore
// rules and adds patterns to the ignore file. Creation and ignore changes return a status read
// after their writes, so it reflects the new rules.
bool is_repository(const std::filesystem::path& root) {
  Repository repository;
  // Any open failure counts as "no", including a repository refused because of its owner.
  return plain_open(repository, root) == 0;
}

std::expected<RepositoryStatus, GitError> repository_status(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  return status::status_of(repository->get());
}

std::expected<RepositoryStatus, GitError> initialize(const std::filesystem::path& root) {
  Repository repository;
  // An existing repository is returned as it is, and its ignore file is not touched.
  if (plain_open(repository, root) == 0)
    return status::status_of(repository.get());
  // The failed open left its message in libgit2's error state; clearing it keeps that out of later
  // error reports.
  git_error_clear();

  git_repository_init_options options;
  git_repository_init_options_init(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION);
  // Missing parent folders are created. NO_REINIT makes the call fail when a repository is present
  // after all, such as one that exists but could not be opened above.
  options.flags = GIT_REPOSITORY_INIT_MKDIR | GIT_REPOSITORY_INIT_MKPATH |
                  GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE | GIT_REPOSITORY_INIT_NO_REINIT;
  // Sets the first branch explicitly, so the user's init.defaultBranch does not decide it.
  options.initial_head = "main";
  git_repository* raw = nullptr;
  TARNWICK_GIT_TRY(git_repository_init_ext(&raw, root.c_str(), &options));
  repository.reset(raw);

  std::vector<std::string> lines(std::begin(kInitialIgnoreLines), std::end(kInitialIgnoreLines));
  if (auto appended = append_ignore_lines(root, lines); !appended)
    return std::unexpected(std::move(appended.error()));
  return status::status_of(repository.get());
}

std::expected<RepositoryStatus, GitError> append_to_gitignore(
    const std::filesystem::path& root, const std::vector<std::string>& patterns) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  // The whole list is checked before the ignore file is written, so a refused pattern leaves no
  // part of the list behind.
  if (auto checked = detail::check_paths(patterns); !checked)
    return std::unexpected(std::move(checked.error()));
  if (auto appended = append_ignore_lines(root, patterns); !appended)
    return std::unexpected(std::move(appended.error()));
  return status::status_of(repository->get());
}

}  // namespace tarnwick::git::staging
