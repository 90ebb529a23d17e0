// The ignore file ".gitignore" at the vault root: adds the requested lines it
// does not hold yet.
//
// The file is plain text of lines split at "\n" (a "\r" before it is not part
// of the line). A requested line counts as present only when some line equals
// it byte for byte. The missing lines are appended after the existing bytes —
// preceded by "\n" when the file does not end with one, each followed by "\n"
// — so the old content is never rewritten and a file that is not UTF-8 keeps
// its bytes. The file is never reached through a link that leaves the vault.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "detail/text.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

GitError os_error(int number) {
  return GitError::from_io(std::error_code(number, std::system_category()));
}

// Where the ignore file really lives: itself, or the target of a link that
// stays inside the vault.
std::expected<std::filesystem::path, GitError> ignore_file_location(
    const std::filesystem::path& root) {
  std::filesystem::path file = root / ".gitignore";
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error)))
    return file;
  std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
  if (error)
    return std::unexpected(GitError::from_io(error));
  std::filesystem::path inside = std::filesystem::canonical(root, error);
  if (error)
    return std::unexpected(GitError::from_io(error));
  auto [root_end, target_at] =
      std::mismatch(inside.begin(), inside.end(), target.begin(), target.end());
  if (root_end != inside.end() || target_at == target.end()) {
    return std::unexpected(
        GitError::plain("Git cannot use the path \u2018.gitignore\u2019 outside this vault."));
  }
  return target;
}

// The file's bytes, empty when it does not exist.
std::expected<std::string, GitError> read_existing(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT)
      return std::string();
    return std::unexpected(os_error(errno));
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      int number = errno;
      ::close(fd);
      return std::unexpected(os_error(number));
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::expected<void, GitError> append_bytes(const std::filesystem::path& file,
                                           std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0)
    return std::unexpected(os_error(errno));
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0) {
      int number = errno;
      ::close(fd);
      return std::unexpected(os_error(number));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) < 0)
    return std::unexpected(os_error(errno));
  return {};
}

}  // namespace

std::expected<void, GitError> append_ignore_lines(const std::filesystem::path& root,
                                                  const std::vector<std::string>& lines) {
  auto file = ignore_file_location(root);
  if (!file)
    return std::unexpected(std::move(file.error()));
  auto existing = read_existing(*file);
  if (!existing)
    return std::unexpected(std::move(existing.error()));

  const auto present = detail::split_lines(*existing);
  std::string addition;
  for (const auto& line : lines) {
    if (std::find(present.begin(), present.end(), line) != present.end())
      continue;
    addition += line;
    addition += '\n';
  }
  if (addition.empty())
    return {};
  if (!existing->empty() && !existing->ends_with('\n'))
    addition.insert(addition.begin(), '\n');
  return append_bytes(*file, addition);
}

}  // namespace tarnwick::git::staging
