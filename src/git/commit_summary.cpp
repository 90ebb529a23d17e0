// The records of the log and of blame, and the summary of one commit.
#include <algorithm>

#include "detail/history_steps.h"
#include "detail/text.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git {
namespace history {

json::Json CommitSummary::to_json() const {
  json::Json out = json::Json::object();
  out["id"] = id;
  out["shortId"] = short_id;
  out["parentIds"] = parent_ids;
  out["authorName"] = author_name;
  out["authorEmail"] = author_email;
  out["authoredAt"] = authored_at;
  out["subject"] = subject;
  out["body"] = body;
  out["decorations"] = decorations;
  return out;
}

json::Json BlameLine::to_json() const {
  json::Json out = json::Json::object();
  out["line"] = line;
  out["commitId"] = commit_id;
  out["shortId"] = short_id;
  out["authorName"] = author_name;
  out["authoredAt"] = authored_at;
  out["summary"] = summary;
  out["content"] = content;
  out["isBoundary"] = is_boundary;
  out["isUncommitted"] = is_uncommitted;
  return out;
}

// Passes an empty label map, so the result carries no decorations.
CommitSummary summary_of(git_commit* commit) {
  return detail::summarise(commit, {});
}

}  // namespace history

namespace detail {
namespace {

constexpr std::size_t kFallbackShortLength = 7;

std::string text_or_empty(const char* text) {
  return text ? utf8::lossy(text) : std::string();
}

// Asks libgit2 for an abbreviation that is unique in the repository. If that fails or the result
// is not valid UTF-8, the first kFallbackShortLength digits of `id` are used, with no check that
// they are unique.
std::string short_id_of(git_commit* commit, const std::string& id) {
  OwnedBuf abbreviated;
  if (git_object_short_id(abbreviated.out(), reinterpret_cast<const git_object*>(commit)) < 0 ||
      !utf8::is_valid(abbreviated.view()))
    return id.substr(0, kFallbackShortLength);
  return std::string(abbreviated.view());
}

}  // namespace

// The extra byte holds the terminating NUL; without it git_oid_tostr would cut off the last digit.
std::string hex(const git_oid& id) {
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &id);
  return text;
}

// Keeps a requested length between 1 and kMaxLogLength: 0 becomes 1, and a larger request is cut
// to the maximum.
std::uint64_t effective_limit(std::uint64_t limit) {
  return std::clamp<std::uint64_t>(limit, 1, history::kMaxLogLength);
}

history::CommitSummary summarise(git_commit* commit, const Decorations& labels) {
  history::CommitSummary summary;
  // The full id comes first because both the short id's fallback and the label lookup below read
  // it.
  summary.id = hex(*git_commit_id(commit));
  summary.short_id = short_id_of(commit, summary.id);
  const unsigned parents = git_commit_parentcount(commit);
  summary.parent_ids.reserve(parents);
  for (unsigned i = 0; i < parents; ++i)
    summary.parent_ids.push_back(hex(*git_commit_parent_id(commit, i)));
  const git_signature* author = git_commit_author(commit);
  summary.author_name = text_or_empty(author->name);
  summary.author_email = text_or_empty(author->email);
  // Git stores seconds since the epoch and the summary holds milliseconds: 1700000000 becomes
  // 1700000000000. The author's time zone offset is not kept.
  summary.authored_at = static_cast<std::int64_t>(author->when.time) * 1000;
  summary.subject = text_or_empty(git_commit_summary(commit));
  // git_commit_body gives null for a message with only a subject, which becomes an empty body
  // here. The copy is made in the same statement because the untrimmed text is a temporary.
  summary.body = std::string(trim(text_or_empty(git_commit_body(commit))));
  if (auto found = labels.find(summary.id); found != labels.end())
    summary.decorations = found->second;
  return summary;
}

}  // namespace detail
}  // namespace tarnwick::git
