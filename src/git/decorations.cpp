// The labels of the references at each commit, built in one pass over the
// references.
#include <algorithm>
#include <utility>

#include "detail/frame.h"
#include "detail/history_steps.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::detail {
namespace {

// A label with the rank that orders it: the detached HEAD, local branches,
// remote-tracking branches, tags.
using Label = std::pair<int, std::string>;

// Each prefix ends in "/", so cutting off its length leaves the bare name: "refs/heads/topic/x"
// becomes "topic/x".
constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRemotes = "refs/remotes/";
constexpr std::string_view kTags = "refs/tags/";
constexpr std::string_view kRemoteHead = "/HEAD";

std::optional<Label> label_of(std::string_view name) {
  if (name.starts_with(kHeads))
    return Label{1, std::string(name.substr(kHeads.size()))};
  if (name.starts_with(kRemotes)) {
    const std::string_view rest = name.substr(kRemotes.size());
    // A remote's HEAD, such as "origin/HEAD", normally just points to one of its branches and
    // would repeat that label. The test looks at the ending alone, so "origin/x/HEAD" is dropped
    // as well.
    if (rest.ends_with(kRemoteHead))
      return std::nullopt;
    return Label{2, std::string(rest)};
  }
  if (name.starts_with(kTags))
    return Label{3, "tag: " + std::string(name.substr(kTags.size()))};
  return std::nullopt;
}

}  // namespace

std::expected<Decorations, GitError> decorations(git_repository* repository) {
  std::unordered_map<std::string, std::vector<Label>> labelled;
  git_reference_iterator* raw_iterator = nullptr;
  TARNWICK_GIT_TRY(git_reference_iterator_new(&raw_iterator, repository));
  ReferenceIterator iterator(raw_iterator);
  for (;;) {
    git_reference* raw = nullptr;
    const int code = git_reference_next(&raw, raw_iterator);
    if (code == GIT_ITEROVER)
      break;
    TARNWICK_GIT_TRY(code);
    // Owns the reference from here on, so each "continue" below frees it.
    Reference reference(raw);
    const char* name = git_reference_name(raw);
    // Names that are not valid UTF-8 get no label, but do not fail the whole pass.
    if (!utf8::is_valid(name))
      continue;
    auto label = label_of(name);
    if (!label)
      continue;
    git_object* peeled = nullptr;
    // Peeling takes an annotated tag through to its commit. A tag of a tree or blob, or a branch
    // whose target is missing, fails here and is skipped.
    if (git_reference_peel(&peeled, raw, GIT_OBJECT_COMMIT) < 0)
      continue;
    Object commit(peeled);
    labelled[hex(*git_object_id(peeled))].push_back(std::move(*label));
  }
  // The call can also return a negative error code, so only 1 counts as detached.
  if (git_repository_head_detached(repository) == 1) {
    if (auto head = head_commit(repository))
      labelled[hex(*git_commit_id(head->get()))].emplace_back(0, "HEAD");
  }
  Decorations out;
  out.reserve(labelled.size());
  for (auto& [id, labels] : labelled) {
    // Pairs compare by rank, then by text, so {3, "tag: v1"}, {1, "main"}, {0, "HEAD"} come out as
    // HEAD, main, tag: v1. The rank is dropped afterwards.
    std::stable_sort(labels.begin(), labels.end());
    auto& names = out[id];
    names.reserve(labels.size());
    for (auto& label : labels)
      names.push_back(std::move(label.second));
  }
  return out;
}

}  // namespace tarnwick::git::detail
