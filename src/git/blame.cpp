// Blame of a working file: the committed blame from HEAD, with the working
// bytes blamed on top so that lines not yet committed carry the zero id.
#include <algorithm>
#include <unordered_map>

#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "detail/history_steps.h"
#include "detail/working_file.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::history {
namespace {

constexpr std::size_t kShortLength = 8;

// What a blamed line shows of its commit; empty for the zero id or a commit
// that cannot be loaded.
struct Attribution {
  std::string author_name;
  // In milliseconds since the Unix epoch.
  std::int64_t authored_at = 0;
  std::string summary;
};

Attribution attribution_of(git_repository* repository, const git_oid& id) {
  git_commit* raw = nullptr;
  // The zero id marks uncommitted lines and names no commit, so it is tested before the lookup.
  if (git_oid_is_zero(&id) || git_commit_lookup(&raw, repository, &id) < 0)
    return {};
  Commit commit(raw);
  const git_signature* author = git_commit_author(raw);
  const char* summary = git_commit_summary(raw);
  // The author and summary belong to the commit, which is freed on return, so their texts are
  // copied. Git counts seconds, hence the factor: 1700000000 becomes 1700000000000.
  return {author->name ? utf8::lossy(author->name) : std::string(),
          static_cast<std::int64_t>(author->when.time) * 1000,
          summary ? utf8::lossy(summary) : std::string()};
}

// The text's lines at each line feed, without an empty last piece.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    // Without a further line feed, find gives npos and substr takes the rest. "a\n\nb\n" gives
    // "a", "" and "b": the empty line in the middle is kept, and the final feed leaves no text for
    // another round.
    lines.push_back(text.substr(0, feed));
    if (feed == std::string_view::npos)
      break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

// Turns each hunk into one record per line. The text must hold the very bytes the blame was
// computed for, since line numbers are all that ties the two together.
std::vector<BlameLine> lines_from(git_repository* repository, git_blame* blame,
                                  std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  std::vector<BlameLine> out;
  out.reserve(lines.size());
  // Keyed by the full id, so a commit that appears in many hunks is loaded once.
  std::unordered_map<std::string, Attribution> attributions;
  const std::uint32_t hunks = git_blame_get_hunk_count(blame);
  for (std::uint32_t h = 0; h < hunks; ++h) {
    const git_blame_hunk* hunk = git_blame_get_hunk_byindex(blame, h);
    const std::string id = detail::hex(hunk->final_commit_id);
    auto known = attributions.find(id);
    if (known == attributions.end())
      known = attributions.emplace(id, attribution_of(repository, hunk->final_commit_id)).first;
    const Attribution& who = known->second;
    const bool uncommitted = git_oid_is_zero(&hunk->final_commit_id);
    for (std::size_t i = 0; i < hunk->lines_in_hunk; ++i) {
      const std::size_t number = hunk->final_start_line_number + i;
      // Skips lines that the text does not have, which keeps the index number - 1 within bounds.
      if (number < 1 || number > lines.size())
        continue;
      out.push_back({number, id, id.substr(0, kShortLength), who.author_name, who.authored_at,
                     who.summary, utf8::lossy(lines[number - 1]), hunk->boundary != 0,
                     uncommitted});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const BlameLine& a, const BlameLine& b) { return a.line < b.line; });
  return out;
}

}  // namespace

std::expected<std::vector<BlameLine>, GitError> blame(const std::filesystem::path& root,
                                                      const std::string& path) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  git_repository* repo = repository->get();
  auto head = head_commit(repo);
  // Before the first commit there is nothing to blame, which gives an empty list and not an error.
  if (!head)
    return std::vector<BlameLine>{};

  const std::string literal = detail::pathspecs_of({path}).front();
  git_blame_options options;
  git_blame_options_init(&options, GIT_BLAME_OPTIONS_VERSION);
  git_blame* raw_committed = nullptr;
  if (int code = git_blame_file(&raw_committed, repo, literal.c_str(), &options); code < 0) {
    // A file that HEAD does not contain, such as a new one, also gives an empty list.
    if (code == GIT_ENOTFOUND)
      return std::vector<BlameLine>{};
    return std::unexpected(GitError::from_libgit2(code));
  }
  Blame committed(raw_committed);

  auto file = absolute(root, path);
  if (!file)
    return std::unexpected(std::move(file.error()));
  // When the working file cannot be read, for example because it was deleted, the committed blame
  // is shown with the committed text.
  if (auto working = detail::read_working_file(*file)) {
    git_blame* raw_working = nullptr;
    TARNWICK_GIT_TRY(
        git_blame_buffer(&raw_working, raw_committed, working->data(), working->size()));
    Blame over_working(raw_working);
    // The lines come from the same buffer that was just blamed. Reading the file again could pick
    // up a later edit and shift the numbers.
    return lines_from(repo, raw_working, *working);
  }
  // If the committed text cannot be had, the empty text makes lines_from skip every line, so the
  // result is empty.
  return lines_from(repo, raw_committed,
                    detail::committed_text(repo, head->get(), literal).value_or(std::string()));
}

}  // namespace tarnwick::git::history
