// The ignore file ".gitignore" at the vault root: adds the requested lines it
// does not hold yet.
//
// The file is plain text of lines split at "\n" (a "\r" before it is not part
// of the line). A requested line counts as present only when some line equals
// it byte for byte. The missing lines are appended after the existing bytes —
// preceded by "\n" when the file does not end with one, each followed by "\n"
// — so the old content is never rewritten and a file that is not UTF-8 keeps
// its bytes. Only a plain file is changed: a ".gitignore" that is a link is
// refused wherever it points (git itself does not read a linked one), and a
// line holding a line break or another control character is refused, so a
// request never writes more than the lines it names.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "detail/descriptor.h"
#include "detail/inside_vault.h"
#include "detail/text.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

using detail::Descriptor;

constexpr const char* kIgnoreFile = ".gitignore";

GitError os_error(int number) {
  return GitError::from_io(std::error_code(number, std::system_category()));
}

GitError not_plain() {
  return GitError::plain(
      "\u2018.gitignore\u2019 is not a plain file; Tarnwick adds ignore lines only to a plain "
      "file, never through a link.");
}

// Control characters other than the tab would end the line early or hide in it.
std::expected<void, GitError> check_lines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (std::any_of(line.begin(), line.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return (byte < 0x20 && byte != '\t') || byte == 0x7F;
        }))
      return std::unexpected(
          GitError::plain("An ignore pattern cannot hold a line break or another control "
                          "character."));
  }
  return {};
}

// Opens the ignore file in `folder` without following a link; nullopt when
// there is none. Anything but a plain file is refused.
std::expected<std::optional<Descriptor>, GitError> open_plain(const detail::Folder& folder,
                                                              int flags) {
  Descriptor file(
      ::openat(folder.descriptor(), kIgnoreFile, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT)
      return std::nullopt;
    if (errno == ELOOP || errno == EISDIR)
      return std::unexpected(not_plain());
    return std::unexpected(os_error(errno));
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(not_plain());
  return file;
}

// Appends to the plain file (created when there was none), never through a
// link.
std::expected<void, GitError> append_bytes(const detail::Folder& folder, bool existed,
                                           std::string_view bytes) {
  Descriptor file;
  if (existed) {
    auto opened = open_plain(folder, O_WRONLY | O_APPEND);
    if (!opened)
      return std::unexpected(std::move(opened.error()));
    if (!*opened)
      return std::unexpected(os_error(ENOENT));
    file = std::move(**opened);
  } else {
    file =
        Descriptor(::openat(folder.descriptor(), kIgnoreFile,
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file)
      return std::unexpected(os_error(errno));
  }
  int number = detail::write_all(file.get(), bytes);
  if (const int closing = file.close(); number == 0)
    number = closing;
  if (number != 0)
    return std::unexpected(os_error(number));
  return {};
}

}  // namespace

std::expected<void, GitError> append_ignore_lines(const std::filesystem::path& root,
                                                  const std::vector<std::string>& lines) {
  if (auto checked = check_lines(lines); !checked)
    return checked;
  auto folder = detail::parent_folder(root, kIgnoreFile, false);
  if (!folder)
    return std::unexpected(std::move(folder.error()));
  auto opened = open_plain(*folder, O_RDONLY);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  std::string existing;
  if (*opened) {
    if (const int number = detail::read_all((*opened)->get(), existing); number != 0)
      return std::unexpected(os_error(number));
  }

  const auto present = detail::split_lines(existing);
  std::string addition;
  for (const auto& line : lines) {
    if (std::find(present.begin(), present.end(), line) != present.end())
      continue;
    addition += line;
    addition += '\n';
  }
  if (addition.empty())
    return {};
  if (!existing.empty() && !existing.ends_with('\n'))
    addition.insert(addition.begin(), '\n');
  return append_bytes(*folder, opened->has_value(), addition);
}

}  // namespace tarnwick::git::staging
