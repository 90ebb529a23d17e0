// File texts at revisions, in the index and on both sides of a change, and the
// common ancestor of two revisions.
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "detail/history_steps.h"
#include "detail/working_file.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::diffs {
namespace {

// Gives nullopt for a root commit and when the parent cannot be loaded, so callers cannot tell
// these cases from a path the parent lacks. For a merge only parent 0 is looked at.
std::optional<std::string> text_in_first_parent(git_repository* repository,
                                                const git_commit* commit, std::string_view path) {
  if (git_commit_parentcount(commit) == 0)
    return std::nullopt;
  git_commit* raw = nullptr;
  if (git_commit_parent(&raw, commit, 0) < 0)
    return std::nullopt;
  // Takes over the raw commit so that it is released on return; it has to outlive the read below.
  Commit parent(raw);
  return detail::committed_text(repository, raw, path);
}

}  // namespace

// A missing side is written as null and an empty file as "", so the reader can tell an added or
// deleted file from an empty one.
json::Json ProseVersions::to_json() const {
  json::Json out = json::Json::object();
  out["old"] = old_text ? json::Json(*old_text) : json::Json(nullptr);
  out["new"] = new_text ? json::Json(*new_text) : json::Json(nullptr);
  return out;
}

// The reference is resolved to a commit and the path is looked up in its tree. Unlike
// prose_versions_in_revision, a path that is not found is an error here, of kind bad_revision,
// naming both the path and the reference.
std::expected<std::string, GitError> file_contents(const std::filesystem::path& root,
                                                   const std::string& path,
                                                   const std::string& reference) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  auto commit = detail::resolve_commit(repository->get(), reference);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  auto tree = detail::tree_of(commit->get());
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  auto text = detail::blob_at(repository->get(), tree->get(), path);
  if (!text) {
    return std::unexpected(
        GitError::of_kind(GitErrorKind::bad_revision,
                          "\u2018" + path + "\u2019 is not in \u2018" + reference + "\u2019."));
  }
  return std::move(*text);
}

// A path with no text in the index yields an empty string, the same as an empty staged file.
// Callers that must tell the two apart need prose_versions, which keeps the difference.
std::expected<std::string, GitError> index_contents(const std::filesystem::path& root,
                                                    const std::string& path) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  TARNWICK_TRY_ASSIGN(auto text, detail::index_text(repository->get(), path));
  return std::move(text).value_or(std::string());
}

std::expected<std::string, GitError> merge_base(const std::filesystem::path& root,
                                                const std::string& left, const std::string& right) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  auto left_commit = detail::resolve_commit(repository->get(), left);
  if (!left_commit)
    return std::unexpected(std::move(left_commit.error()));
  auto right_commit = detail::resolve_commit(repository->get(), right);
  if (!right_commit)
    return std::unexpected(std::move(right_commit.error()));
  git_oid base;
  // Histories with no common ancestor make this call fail, so they are reported as an error and
  // not as an empty id.
  TARNWICK_GIT_TRY(git_merge_base(&base, repository->get(), git_commit_id(left_commit->get()),
                                  git_commit_id(right_commit->get())));
  return detail::hex(base);
}

// With staged set, compares HEAD with the index; otherwise compares the index or HEAD with the
// working file. For example, with "a" in HEAD, "b" staged and "c" on disk, staged gives a to b and
// unstaged gives b to c. Texts that cannot be read become nullopt and are not reported as errors.
std::expected<ProseVersions, GitError> prose_versions(const std::filesystem::path& root,
                                                      const std::string& path, bool staged) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  git_repository* repo = repository->get();
  unsigned int flags = 0;
  // A failed status lookup does not end the call: the flags are then ignored and the old text
  // comes from HEAD.
  const bool known = git_status_file(&flags, repo, detail::literal_path(path).c_str()) == 0;
  constexpr unsigned int kStagedChange = GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED |
                                         GIT_STATUS_INDEX_DELETED | GIT_STATUS_INDEX_RENAMED;
  ProseVersions out;
  // A file that is new in the working tree has nothing to be compared with, so its whole text
  // counts as added.
  if (known && (flags & GIT_STATUS_WT_NEW) != 0) {
    out.old_text = std::nullopt;
  } else if (!staged && known && (flags & kStagedChange) != 0) {
    // The index is the old side only when it differs from HEAD by one of the kStagedChange flags;
    // in other cases HEAD is read below. An index read error is turned into nullopt.
    out.old_text = detail::index_text(repo, path).value_or(std::nullopt);
  } else if (auto head = head_commit(repo)) {
    // Before the first commit there is no HEAD commit, this branch is not entered and the old text
    // stays nullopt.
    out.old_text = detail::committed_text(repo, head->get(), path);
  }
  if (staged) {
    out.new_text = detail::index_text(repo, path).value_or(std::nullopt);
  } else if (auto file = absolute(root, path)) {
    // A file deleted from disk cannot be read, which leaves the new text nullopt and shows the
    // change as a deletion. Bytes that are not valid UTF-8 are converted lossily, so the result is
    // for display and not for writing back.
    if (auto bytes = detail::read_working_file(*file))
      out.new_text = utf8::lossy(*bytes);
  }
  return out;
}

// Shows what one commit did to a file, measured against its first parent. A commit that adds the
// file gives nullopt and its text, one that deletes it gives the old text and nullopt; only a bad
// path, repository or reference is an error.
std::expected<ProseVersions, GitError> prose_versions_in_revision(const std::filesystem::path& root,
                                                                  const std::string& path,
                                                                  const std::string& reference) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  auto commit = detail::resolve_commit(repository->get(), reference);
  if (!commit)
    return std::unexpected(std::move(commit.error()));
  return ProseVersions{text_in_first_parent(repository->get(), commit->get(), path),
                       detail::committed_text(repository->get(), commit->get(), path)};
}

}  // namespace tarnwick::git::diffs
