// The stash list: entries as the stash reflog holds them, newest first, named
// "stash@{N}", and the lookup of one entry by that name.
#include <tuple>

#include "detail/frame.h"
#include "detail/stash_steps.h"
#include "detail/text.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git {
namespace stashes {

json::Json Stash::to_json() const {
  json::Json out = json::Json::object();
  out["id"] = id;
  out["commitId"] = commit_id;
  out["message"] = message;
  out["createdAt"] = created_at;
  return out;
}

std::expected<std::vector<Stash>, GitError> stashes(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  return detail::stash_list(repository->get());
}

// The place counts from 0 and holds only until the stash list changes, since a new or dropped
// stash shifts the others.
std::expected<std::size_t, GitError> position(const std::filesystem::path& root,
                                              std::string_view identifier) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  return detail::stash_position(repository->get(), identifier);
}

}  // namespace stashes

namespace detail {
namespace {

// One entry as the walk reports it: place, message, commit id.
using Collected = std::tuple<std::size_t, std::string, git_oid>;

// The author time of the commit in milliseconds; 0 when it cannot be read.
std::int64_t authored_at(git_repository* repository, const git_oid& id) {
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repository, &id) < 0)
    return 0;
  Commit commit(raw);
  // Git keeps seconds, so 1700000000 becomes 1700000000000. The cast comes first to make the
  // multiplication 64 bits wide.
  return static_cast<std::int64_t>(git_commit_author(raw)->when.time) * 1000;
}

}  // namespace

// Works in two passes: the walk copies each entry, then the commits are looked up for their times.
// An entry whose commit cannot be read stays in the list with time 0.
std::expected<std::vector<stashes::Stash>, GitError> stash_list(git_repository* repository) {
  std::vector<Collected> collected;
  TARNWICK_GIT_TRY(git_stash_foreach(
      repository,
      [](std::size_t index, const char* message, const git_oid* id, void* payload) {
        // The callback is a plain C function pointer and cannot capture, so the vector arrives
        // through `payload`. Message and id are copied because libgit2 lends them for this call
        // alone.
        static_cast<std::vector<Collected>*>(payload)->emplace_back(
            index, message == nullptr ? "" : message, *id);
        // Zero continues the walk; another value would end it early.
        return 0;
      },
      &collected));

  std::vector<stashes::Stash> list;
  list.reserve(collected.size());
  for (const auto& [index, message, id] : collected) {
    // The id text lies in a buffer that libgit2 reuses for later calls, so the entry has to keep
    // its own copy.
    list.push_back({"stash@{" + std::to_string(index) + "}", git_oid_tostr_s(&id),
                    utf8::lossy(message), authored_at(repository, id)});
  }
  return list;
}

// Compares whole names exactly: "stash@{1}" matches, while "1" or "stash@{01}" does not. The walk
// starts at entry 0 and goes up by one, so the place in the list is also the index libgit2
// expects.
std::expected<std::size_t, GitError> stash_position(git_repository* repository,
                                                    std::string_view identifier) {
  auto list = stash_list(repository);
  if (!list)
    return std::unexpected(std::move(list.error()));
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].id == identifier)
      return i;
  }
  return std::unexpected(
      GitError::of_kind(GitErrorKind::no_stash_found,
                        "Stash \u2018" + std::string(identifier) + "\u2019 does not exist."));
}

std::expected<std::string, GitError> stash_message(const std::optional<std::string>& message) {
  // The text later reaches libgit2 as a C string, which would end at the first NUL and lose the
  // rest unnoticed.
  if (message && message->find('\0') != std::string::npos)
    return std::unexpected(GitError::plain("A stash message cannot hold a NUL character."));
  // An absent message and one of blanks both end as the default, while "  wip " is kept as "wip".
  // The view points into the caller's string, so the result is copied out.
  std::string_view trimmed = message ? trim(*message) : std::string_view();
  return std::string(trimmed.empty() ? stashes::kDefaultStashMessage : trimmed);
}

}  // namespace detail
}  // namespace tarnwick::git
