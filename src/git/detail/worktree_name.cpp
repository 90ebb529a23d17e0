// A folder's name made a valid reference component, as Git names worktrees.
#include "detail/worktree_name.h"

namespace tarnwick::git::detail {
namespace {

constexpr std::string_view kLockSuffix = ".lock";

bool forbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == ' ' || c == ':' || c == '?' || c == '[' || c == '\\' ||
         c == '^' || c == '~' || c == '*' || c == '/';
}

}  // namespace

std::string worktree_name(std::string_view text) {
  std::string name;
  char last = '\0';
  for (const char c : text) {
    if (c == '.' && last == '.') {
      // ".." collapses to "."; `last` stays ".", so longer runs do too.
      continue;
    }
    if (forbidden(static_cast<unsigned char>(c)) || (c == '{' && last == '@'))
      name += '-';
    else
      name += c;
    last = c;
  }
  if (!name.empty() && name.front() == '.')
    name.front() = '-';
  while (name.ends_with(kLockSuffix))
    name.resize(name.size() - kLockSuffix.size());
  return name;
}

}  // namespace tarnwick::git::detail
