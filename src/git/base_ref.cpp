// The branch the current branch is compared against: where the remote's HEAD
// points, the remote being that of the current branch's upstream.
#include "tarnwick/git/handles.h"
#include "tarnwick/git/history.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::history {
namespace {

constexpr std::string_view kRemotes = "refs/remotes/";

// The upstream's short name ("origin/main"), when HEAD names a local branch
// that has one; every failure on the way counts as none.
std::optional<std::string> upstream_of_head(git_repository* repository) {
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repository) < 0)
    return std::nullopt;
  Reference head(raw_head);
  const char* short_name = git_reference_shorthand(raw_head);
  if (short_name == nullptr || !utf8::is_valid(short_name))
    return std::nullopt;
  git_reference* raw_branch = nullptr;
  if (git_branch_lookup(&raw_branch, repository, short_name, GIT_BRANCH_LOCAL) < 0)
    return std::nullopt;
  Reference branch(raw_branch);
  git_reference* raw_upstream = nullptr;
  if (git_branch_upstream(&raw_upstream, raw_branch) < 0)
    return std::nullopt;
  Reference upstream(raw_upstream);
  const char* upstream_name = git_reference_shorthand(raw_upstream);
  if (upstream_name == nullptr || !utf8::is_valid(upstream_name))
    return std::nullopt;
  return std::string(upstream_name);
}

}  // namespace

std::expected<std::optional<std::string>, GitError> base_ref(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  const std::optional<std::string> upstream = upstream_of_head(repository->get());
  const std::string remote = upstream ? upstream->substr(0, upstream->find('/')) : "origin";
  git_reference* raw = nullptr;
  const std::string remote_head = std::string(kRemotes) + remote + "/HEAD";
  if (git_reference_lookup(&raw, repository->get(), remote_head.c_str()) < 0)
    return std::optional<std::string>{};
  Reference reference(raw);
  const char* target = git_reference_symbolic_target(raw);
  if (git_reference_type(raw) != GIT_REFERENCE_SYMBOLIC || target == nullptr ||
      !utf8::is_valid(target))
    return std::optional<std::string>{};
  std::string_view text = target;
  if (text.starts_with(kRemotes))
    text.remove_prefix(kRemotes.size());
  if (upstream && *upstream == text)
    return std::optional<std::string>{};
  return std::optional<std::string>(std::string(text));
}

}  // namespace tarnwick::git::history
