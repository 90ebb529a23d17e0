// Creating and deleting tags: annotated with a message, lightweight without.
#include "detail/frame.h"
#include "detail/names.h"
#include "detail/text.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::branches {

// Creates and deletes tags, answering with the fresh tag list. create_tag checks the name,
// resolves the target or falls back to HEAD, and then writes an annotated tag if there is message
// text, else a lightweight one. Both functions release their repository before tags reads the root
// again.
std::expected<std::vector<Tag>, GitError> create_tag(const std::filesystem::path& root,
                                                     const std::string& name,
                                                     const std::optional<std::string>& message,
                                                     const std::optional<std::string>& target) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  const std::string trimmed(detail::trim(name));
  if (auto valid = validate_ref_name(trimmed, kTagPrefix, "tag"); !valid)
    return std::unexpected(std::move(valid.error()));

  Object tagged;
  // A blank target counts as none, so HEAD is tagged.
  if (target && !detail::trim(*target).empty()) {
    const std::string revision(detail::trim(*target));
    // c_str() would end at an embedded NUL, and a shortened revision could resolve to a different
    // object.
    if (detail::holds_nul(revision)) {
      return std::unexpected(
          GitError::of_kind(GitErrorKind::bad_revision, "A revision cannot hold a NUL character."));
    }
    git_object* raw = nullptr;
    if (int code = git_revparse_single(&raw, repo, revision.c_str()); code < 0)
      return std::unexpected(detail::as_bad_revision(code));
    tagged.reset(raw);
  } else {
    auto head = head_commit(repo);
    if (!head) {
      return std::unexpected(
          GitError::of_kind(GitErrorKind::no_commits_yet, "There is nothing to tag yet."));
    }
    // release() hands the commit over to tagged, so it is freed once. The cast is valid because
    // libgit2 commits are git_objects.
    tagged.reset(reinterpret_cast<git_object*>(head->release()));
  }

  git_oid id;
  const std::string text = message ? std::string(detail::trim(*message)) : std::string();
  // A message of white space trims to nothing and gives a lightweight tag, which needs no
  // signature.
  if (!text.empty()) {
    if (detail::holds_nul(text))
      return std::unexpected(GitError::plain("A tag message cannot hold a NUL character."));
    auto tagger = signature(repo);
    if (!tagger)
      return std::unexpected(std::move(tagger.error()));
    // The final 0 means no force: an existing tag of that name is an error and is not replaced.
    TARNWICK_GIT_TRY(
        git_tag_create(&id, repo, trimmed.c_str(), tagged.get(), tagger->get(), text.c_str(), 0));
  } else {
    TARNWICK_GIT_TRY(git_tag_create_lightweight(&id, repo, trimmed.c_str(), tagged.get(), 0));
  }
  repository->reset();
  return tags(root);
}

std::expected<std::vector<Tag>, GitError> delete_tag(const std::filesystem::path& root,
                                                     const std::string& name) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto valid = validate_ref_name(name, kTagPrefix, "tag"); !valid)
    return std::unexpected(std::move(valid.error()));
  TARNWICK_GIT_TRY(git_tag_delete(repository->get(), name.c_str()));
  repository->reset();
  return tags(root);
}

}  // namespace tarnwick::git::branches
