// The submodules of a repository: what the superproject's index records for
// each and what its own repository has checked out.
#include "detail/frame.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/worktrees.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::worktrees {
namespace {

// Lists a repository's submodules by comparing the commit its index records with the one checked
// out in each submodule's own repository. submodules opens the root and has libgit2 call entry_of
// per submodule, collecting the results in a vector. A submodule that cannot be opened, or has no
// HEAD commit, is still listed with the fields known so far.
constexpr std::size_t kDescribedLength = 7;

Submodule entry_of(git_submodule* submodule) {
  Submodule entry;
  entry.path = utf8::lossy(git_submodule_path(submodule));
  const git_oid* recorded = git_submodule_index_id(submodule);
  if (recorded != nullptr)
    entry.commit_id = git_oid_tostr_s(recorded);
  git_repository* raw = nullptr;
  if (git_submodule_open(&raw, submodule) < 0)
    return entry;
  Repository checkout(raw);
  entry.is_initialized = true;
  auto head = head_commit(raw);
  if (!head)
    return entry;
  const git_oid* checked_out = git_commit_id(head->get());
  entry.described_version = std::string(git_oid_tostr_s(checked_out)).substr(0, kDescribedLength);
  // Compares commit ids alone, so it is false when the index records none.
  entry.has_uncommitted_changes = recorded != nullptr && !git_oid_equal(recorded, checked_out);
  return entry;
}

}  // namespace

json::Json Submodule::to_json() const {
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? json::Json(*text) : json::Json(nullptr);
  };
  json::Json out = json::Json::object();
  out["path"] = path;
  out["commitId"] = text_or_null(commit_id);
  out["describedVersion"] = text_or_null(described_version);
  out["isInitialized"] = is_initialized;
  out["hasUncommittedChanges"] = has_uncommitted_changes;
  return out;
}

std::expected<std::vector<Submodule>, GitError> submodules(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  std::vector<Submodule> list;
  TARNWICK_GIT_TRY(git_submodule_foreach(
      repository->get(),
      [](git_submodule* submodule, const char*, void* payload) {
        // The payload is the local vector passed below, which outlives the synchronous walk.
        static_cast<std::vector<Submodule>*>(payload)->push_back(entry_of(submodule));
        return 0;
      },
      &list));
  return list;
}

}  // namespace tarnwick::git::worktrees
