// Reads and crash-safe atomic writes of vault files, through held folders.
#include "tarnwick/fs/vault_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>

#include "detail/fd.h"
#include "tarnwick/errors/os_error.h"
#include "tarnwick/fs/flush_group.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::fs {
namespace {

// Reads, replaces and removes files through folder descriptors, turning errno into FsError at the
// edges. The path forms open or create the parent folder and then rely on the same
// descriptor-based code. Replacement goes through a temporary sibling that is filled, flushed and
// closed before it is renamed, while removal recurses between remove_at and empty_folder, which
// pass plain errno numbers. Because errno is overwritten by later calls, it is read before any
// cleanup.
std::unexpected<FsError> last_error() {
  return std::unexpected(FsError::from_errno(errno));
}

// stat follows links, so a link to a folder counts as a folder here.
bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

constexpr std::size_t max_name_bytes = NAME_MAX;

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The first `bytes` bytes of `name`, or fewer so that no UTF-8 sequence is cut.
std::string_view cut_at_character(std::string_view name, std::size_t bytes) {
  if (bytes >= name.size())
    return name;
  // A byte of the form 10xxxxxx continues a character, so the cut moves back to where one starts:
  // "aé" is 3 bytes, and a cut at 2 moves to 1 and leaves "a".
  while (bytes > 0 && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80)
    --bytes;
  return name.substr(0, bytes);
}

FsError not_a_regular_file() {
  return FsError::io("not a regular file");
}

// Attempts at one entry that another process keeps replacing (a folder
// swapped for a file or a link and back) before the removal gives up.
constexpr int max_removal_attempts = 16;

int remove_at(int folder, const char* name);

// Removes everything inside the open folder `folder`.
int empty_folder(int folder) {
  // fdopendir takes over the descriptor it is given and closedir closes it; the duplicate leaves
  // the caller's own descriptor open for the removals.
  const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0)
    return errno;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    const int number = errno;
    ::close(listing);
    return number;
  }
  int number = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared every round because remove_at may have set it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      number = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    // ENOENT means someone else removed the entry first, which serves the purpose just as well.
    if (const int removed = remove_at(folder, entry->d_name); removed != 0 && removed != ENOENT) {
      number = removed;
      break;
    }
  }
  ::closedir(dir);
  return number;
}

// Removes `name` in `folder`: as a file first (which removes a link itself),
// as a folder opened without following a link when that says it is one.
int remove_at(int folder, const char* name) {
  for (int attempt = 0; attempt < max_removal_attempts; ++attempt) {
    if (::unlinkat(folder, name, 0) == 0)
      return 0;
    if (errno != EISDIR)
      return errno;
    Descriptor inner(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) {
      // The name was a folder a moment ago and is now a file or a link, so the next round unlinks
      // it.
      if (errno == ENOTDIR || errno == ELOOP)
        continue;
      return errno;
    }
    if (const int emptied = empty_folder(inner.get()); emptied != 0)
      return emptied;
    if (::unlinkat(folder, name, AT_REMOVEDIR) == 0)
      return 0;
    // ENOTEMPTY means something was added after the emptying, ENOTDIR that the folder was swapped;
    // both are worth another round.
    if (errno != ENOTEMPTY && errno != ENOTDIR)
      return errno;
  }
  return EBUSY;
}

}  // namespace

std::string temporary_name(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot at position 0 starts a hidden name, not an extension, so ".gitignore" gets the extra
  // dot; ".." has its last dot at 1 and needs its own exclusion.
  const bool has_extension = dot != std::string_view::npos && dot > 0 && name != "..";
  std::string full(name);
  full += has_extension ? "" : ".";
  full += kTemporarySuffix;
  if (full.size() <= max_name_bytes)
    return full;
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string hash = ".";
  // Sixteen hexadecimal digits cover the 64 bits, lowest four bits first; the order does not
  // matter as long as it stays the same for a given name.
  for (std::uint64_t value = name_hash(name), i = 0; i < 16; ++i, value >>= 4)
    hash += digits[value & 15];
  // The dot and digits take 17 bytes and the suffix 13, which leaves 225 of 255 for the start of
  // the name.
  std::string shortened(
      cut_at_character(name, max_name_bytes - hash.size() - kTemporarySuffix.size()));
  return shortened + hash + std::string(kTemporarySuffix);
}

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  return target.parent_path() / temporary_name(target.filename().native());
}

std::expected<void, FsError> replace_atomically(const Place& place, std::string_view bytes) {
  const int at = place.folder();
  const std::string temporary = temporary_name(place.name());
  // A leftover from an interrupted write would make the exclusive creation below fail with EEXIST.
  if (::unlinkat(at, temporary.c_str(), 0) != 0 && errno != ENOENT)
    return last_error();
  struct stat old {};
  // Only a regular file passes its permissions on; a new name or a replaced link gets 0666 less
  // the umask.
  const bool keep_mode =
      ::fstatat(at, place.c_name(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  Descriptor file(
      ::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file)
    return last_error();
  auto fail = [&](int number) -> std::expected<void, FsError> {
    ::unlinkat(at, temporary.c_str(), 0);
    return std::unexpected(FsError::from_errno(number));
  };
  // The mode given to openat is cut by the umask, so the old one is set explicitly. This happens
  // while the file is still empty, so the content of a 0600 file is never readable under wider
  // permissions.
  if (keep_mode && ::fchmod(file.get(), old.st_mode & 07777) != 0)
    return fail(errno);
  if (auto written = detail::write_all(file.get(), bytes); !written) {
    ::unlinkat(at, temporary.c_str(), 0);
    return written;
  }
  // The data reaches the disk before the rename can: after a crash the name
  // holds the old content or the new, never a file still being filled.
  // Writers that arrive together share the flush.
  if (auto flushed = FlushGroup::shared().flush(file.get()); !flushed) {
    ::unlinkat(at, temporary.c_str(), 0);
    return flushed;
  }
  // close can report a write error that had not shown before, so it must succeed before the rename
  // replaces the old content.
  if (const int closed = file.close(); closed != 0)
    return fail(closed);
  if (::renameat(at, temporary.c_str(), at, place.c_name()) != 0)
    return fail(errno);
  return {};
}

std::expected<void, FsError> write_in_place(const Place& place, std::string_view bytes) {
  // There is no O_TRUNC because the type is checked first and only a regular file is then
  // truncated. O_NONBLOCK makes opening a FIFO without a reader fail instead of wait.
  Descriptor file(::openat(place.folder(), place.c_name(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                           0666));
  if (!file)
    return last_error();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return last_error();
  if (!S_ISREG(info.st_mode))
    return std::unexpected(not_a_regular_file());
  // From here on a failure leaves the file empty or partly written, unlike in replace_atomically.
  if (::ftruncate(file.get(), 0) != 0)
    return last_error();
  if (auto written = detail::write_all(file.get(), bytes); !written)
    return written;
  if (const int closed = file.close(); closed != 0)
    return std::unexpected(FsError::from_errno(closed));
  return {};
}

std::expected<Descriptor, FsError> open_regular(int folder, const char* name, bool follow) {
  // What the entry is, looked at before it is opened, so that a socket or a
  // device is never opened at all; then opened non-blocking, so that a FIFO
  // put there meanwhile is not waited on, and looked at once more.
  const auto refusal = [](mode_t mode) -> std::optional<FsError> {
    if (S_ISDIR(mode))
      return FsError::from_errno(EISDIR);
    if (!S_ISREG(mode))
      return not_a_regular_file();
    return std::nullopt;
  };
  struct stat info {};
  // Without `follow` a link is seen as itself and refused as not regular; O_NOFOLLOW below covers
  // a link put there afterwards.
  if (::fstatat(folder, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return last_error();
  if (auto refused = refusal(info.st_mode))
    return std::unexpected(std::move(*refused));
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  Descriptor file(::openat(folder, name, flags));
  if (!file)
    return last_error();
  if (::fstat(file.get(), &info) != 0)
    return last_error();
  if (auto refused = refusal(info.st_mode))
    return std::unexpected(std::move(*refused));
  return file;
}

std::expected<std::string, FsError> read_regular(const Place& place) {
  auto file = open_regular(place.folder(), place.c_name(), false);
  if (!file)
    return std::unexpected(std::move(file.error()));
  return detail::read_all(file->get());
}

std::expected<std::string, FsError> read_regular_text(const Place& place) {
  auto bytes = read_regular(place);
  if (bytes && !utf8::is_valid(*bytes))
    return std::unexpected(FsError::io("stream did not contain valid UTF-8"));
  return bytes;
}

std::expected<void, FsError> make_folder(const Place& place) {
  if (::mkdirat(place.folder(), place.c_name(), 0777) == 0)
    return {};
  const int number = errno;
  struct stat info {};
  // The lookup does not follow links, so a link to a folder is in the way here, whereas
  // create_folders accepts one.
  if (number == EEXIST &&
      ::fstatat(place.folder(), place.c_name(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(info.st_mode))
    return {};
  return std::unexpected(FsError::from_errno(number));
}

std::expected<void, FsError> remove_tree(const Place& place) {
  if (const int number = remove_at(place.folder(), place.c_name()); number != 0)
    return std::unexpected(FsError::io(errors::os_error_text(number)));
  return {};
}

std::expected<void, FsError> rename_place(const Place& from, const Place& to) {
  if (::renameat(from.folder(), from.c_name(), to.folder(), to.c_name()) != 0)
    return last_error();
  return {};
}

std::expected<void, FsError> create_folders(const std::filesystem::path& folder) {
  // An empty path is the parent of a bare relative name and ends the recursion, as does the first
  // ancestor that exists: with "a" present, "a/b/c" creates "a/b" and then "a/b/c".
  if (folder.empty() || is_folder(folder))
    return {};
  const auto parent = folder.parent_path();
  // The root is its own parent, so without this test the recursion would not end there.
  if (parent != folder) {
    if (auto made = create_folders(parent); !made)
      return made;
  }
  if (::mkdir(folder.c_str(), 0777) == 0)
    return {};
  // Another process may have made the folder since the first check. A trailing slash also leads
  // here: the parent of "a/b/" is "a/b", which the recursion has just created.
  if (errno == EEXIST && is_folder(folder))
    return {};
  return last_error();
}

std::expected<void, FsError> write_atomically(const std::filesystem::path& target,
                                              std::string_view bytes) {
  const auto parent = target.parent_path();
  if (auto made = create_folders(parent); !made)
    return made;
  // O_PATH is enough for the calls relative to this folder and needs no read permission on it; a
  // bare file name means the current folder.
  Descriptor folder(
      ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder)
    return last_error();
  return replace_atomically(Place(std::move(folder), target.filename().native()), bytes);
}

std::expected<std::string, FsError> read_bytes(const std::filesystem::path& path) {
  // Links are followed here, unlike in read_regular.
  auto file = open_regular(AT_FDCWD, path.c_str(), true);
  if (!file)
    return std::unexpected(std::move(file.error()));
  return detail::read_all(file->get());
}

std::expected<std::string, FsError> read_text(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (bytes && !utf8::is_valid(*bytes))
    return std::unexpected(FsError::io("stream did not contain valid UTF-8"));
  return bytes;
}

}  // namespace tarnwick::fs
