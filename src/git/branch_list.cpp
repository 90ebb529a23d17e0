// The branch list and the tag list, each in its stable name order.
#include <algorithm>
#include <map>

#include "detail/frame.h"
#include "detail/names.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::branches {
namespace {

// Follows symbolic references and annotated tags down to a commit. A tag on a tree or a blob has
// no commit to reach, so it yields nothing and the listing goes on instead of failing.
std::optional<std::string> peeled_commit_id(git_reference* reference) {
  git_object* raw = nullptr;
  if (git_reference_peel(&raw, reference, GIT_OBJECT_COMMIT) < 0)
    return std::nullopt;
  // Takes ownership of the peeled object. The id read below points into that object, so it has to
  // become text before this goes out of scope.
  Object commit(raw);
  return detail::oid_text(*git_object_id(raw));
}

// Finds the upstream of local branches from the configuration as libgit2's
// git_branch_upstream does (branch.<name>.remote and .merge, mapped through the
// remote's fetch refspecs), with one configuration snapshot and one lookup
// per remote for the whole list: libgit2 1.5 looks the remote up afresh for
// every branch, which with a thousand tracking branches takes gigabytes.
class Upstreams {
 public:
  // If the snapshot cannot be taken, config_ stays empty and each lookup finds nothing, so the
  // branches are listed without upstreams and the listing does not fail.
  explicit Upstreams(git_repository* repository) : repository_(repository) {
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repository) == 0)
      config_.reset(raw);
  }

  // The full name of the branch's upstream reference, if it has one.
  std::optional<std::string> of(const std::string& branch) {
    // Both settings are needed. For a branch "topic" they are typically "origin" for
    // branch.topic.remote and "refs/heads/topic" for branch.topic.merge, the latter being the name
    // on the remote's side.
    auto remote_name = text("branch." + branch + ".remote");
    auto merge = text("branch." + branch + ".merge");
    if (!remote_name || !merge)
      return std::nullopt;
    // A remote of "." means this same repository, so the merge value already is the full name of a
    // local reference and needs no mapping.
    if (*remote_name == ".")
      return merge;
    git_remote* remote = remote_named(*remote_name);
    if (remote == nullptr)
      return std::nullopt;
    for (std::size_t i = 0; i < git_remote_refspec_count(remote); ++i) {
      const git_refspec* spec = git_remote_get_refspec(remote, i);
      if (git_refspec_direction(spec) != GIT_DIRECTION_FETCH ||
          !git_refspec_src_matches(spec, merge->c_str()))
        continue;
      OwnedBuf target;
      if (git_refspec_transform(target.out(), spec, merge->c_str()) == 0)
        return std::string(target.view());
    }
    return std::nullopt;
  }

 private:
  // A missing key, a failed read and an absent configuration all come out as no value.
  std::optional<std::string> text(const std::string& key) const {
    if (!config_)
      return std::nullopt;
    // The pointer libgit2 returns belongs to the configuration snapshot, so the value is copied
    // into a string before it is handed out.
    const char* value = nullptr;
    if (git_config_get_string(&value, config_.get(), key.c_str()) < 0 || value == nullptr)
      return std::nullopt;
    return std::string(value);
  }

  // Looks a remote up once by name and keeps the result. The returned pointer is still owned by
  // the map, whose entries do not move as others are added.
  git_remote* remote_named(const std::string& name) {
    auto found = remotes_.find(name);
    if (found == remotes_.end()) {
      git_remote* raw = nullptr;
      // A failed lookup is stored as a null remote, so a thousand branches naming a remote that is
      // gone cost one failed lookup and not a thousand.
      if (git_remote_lookup(&raw, repository_, name.c_str()) < 0)
        raw = nullptr;
      found = remotes_.emplace(name, Remote(raw)).first;
    }
    return found->second.get();
  }

  // Borrowed: the repository must stay open for as long as this object is used.
  git_repository* repository_;
  Config config_;
  std::map<std::string, Remote> remotes_;
};

// The upstream's short name and the ahead/behind counts against it.
void fill_upstream(git_repository* repository, Upstreams& upstreams, git_reference* local,
                   Branch& branch) {
  auto name = upstreams.of(branch.name);
  if (!name)
    return;
  git_reference* raw = nullptr;
  // The configuration can name an upstream whose reference is not in the repository, for example
  // before the first fetch. Such a branch is listed as having no upstream.
  if (git_reference_lookup(&raw, repository, name->c_str()) < 0)
    return;
  Reference upstream(raw);
  const char* short_name = nullptr;
  // The counts are filled in only after this check, so a name that is not valid UTF-8 leaves both
  // the upstream and the counts untouched.
  if (git_branch_name(&short_name, raw) < 0 || !utf8::is_valid(short_name))
    return;
  branch.upstream = short_name;
  // The target is null for a symbolic reference, and then no counts are taken. Otherwise ahead
  // counts the commits reachable from the local branch alone and behind those from the upstream
  // alone: two unpushed commits and one unfetched into the branch give 2 and 1.
  const git_oid* ours = git_reference_target(local);
  const git_oid* theirs = git_reference_target(raw);
  std::size_t ahead = 0, behind = 0;
  if (ours != nullptr && theirs != nullptr &&
      git_graph_ahead_behind(&ahead, &behind, repository, ours, theirs) == 0) {
    branch.ahead_count = ahead;
    branch.behind_count = behind;
  }
}

// Sorts stably by the keys, which must be parallel to the records.
template <class Record, class Less>
void sort_stably(std::vector<Record>& records, std::vector<std::string>& keys, Less less) {
  // Sorts positions and not records, because a comparison needs the record and its key together.
  // Keys "b", "a" turn the order 0, 1 into 1, 0, and the records are then moved out in that order.
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return less(records[a], keys[a], records[b], keys[b]);
  });
  std::vector<Record> sorted;
  sorted.reserve(records.size());
  for (std::size_t i : order)
    sorted.push_back(std::move(records[i]));
  // Only the records are rearranged. The keys keep their old order, so the two are no longer
  // parallel after this.
  records = std::move(sorted);
}

std::expected<std::vector<Tag>, GitError> tags_of(git_repository* repository) {
  std::vector<Tag> found;
  // Without a head commit the list is empty and the references are not read at all.
  if (!head_commit(repository))
    return found;
  git_reference_iterator* raw_iterator = nullptr;
  TARNWICK_GIT_TRY(git_reference_iterator_new(&raw_iterator, repository));
  ReferenceIterator iterator(raw_iterator);
  std::vector<std::string> keys;
  for (;;) {
    git_reference* raw = nullptr;
    const int code = git_reference_next(&raw, raw_iterator);
    // The end of the iteration is itself a negative code, so it must be tested before the check
    // below, which would return it as an error.
    if (code == GIT_ITEROVER)
      break;
    TARNWICK_GIT_TRY(code);
    Reference reference(raw);
    const std::string_view full = git_reference_name(raw);
    // The iterator walks the references of the whole repository, branches included, so the others
    // are dropped by prefix. Tags whose names are not valid UTF-8 are left out too.
    if (!full.starts_with(kTagPrefix) || !utf8::is_valid(full))
      continue;
    Tag tag{std::string(full.substr(kTagPrefix.size())), peeled_commit_id(raw), std::nullopt};
    git_object* raw_tag = nullptr;
    // Peeling to a tag object succeeds only for an annotated tag. For a lightweight tag it fails,
    // which is expected and not reported.
    if (git_reference_peel(&raw_tag, raw, GIT_OBJECT_TAG) == 0) {
      Object annotated(raw_tag);
      const char* message = git_tag_message(reinterpret_cast<git_tag*>(raw_tag));
      if (message != nullptr && utf8::is_valid(message))
        tag.subject = first_line(message);
    }
    // Lightweight tags, and annotated ones whose message is missing or not valid UTF-8, borrow the
    // summary of their commit. An empty but valid message counts as a subject, so it does not lead
    // here.
    if (!tag.subject && tag.commit_id) {
      git_object* raw_commit = nullptr;
      if (git_reference_peel(&raw_commit, raw, GIT_OBJECT_COMMIT) == 0) {
        Object commit(raw_commit);
        if (const char* summary = git_commit_summary(reinterpret_cast<git_commit*>(raw_commit)))
          tag.subject = first_line(utf8::lossy(summary));
      }
    }
    // One key is added for each record, and before the tag is moved away, since the name is gone
    // from it afterwards.
    keys.push_back(name_key(tag.name));
    found.push_back(std::move(tag));
  }
  // Tags whose names differ only in case have equal keys and keep the order in which the iterator
  // gave them.
  sort_stably(found, keys, [](const Tag&, const std::string& a, const Tag&, const std::string& b) {
    return a < b;
  });
  return found;
}

}  // namespace

std::expected<std::vector<Branch>, GitError> branches(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto status = status::status_of(repo);
  if (!status)
    return std::unexpected(std::move(status.error()));
  // With a detached HEAD this is empty, and an empty optional equals no name, so no branch is
  // marked as current.
  const std::optional<std::string> current =
      status->is_detached_head ? std::nullopt : status->branch;

  git_branch_iterator* raw_iterator = nullptr;
  TARNWICK_GIT_TRY(git_branch_iterator_new(&raw_iterator, repo, GIT_BRANCH_ALL));
  BranchIterator iterator(raw_iterator);
  std::vector<Branch> found;
  std::vector<std::string> keys;
  // Shared by the whole loop, so that the configuration snapshot and the remotes it has looked up
  // are reused from branch to branch.
  Upstreams upstreams(repo);
  for (;;) {
    git_reference* raw = nullptr;
    git_branch_t type;
    const int code = git_branch_next(&raw, &type, raw_iterator);
    if (code == GIT_ITEROVER)
      break;
    TARNWICK_GIT_TRY(code);
    Reference reference(raw);
    const char* raw_name = nullptr;
    TARNWICK_GIT_TRY(git_branch_name(&raw_name, raw));
    const std::string_view name = raw_name;
    if (!utf8::is_valid(name))
      continue;
    const bool remote = type == GIT_BRANCH_REMOTE;
    // The HEAD entry of a remote, such as "origin/HEAD", is an alias for one of its branches and
    // would list that branch twice. A local branch with such an ending is kept.
    if (remote && name.size() >= 5 && name.ends_with("/HEAD"))
      continue;
    Branch branch;
    branch.name = std::string(name);
    branch.is_remote = remote;
    // The kind is tested as well as the name, because a local branch may be called "origin/main"
    // and then share its short name with a remote one.
    branch.is_current = !remote && current == branch.name;
    if (!remote)
      fill_upstream(repo, upstreams, raw, branch);
    branch.commit_id = peeled_commit_id(raw);
    keys.push_back(name_key(branch.name));
    found.push_back(std::move(branch));
  }
  // The current branch comes first, then the local ones, then the remote ones, each group by
  // lower-case name. With "main" current, the order is "main", "Alpha", "beta", "origin/alpha".
  sort_stably(
      found, keys,
      [](const Branch& a, const std::string& a_key, const Branch& b, const std::string& b_key) {
        if (a.is_current != b.is_current)
          return a.is_current;
        if (a.is_remote != b.is_remote)
          return !a.is_remote;
        return a_key < b_key;
      });
  return found;
}

std::expected<std::vector<Tag>, GitError> tags(const std::filesystem::path& root) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  // The helper only borrows the repository, which stays open in the local above until the list is
  // built.
  return tags_of(repository->get());
}

}  // namespace tarnwick::git::branches
