// The commit log: a topological walk from the chosen starting points, paged
// by skip and limit.
#include "detail/frame.h"
#include "detail/history_steps.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::history {
namespace {

// Answers one page of a repository's commits as summaries that carry their reference labels. The
// starting points go onto a libgit2 revision walk, either the references the caller names or,
// without a list, the repository's own references and HEAD. The walk then gives a commit before
// its parents, and once however many starting points reach it. Labels are gathered before the
// walk, and the sort order and starting points are set before its first step.
constexpr std::string_view kStash = "refs/stash";

// Pushes the commit a reference peels to; one that does not peel is passed
// over.
std::expected<void, GitError> push_peeled(git_revwalk* walk, git_reference* reference) {
  git_object* peeled = nullptr;
  // A tag on a tree or a blob leads to no commit; it counts as success, so one such reference does
  // not end the whole log.
  if (git_reference_peel(&peeled, reference, GIT_OBJECT_COMMIT) < 0)
    return {};
  Object commit(peeled);
  TARNWICK_GIT_TRY(git_revwalk_push(walk, git_object_id(peeled)));
  return {};
}

// Names are full reference names, apart from the literal "HEAD". One that cannot be looked up,
// such as a branch deleted meanwhile, is passed over; if no name gives a starting point, the walk
// ends at once and the log is empty.
std::expected<void, GitError> push_named(git_repository* repository, git_revwalk* walk,
                                         const std::vector<std::string>& refs) {
  for (const auto& name : refs) {
    if (name == "HEAD") {
      TARNWICK_GIT_TRY(git_revwalk_push_head(walk));
      continue;
    }
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repository, name.c_str()) < 0)
      continue;
    Reference reference(raw);
    if (auto pushed = push_peeled(walk, raw); !pushed)
      return pushed;
  }
  return {};
}

std::expected<void, GitError> push_everything(git_repository* repository, git_revwalk* walk) {
  git_reference_iterator* raw_iterator = nullptr;
  TARNWICK_GIT_TRY(git_reference_iterator_new(&raw_iterator, repository));
  ReferenceIterator iterator(raw_iterator);
  for (;;) {
    git_reference* raw = nullptr;
    const int code = git_reference_next(&raw, raw_iterator);
    if (code == GIT_ITEROVER)
      break;
    TARNWICK_GIT_TRY(code);
    Reference reference(raw);
    const char* name = git_reference_name(raw);
    if (!utf8::is_valid(name) || name == kStash)
      continue;
    if (auto pushed = push_peeled(walk, raw); !pushed)
      return pushed;
  }
  // A detached HEAD may stand on commits that no reference reaches, so it is pushed on its own.
  TARNWICK_GIT_TRY(git_revwalk_push_head(walk));
  return {};
}

}  // namespace

std::expected<std::vector<CommitSummary>, GitError> history(
    const std::filesystem::path& root, std::uint64_t limit, std::uint64_t skip,
    const std::optional<std::vector<std::string>>& refs) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  // A repository without commits has an empty log, not an error; pushing its HEAD further down
  // would fail.
  if (!head_commit(repo))
    return std::vector<CommitSummary>{};
  const std::uint64_t wanted = detail::effective_limit(limit);
  auto labels = detail::decorations(repo);
  if (!labels)
    return std::unexpected(std::move(labels.error()));
  git_revwalk* raw_walk = nullptr;
  TARNWICK_GIT_TRY(git_revwalk_new(&raw_walk, repo));
  Revwalk walk(raw_walk);
  TARNWICK_GIT_TRY(git_revwalk_sorting(raw_walk, GIT_SORT_TOPOLOGICAL));
  auto pushed = refs ? push_named(repo, raw_walk, *refs) : push_everything(repo, raw_walk);
  if (!pushed)
    return std::unexpected(std::move(pushed.error()));

  git_oid id;
  // Skipped commits still have to be walked. With `skip` 50 and `wanted` 25, this loop uses up
  // commits 1 to 50 and the next collects 51 to 75; a walk that ends in here means the page lies
  // past the last commit.
  for (std::uint64_t skipped = 0; skipped < skip; ++skipped) {
    const int code = git_revwalk_next(&id, raw_walk);
    if (code == GIT_ITEROVER)
      return std::vector<CommitSummary>{};
  }
  std::vector<CommitSummary> out;
  while (out.size() < wanted) {
    const int code = git_revwalk_next(&id, raw_walk);
    if (code == GIT_ITEROVER)
      break;
    TARNWICK_GIT_TRY(code);
    git_commit* raw = nullptr;
    TARNWICK_GIT_TRY(git_commit_lookup(&raw, repo, &id));
    Commit commit(raw);
    out.push_back(detail::summarise(raw, *labels));
  }
  return out;
}

}  // namespace tarnwick::git::history
