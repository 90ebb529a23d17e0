// Shared index steps; see index_steps.h.
#include "detail/index_steps.h"

#include "detail/frame.h"
#include "detail/index_write.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::detail {
namespace {

struct AddAllScope {
  const std::vector<std::string>* specs;
  bool literal;
  std::vector<std::string> nested;
};

// libgit2 names an untracked folder that holds a repository of its own with a
// trailing "/" (it does not look inside); every other path is a file.
int add_all_filter(const char* path, const char*, void* payload) {
  auto& scope = *static_cast<AddAllScope*>(payload);
  std::string_view named(path);
  if (named.ends_with('/')) {
    named.remove_suffix(1);
    scope.nested.emplace_back(named);
    return 1;
  }
  return scope.literal && !literally_named(*scope.specs, named) ? 1 : 0;
}

}  // namespace

std::expected<Index, GitError> index_of(git_repository* repository) {
  git_index* raw = nullptr;
  TARNWICK_GIT_TRY(git_repository_index(&raw, repository));
  return Index(raw);
}

bool literally_named(const std::vector<std::string>& specs, std::string_view path) {
  for (const auto& spec : specs) {
    if (spec.empty() || staging::covers(spec, path))
      return true;
  }
  return false;
}

bool is_intent_to_add(const git_index_entry& entry) {
  return (entry.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0;
}

// libgit2 1.5 matches add-all's pathspecs as globs even with
// GIT_INDEX_ADD_DISABLE_PATHSPEC_MATCH, so literal paths go through the path
// callback over the whole working tree instead; "*" is a pattern of our own
// and goes in as a pathspec.
std::expected<std::vector<std::string>, GitError> add_all(git_repository* repository,
                                                          const std::vector<std::string>& specs,
                                                          bool literal) {
  auto index = index_of(repository);
  if (!index)
    return std::unexpected(std::move(index.error()));
  const std::vector<std::string> none;
  PathspecView view(literal ? none : specs);
  AddAllScope scope{&specs, literal, {}};
  TARNWICK_GIT_TRY(
      git_index_add_all(index->get(), view.get(), GIT_INDEX_ADD_DEFAULT, add_all_filter, &scope));
  if (auto written = write_index(repository, index->get()); !written)
    return std::unexpected(std::move(written.error()));
  return std::move(scope.nested);
}

std::expected<Tree, GitError> index_tree(git_repository* repository) {
  auto index = index_of(repository);
  if (!index)
    return std::unexpected(std::move(index.error()));
  git_index* raw_index = index->get();
  const std::size_t count = git_index_entrycount(raw_index);
  bool intent_to_add = false;
  for (std::size_t i = 0; i < count && !intent_to_add; ++i)
    intent_to_add = is_intent_to_add(*git_index_get_byindex(raw_index, i));

  git_oid tree_id;
  if (!intent_to_add || git_index_has_conflicts(raw_index)) {
    TARNWICK_GIT_TRY(git_index_write_tree(&tree_id, raw_index));
  } else {
    git_index* raw_recorded = nullptr;
    TARNWICK_GIT_TRY(git_index_new(&raw_recorded));
    Index recorded(raw_recorded);
    for (std::size_t i = 0; i < count; ++i) {
      const git_index_entry* entry = git_index_get_byindex(raw_index, i);
      if (!is_intent_to_add(*entry))
        TARNWICK_GIT_TRY(git_index_add(raw_recorded, entry));
    }
    TARNWICK_GIT_TRY(git_index_write_tree_to(&tree_id, raw_recorded, repository));
  }
  git_tree* raw_tree = nullptr;
  TARNWICK_GIT_TRY(git_tree_lookup(&raw_tree, repository, &tree_id));
  return Tree(raw_tree);
}

}  // namespace tarnwick::git::detail
