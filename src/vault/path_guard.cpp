// The path guard: vault-relative paths from the front end become paths inside
// the vault root, or are refused before anything is touched.
#include "tarnwick/vault/path_guard.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include <string>

#include "tarnwick/fs/path_text.h"

namespace tarnwick::vault {
namespace {

using fs::FsError;

// realpath stops at the first component that is missing and refuses a path
// longer than the system takes at once, so walking up from a deep missing
// path costs little for each ancestor tried.
std::optional<std::filesystem::path> canonical_or_none(const char* path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
  if (!resolved)
    return std::nullopt;
  return std::filesystem::path(resolved.get());
}

bool is_link(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

std::expected<std::filesystem::path, FsError> resolve_in_vault(const std::filesystem::path& root,
                                                               std::string_view relative) {
  const std::string quoted(relative);
  if (relative.empty())
    return std::unexpected(FsError::invalid_path("path is empty"));
  if (relative.find('\0') != std::string_view::npos)
    return std::unexpected(FsError::invalid_path("path contains a NUL byte"));
  if (relative.front() == '/')
    return std::unexpected(FsError::invalid_path(quoted + " is not relative"));

  std::filesystem::path joined = root;
  std::string_view rest = relative;
  while (true) {
    const auto slash = rest.find('/');
    const auto piece = rest.substr(0, slash);
    if (piece == "..")
      return std::unexpected(FsError::invalid_path(quoted + " would escape the vault root"));
    if (piece.find('\\') != std::string_view::npos)
      return std::unexpected(FsError::invalid_path("use '/' as the separator"));
    if (!piece.empty() && piece != ".")
      joined /= std::string(piece);
    if (slash == std::string_view::npos)
      break;
    rest.remove_prefix(slash + 1);
  }
  if (fs::same_path(joined, root))
    return std::unexpected(FsError::invalid_path(quoted + " resolves to the vault root"));

  const auto canonical_root = canonical_or_none(root.c_str());
  if (!canonical_root)
    return std::unexpected(FsError::vault_unavailable(fs::lossy_text(root)));

  // The nearest ancestor (the path itself included) that exists. A symbolic
  // link that cannot be resolved (dangling, or a loop) is refused: what a
  // write through it would create cannot be checked.
  // The ancestors are taken as text (each one the text up to the previous
  // "/"), which stays cheap however deep the path is.
  std::string candidate = joined.native();
  std::optional<std::filesystem::path> resolved;
  while (!(resolved = canonical_or_none(candidate.c_str()))) {
    if (is_link(candidate.c_str()))
      return std::unexpected(FsError::invalid_path("path leads through a broken symbolic link"));
    while (candidate.size() > 1 && candidate.back() == '/')
      candidate.pop_back();
    const auto slash = candidate.rfind('/');
    if (candidate.empty() || slash == std::string::npos || candidate == "/")
      return std::unexpected(FsError::invalid_path("path has no root"));
    candidate.resize(slash == 0 ? 1 : slash);
  }
  if (!fs::components_below(*canonical_root, *resolved))
    return std::unexpected(FsError::invalid_path("path resolves outside the vault root"));
  return joined;
}

}  // namespace tarnwick::vault
