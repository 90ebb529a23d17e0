// Naming commits, the one-file options, the working and revision diffs, the
// patch text, and file texts in trees and in the index.
#include "detail/diff_steps.h"

#include "detail/frame.h"
#include "detail/text.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::detail {
namespace {

// Names commits, builds diffs between trees, index and working tree, and turns a finished diff
// into patch text, a per-file record or a list of changes. A revision goes through resolve_commit
// and tree_of before its tree is compared; hunk_diff instead starts from one path and the options
// OneFileOptions prepares. Raw libgit2 pointers go into handles right after the call that fills
// them, so the early returns release them. Most steps report a GitError, while blob_at and
// committed_text turn every failure into nullopt.
constexpr std::uint32_t kContextLines = 3;

// Keeps libgit2's message but replaces the kind. An ambiguous short id (code -5), for instance,
// would get no kind from the table in error.cpp, yet the caller should see it as a bad revision
// too.
GitError bad_revision(int code) {
  GitError error = GitError::from_libgit2(code);
  error.code = GitErrorKind::bad_revision;
  return error;
}

}  // namespace

// Converts through pathspecs_of, as a list of one; front() relies on getting at least one string
// back for one path.
std::string literal_path(std::string_view path) {
  return pathspecs_of({std::string(path)}).front();
}

std::expected<Commit, GitError> resolve_commit(git_repository* repository,
                                               std::string_view revision) {
  // Only the test trims: a name with blanks around it goes on to libgit2 unchanged.
  if (trim(revision).empty())
    return std::unexpected(GitError::of_kind(GitErrorKind::bad_revision, "No commit was named."));
  // A string_view need not end in a NUL, and git_revparse_single reads C text.
  const std::string text(revision);
  git_object* raw = nullptr;
  if (int code = git_revparse_single(&raw, repository, text.c_str()); code < 0)
    return std::unexpected(bad_revision(code));
  Object object(raw);
  git_object* peeled = nullptr;
  // The name may stand for an annotated tag, which is followed to its commit; a tree or blob
  // cannot be peeled to one and ends as a bad revision. The peeled object carries its own
  // reference, so it outlives `object`.
  if (int code = git_object_peel(&peeled, raw, GIT_OBJECT_COMMIT); code < 0)
    return std::unexpected(bad_revision(code));
  return Commit(reinterpret_cast<git_commit*>(peeled));
}

// pathspec_ is built from specs_, so specs_ has to be initialised first. The pathspec copied into
// options_ is shallow: its strings are not duplicated, so this object must live until the diff
// call has returned.
OneFileOptions::OneFileOptions(std::string_view path, bool reverse)
    : specs_{literal_path(path)}, pathspec_(specs_) {
  git_diff_options_init(&options_, GIT_DIFF_OPTIONS_VERSION);
  options_.pathspec = *pathspec_.get();
  options_.context_lines = kContextLines;
  // Untracked files take part with their contents as added lines, and files inside untracked
  // folders are listed one by one. Turning pathspec matching off makes the path literal:
  // "a[1].txt" means that very file, not "a1.txt".
  options_.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS |
                    GIT_DIFF_SHOW_UNTRACKED_CONTENT | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  // Swaps the two sides, so a line that was added appears as a deletion.
  if (reverse)
    options_.flags |= GIT_DIFF_REVERSE;
}

std::expected<Diff, GitError> hunk_diff(git_repository* repository, std::string_view path,
                                        bool staged, bool reverse) {
  const OneFileOptions options(path, reverse);
  git_diff* raw = nullptr;
  if (staged) {
    // Stays empty when head_commit yields no commit. The null tree passed below then counts as an
    // empty one, and every staged file shows as added.
    std::optional<Tree> head_tree;
    if (auto head = head_commit(repository)) {
      auto tree = tree_of(head->get());
      if (!tree)
        return std::unexpected(std::move(tree.error()));
      head_tree = std::move(*tree);
    }
    TARNWICK_GIT_TRY(git_diff_tree_to_index(
        &raw, repository, head_tree ? head_tree->get() : nullptr, nullptr, options.get()));
  } else {
    // The null index makes libgit2 use the repository's own, here and in the staged case.
    TARNWICK_GIT_TRY(git_diff_index_to_workdir(&raw, repository, nullptr, options.get()));
  }
  return Diff(raw);
}

std::expected<Tree, GitError> tree_of(const git_commit* commit) {
  git_tree* raw = nullptr;
  TARNWICK_GIT_TRY(git_commit_tree(&raw, commit));
  return Tree(raw);
}

// A root commit is a success holding no tree, distinct from an error. Only parent 0 is read, so a
// merge is compared with its first parent.
std::expected<std::optional<Tree>, GitError> parent_tree_of(const git_commit* commit) {
  if (git_commit_parentcount(commit) == 0)
    return std::optional<Tree>{};
  git_commit* raw = nullptr;
  TARNWICK_GIT_TRY(git_commit_parent(&raw, commit, 0));
  Commit parent(raw);
  auto tree = tree_of(raw);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  return std::optional<Tree>(std::move(*tree));
}

std::expected<Diff, GitError> diff_between_refs(git_repository* repository, std::string_view from,
                                                std::string_view to,
                                                const git_diff_options* options) {
  auto from_commit = resolve_commit(repository, from);
  if (!from_commit)
    return std::unexpected(std::move(from_commit.error()));
  auto from_tree = tree_of(from_commit->get());
  if (!from_tree)
    return std::unexpected(std::move(from_tree.error()));
  git_diff* raw = nullptr;
  // This one value of `to` is not a revision and must be caught before resolve_commit. The index
  // is consulted along with the files, so staged and unstaged changes both appear in the one diff.
  if (to == diffs::kWorktree) {
    TARNWICK_GIT_TRY(
        git_diff_tree_to_workdir_with_index(&raw, repository, from_tree->get(), options));
    return Diff(raw);
  }
  auto to_commit = resolve_commit(repository, to);
  if (!to_commit)
    return std::unexpected(std::move(to_commit.error()));
  auto to_tree = tree_of(to_commit->get());
  if (!to_tree)
    return std::unexpected(std::move(to_tree.error()));
  TARNWICK_GIT_TRY(
      git_diff_tree_to_tree(&raw, repository, from_tree->get(), to_tree->get(), options));
  return Diff(raw);
}

std::expected<Diff, GitError> commit_diff(git_repository* repository, const git_commit* commit) {
  auto parent = parent_tree_of(commit);
  if (!parent)
    return std::unexpected(std::move(parent.error()));
  auto tree = tree_of(commit);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  git_diff* raw = nullptr;
  // With no parent the old side is null, that is empty, and a root commit lists all its files as
  // added.
  TARNWICK_GIT_TRY(git_diff_tree_to_tree(&raw, repository, *parent ? (*parent)->get() : nullptr,
                                         tree->get(), nullptr));
  return Diff(raw);
}

std::expected<PatchText, GitError> patch_text(git_diff* diff) {
  PatchText out;
  // libgit2 takes a plain function pointer, so the lambda captures nothing and reaches `out`
  // through the payload.
  TARNWICK_GIT_TRY(git_diff_print(
      diff, GIT_DIFF_FORMAT_PATCH,
      [](const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload) {
        auto& patch = *static_cast<PatchText*>(payload);
        switch (line->origin) {
          case GIT_DIFF_LINE_BINARY:
            patch.binary_notice = true;
            break;
          // These lines arrive with their text complete, so no prefix is added. For content lines
          // libgit2 keeps the origin mark apart from the content: an addition holding "x" comes
          // out as "+x", a context line as " x".
          case GIT_DIFF_LINE_FILE_HDR:
          case GIT_DIFF_LINE_HUNK_HDR:
          case GIT_DIFF_LINE_CONTEXT_EOFNL:
          case GIT_DIFF_LINE_ADD_EOFNL:
          case GIT_DIFF_LINE_DEL_EOFNL:
            break;
          case GIT_DIFF_LINE_ADDITION:
            patch.text += '+';
            break;
          case GIT_DIFF_LINE_DELETION:
            patch.text += '-';
            break;
          default:
            patch.text += ' ';
            break;
        }
        // The content is not NUL-terminated, so its length must go along.
        patch.text += utf8::lossy({line->content, line->content_len});
        // Any value other than 0 would end the printing early.
        return 0;
      },
      &out));
  return out;
}

std::expected<diffs::FileDiff, GitError> file_diff(git_diff* diff, const std::string& path,
                                                   bool staged) {
  auto patch = patch_text(diff);
  if (!patch)
    return std::unexpected(std::move(patch.error()));
  diffs::FileDiff out{path, std::nullopt, staged, std::move(patch->text), patch->binary_notice};
  // Only the first delta is looked at; an empty diff keeps the values set above.
  if (git_diff_num_deltas(diff) > 0) {
    const git_diff_delta* first = git_diff_get_delta(diff, 0);
    if (first->old_file.path != nullptr && first->old_file.path != literal_path(path))
      out.original_path = utf8::lossy(first->old_file.path);
    // Read after patch_text has run, because libgit2 may settle this flag only once it has loaded
    // the file's contents.
    if ((first->flags & GIT_DIFF_FLAG_BINARY) != 0)
      out.is_binary = true;
  }
  return out;
}

std::string status_letter(const git_diff_delta& delta) {
  switch (delta.status) {
    case GIT_DELTA_ADDED:
      return "A";
    case GIT_DELTA_DELETED:
      return "D";
    case GIT_DELTA_RENAMED:
      return "R";
    case GIT_DELTA_COPIED:
      return "C";
    case GIT_DELTA_IGNORED:
      return "!";
    case GIT_DELTA_UNTRACKED:
      return "?";
    case GIT_DELTA_TYPECHANGE:
      return "T";
    case GIT_DELTA_CONFLICTED:
      return "U";
    // Covers modified files and every status not listed above.
    default:
      return "M";
  }
}

std::expected<std::vector<diffs::CommitFileChange>, GitError> changes_of(git_diff* diff) {
  git_diff_find_options options;
  git_diff_find_options_init(&options, GIT_DIFF_FIND_OPTIONS_VERSION);
  options.flags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_COPIES;
  // Rewrites the diff in place, so deltas must be counted afterwards: a deleted "a.txt" and an
  // added "b.txt" with the same text are two deltas before and one "R" after.
  TARNWICK_GIT_TRY(git_diff_find_similar(diff, &options));
  std::vector<diffs::CommitFileChange> out;
  const std::size_t count = git_diff_num_deltas(diff);
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    diffs::CommitFileChange change;
    if (delta->new_file.path != nullptr)
      change.path = utf8::lossy(delta->new_file.path);
    else if (delta->old_file.path != nullptr)
      change.path = utf8::lossy(delta->old_file.path);
    if (delta->old_file.path != nullptr && std::string_view(delta->old_file.path) != change.path)
      change.original_path = utf8::lossy(delta->old_file.path);
    change.status = status_letter(*delta);
    out.push_back(std::move(change));
  }
  return out;
}

std::expected<std::string, GitError> blob_text(git_repository* repository, const git_oid& id) {
  git_blob* raw_blob = nullptr;
  TARNWICK_GIT_TRY(git_blob_lookup(&raw_blob, repository, &id));
  Blob blob(raw_blob);
  // The size is passed because a blob may hold NUL bytes; the text is built before `blob` releases
  // them.
  return utf8::lossy({static_cast<const char*>(git_blob_rawcontent(raw_blob)),
                      static_cast<std::size_t>(git_blob_rawsize(raw_blob))});
}

// A missing path, a folder or submodule at that path, and an unreadable blob all give nullopt, so
// callers cannot tell them apart.
std::optional<std::string> blob_at(git_repository* repository, const git_tree* tree,
                                   std::string_view path) {
  const std::string literal = literal_path(path);
  git_tree_entry* raw_entry = nullptr;
  if (git_tree_entry_bypath(&raw_entry, tree, literal.c_str()) < 0)
    return std::nullopt;
  TreeEntry entry(raw_entry);
  if (git_tree_entry_type(raw_entry) != GIT_OBJECT_BLOB)
    return std::nullopt;
  auto text = blob_text(repository, *git_tree_entry_id(raw_entry));
  if (!text)
    return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> committed_text(git_repository* repository, const git_commit* commit,
                                          std::string_view path) {
  git_tree* raw = nullptr;
  if (git_commit_tree(&raw, commit) < 0)
    return std::nullopt;
  Tree tree(raw);
  return blob_at(repository, raw, path);
}

// An error means the index or blob could not be read; an empty optional means the index has no
// such entry.
std::expected<std::optional<std::string>, GitError> index_text(git_repository* repository,
                                                               std::string_view path) {
  git_index* raw_index = nullptr;
  TARNWICK_GIT_TRY(git_repository_index(&raw_index, repository));
  Index index(raw_index);
  // Stage 0 is the merged entry. A conflicted file has only stages 1 to 3 and so counts as absent.
  // The entry belongs to the index, so `index` must stay alive while it is used.
  const git_index_entry* entry = git_index_get_bypath(raw_index, literal_path(path).c_str(), 0);
  if (entry == nullptr)
    return std::nullopt;
  return blob_text(repository, entry->id);
}

}  // namespace tarnwick::git::detail
