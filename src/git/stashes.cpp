// Ordinary stashes, which libgit2 records, and applying, popping and dropping
// any stash by its name.
#include "detail/frame.h"
#include "detail/stash_steps.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::stashes {

// The signature and the message are checked before libgit2 is asked to save, so a missing identity
// or a NUL in the message fails with the working files untouched.
std::expected<RepositoryStatus, GitError> create_stash(const std::filesystem::path& root,
                                                       const std::optional<std::string>& message,
                                                       bool include_untracked) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  auto stasher = signature(repository->get());
  if (!stasher)
    return std::unexpected(std::move(stasher.error()));
  auto text = detail::stash_message(message);
  if (!text)
    return std::unexpected(std::move(text.error()));
  git_oid id;
  // With nothing to stash, libgit2 answers an error code, which is passed on as a failure instead
  // of an unchanged status. Without the untracked flag, new files that were never added stay in
  // the folder.
  TARNWICK_GIT_TRY(
      git_stash_save(&id, repository->get(), stasher->get(), text->c_str(),
                     include_untracked ? GIT_STASH_INCLUDE_UNTRACKED : GIT_STASH_DEFAULT));
  return status::status_of(repository->get());
}

namespace {

// Opens the repository and finds the stash named `identifier`, then answers
// `work(repository, place)`.
template <class Work>
auto on_stash(const std::filesystem::path& root, std::string_view identifier, Work work)
    -> decltype(work(static_cast<git_repository*>(nullptr), std::size_t{})) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  // The lookup and the work share one open repository, and the name is resolved right before use,
  // because a place goes stale as soon as the list changes.
  auto place = detail::stash_position(repository->get(), identifier);
  if (!place)
    return std::unexpected(std::move(place.error()));
  // The repository handle is released when this returns, so `work` must not answer anything that
  // still points into it.
  return work(repository->get(), *place);
}

}  // namespace

std::expected<RepositoryStatus, GitError> apply_stash(const std::filesystem::path& root,
                                                      std::string_view identifier,
                                                      bool drop_after_apply) {
  // The return type is spelled out because the error and success returns have different types, and
  // `on_stash` takes its own return type from it.
  return on_stash(root, identifier,
                  [&](git_repository* repository,
                      std::size_t place) -> std::expected<RepositoryStatus, GitError> {
                    // The default options do not restore the index, so changes that were staged
                    // when stashed may come back unstaged.
                    git_stash_apply_options options;
                    git_stash_apply_options_init(&options, GIT_STASH_APPLY_OPTIONS_VERSION);
                    // A pop drops the entry after the apply succeeded; if the apply fails, the
                    // stash is still in the list.
                    if (drop_after_apply)
                      TARNWICK_GIT_TRY(git_stash_pop(repository, place, &options));
                    else
                      TARNWICK_GIT_TRY(git_stash_apply(repository, place, &options));
                    return status::status_of(repository);
                  });
}

std::expected<std::vector<Stash>, GitError> drop_stash(const std::filesystem::path& root,
                                                       std::string_view identifier) {
  return on_stash(root, identifier,
                  [](git_repository* repository,
                     std::size_t place) -> std::expected<std::vector<Stash>, GitError> {
                    TARNWICK_GIT_TRY(git_stash_drop(repository, place));
                    // The list is read again after the drop because later entries move up: of
                    // three stashes, dropping "stash@{1}" turns "stash@{2}" into "stash@{1}".
                    return detail::stash_list(repository);
                  });
}

}  // namespace tarnwick::git::stashes
