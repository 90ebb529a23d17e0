// The steps of the history operations: the labels of the references at each
// commit, the summary of one commit and the old name of a renamed file.
#pragma once

#include <git2.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/history.h"

namespace tarnwick::git::detail {

// Commit id (40 hexadecimal digits) to the labels of the references that peel
// to it: "HEAD" while detached, then local branches, remote-tracking branches
// and "tag: {}", each kind sorted by bytes.
using Decorations = std::unordered_map<std::string, std::vector<std::string>>;

std::expected<Decorations, GitError> decorations(git_repository* repository);

history::CommitSummary summarise(git_commit* commit, const Decorations& labels);

// The old path of the rename that produced `path` between the two trees, by
// libgit2's rename detection alone; nullopt when there is none.
std::expected<std::optional<std::string>, GitError> renamed_from(git_repository* repository,
                                                                 const git_tree* old_tree,
                                                                 const git_tree* new_tree,
                                                                 std::string_view path);

// The commit id as 40 hexadecimal digits.
std::string hex(const git_oid& id);

// A log limit within 1 to 1000.
std::uint64_t effective_limit(std::uint64_t limit);

}  // namespace tarnwick::git::detail
