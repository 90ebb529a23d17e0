// One hunk at a time: staged, unstaged or thrown away, found again in the
// file's current diff by the four numbers of its header.
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::diffs {
namespace {

// The 0-based place, over every hunk of the diff, of the first hunk with
// these ranges.
std::expected<std::optional<std::size_t>, GitError> hunk_position(git_diff* diff,
                                                                  const HunkRanges& wanted) {
  // The libgit2 callbacks are plain function pointers and cannot capture, so the search keeps its
  // state here and receives it through the payload.
  struct Search {
    HunkRanges wanted;
    std::size_t seen = 0;
    std::optional<std::size_t> found;
  } search{wanted};
  TARNWICK_GIT_TRY(git_diff_foreach(
      diff, [](const git_diff_delta*, float, void*) { return 0; }, nullptr,
      [](const git_diff_delta*, const git_diff_hunk* hunk, void* payload) {
        auto& state = *static_cast<Search*>(payload);
        const HunkRanges ranges{static_cast<std::uint32_t>(hunk->old_start),
                                static_cast<std::uint32_t>(hunk->old_lines),
                                static_cast<std::uint32_t>(hunk->new_start),
                                static_cast<std::uint32_t>(hunk->new_lines)};
        // Only the first match is kept. The counter below still advances for each hunk, because a
        // position counts hunks across all files of the diff.
        if (!state.found && ranges == state.wanted)
          state.found = state.seen;
        ++state.seen;
        return 0;
      },
      nullptr, &search));
  return search.found;
}

// Gives the failures a caller can cure by reading the diff again their own error kind, apart from
// libgit2 errors.
GitError does_not_apply(std::string message) {
  return GitError::of_kind(GitErrorKind::patch_does_not_apply, std::move(message));
}

bool has_untracked(git_diff* diff) {
  for (std::size_t i = 0; i < git_diff_num_deltas(diff); ++i) {
    if (git_diff_get_delta(diff, i)->status == GIT_DELTA_UNTRACKED)
      return true;
  }
  return false;
}

// The reverse of the forward diff from its patch text: libgit2 1.5 leaves the
// content out of a reversed diff of an untracked file.
std::expected<Diff, GitError> reversed_by_hand(git_diff* forward) {
  auto text = detail::patch_text(forward);
  if (!text)
    return std::unexpected(std::move(text.error()));
  const std::string reversed = detail::reversed_patch(text->text);
  // The new diff is parsed from the reversed text, and ownership passes to the returned handle
  // once parsing succeeded.
  git_diff* raw = nullptr;
  TARNWICK_GIT_TRY(git_diff_from_buffer(&raw, reversed.data(), reversed.size()));
  return Diff(raw);
}

// libgit2 is offered only the hunk at `position` of the diff.
std::expected<void, GitError> apply_one_hunk(const std::filesystem::path& root,
                                             git_repository* repository, git_diff* diff,
                                             std::size_t position, bool to_index) {
  struct Choice {
    std::size_t position;
    std::size_t offered = 0;
  } choice{position};
  git_apply_options options;
  git_apply_options_init(&options, GIT_APPLY_OPTIONS_VERSION);
  options.payload = &choice;
  // A return of 0 lets libgit2 apply the hunk and a positive value skips it without failing.
  options.hunk_cb = [](const git_diff_hunk* hunk, void* payload) {
    if (hunk == nullptr)
      return 0;
    auto& state = *static_cast<Choice*>(payload);
    // The counter advances on each offer, chosen or not. With position 1 the answers are 1, 0, 1,
    // so only the second hunk is applied.
    return state.offered++ == state.position ? 0 : 1;
  };
  return detail::apply_diff(root, repository, diff, to_index, options);
}

}  // namespace

// Works with two diffs: a forward one to find the hunk by its header, and one in the direction of
// the action to apply it. Only the position links them, so both must list their hunks in the same
// order.
std::expected<RepositoryStatus, GitError> apply_hunk(const std::filesystem::path& root,
                                                     const std::string& path,
                                                     const std::string& header, HunkAction action) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  git_repository* repo = repository->get();
  // Unstaging looks at the staged changes; staging and discarding look at the unstaged ones.
  const bool staged = action == HunkAction::unstage;
  auto lookup = detail::hunk_diff(repo, path, staged, false);
  if (!lookup)
    return std::unexpected(std::move(lookup.error()));
  auto ranges = hunk_ranges(header);
  if (!ranges)
    return std::unexpected(does_not_apply("\u2018" + header + "\u2019 is not a hunk header."));
  auto position = hunk_position(lookup->get(), *ranges);
  if (!position)
    return std::unexpected(std::move(position.error()));
  // A valid header whose numbers match no hunk means the file's diff is not the one the caller
  // saw, so nothing is applied.
  if (!*position)
    return std::unexpected(does_not_apply("The file changed since this diff was read."));
  // Staging applies the diff forwards, the other two actions backwards. The header is not searched
  // for in the reversed diff, because there the old and new ranges have changed places. Discarding
  // in an untracked file needs the reversal made from text.
  auto applied = action == HunkAction::discard && has_untracked(lookup->get())
                     ? reversed_by_hand(lookup->get())
                     : detail::hunk_diff(repo, path, staged, action != HunkAction::stage);
  if (!applied)
    return std::unexpected(std::move(applied.error()));
  // Staging and unstaging write to the index, discarding to the working tree.
  if (auto done =
          apply_one_hunk(root, repo, applied->get(), **position, action != HunkAction::discard);
      !done)
    return std::unexpected(std::move(done.error()));
  return status::status_of(repo);
}

}  // namespace tarnwick::git::diffs
