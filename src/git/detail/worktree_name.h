// The name under which a linked worktree's administrative folder is kept.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::git::detail {

// `text` made a valid reference component the way `git worktree add` makes
// one of a folder's name, since Git reads "worktrees/{name}/HEAD" as a
// reference: each control character, blank, ":", "?", "[", "\", "^", "~",
// "*" and "/" becomes "-", as does the "{" of "@{" and a leading "."; runs of
// "." shrink to one; trailing ".lock"s are cut off. "Draft worktree" gives
// "Draft-worktree".
std::string worktree_name(std::string_view text);

}  // namespace tarnwick::git::detail
