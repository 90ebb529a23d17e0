// The path guard: vault-relative paths from the front end become paths inside
// the vault root, or are refused before anything is touched.
#include "tarnwick/vault/path_guard.h"

#include <sys/stat.h>

#include <string>

#include "tarnwick/fs/path_text.h"

namespace tarnwick::vault {
namespace {

using fs::FsError;

std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error)
    return std::nullopt;
  return resolved;
}

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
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

  const auto canonical_root = canonical_or_none(root);
  if (!canonical_root)
    return std::unexpected(FsError::vault_unavailable(fs::lossy_text(root)));

  // The nearest ancestor (the path itself included) that exists. A symbolic
  // link that cannot be resolved (dangling, or a loop) is refused: what a
  // write through it would create cannot be checked.
  std::filesystem::path candidate = joined;
  std::optional<std::filesystem::path> resolved;
  while (!(resolved = canonical_or_none(candidate))) {
    if (is_link(candidate))
      return std::unexpected(FsError::invalid_path("path leads through a broken symbolic link"));
    const auto parent = candidate.parent_path();
    if (candidate.empty() || parent == candidate)
      return std::unexpected(FsError::invalid_path("path has no root"));
    candidate = parent;
  }
  if (!fs::components_below(*canonical_root, *resolved))
    return std::unexpected(FsError::invalid_path("path resolves outside the vault root"));
  return joined;
}

}  // namespace tarnwick::vault
