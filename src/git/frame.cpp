// Path checks and literal pathspecs.
#include "detail/frame.h"

#include "tarnwick/git/repository.h"

namespace tarnwick::git::detail {

// Prepares lists of paths for libgit2: one function stops at the first path that fails validation,
// the other rewrites paths as clean literal pathspecs, one for each input and in the same order.
std::expected<void, GitError> check_paths(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (auto checked = validate_path(path); !checked)
      return checked;
  }
  return {};
}

std::vector<std::string> pathspecs_of(const std::vector<std::string>& paths) {
  std::vector<std::string> specs;
  specs.reserve(paths.size());
  for (std::string_view rest : paths) {
    std::string joined;
    for (;;) {
      std::size_t slash = rest.find('/');
      std::string_view component = rest.substr(0, slash);
      // Empty and "." components are dropped, so "./a//b/" becomes "a/b" and "." becomes an empty
      // string, while ".." is kept.
      if (!component.empty() && component != ".") {
        if (!joined.empty())
          joined += '/';
        joined += component;
      }
      if (slash == std::string_view::npos)
        break;
      rest.remove_prefix(slash + 1);
    }
    specs.push_back(std::move(joined));
  }
  return specs;
}

}  // namespace tarnwick::git::detail
