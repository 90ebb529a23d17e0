// Link-free walks and writes below the vault root; see inside_vault.h.
#include "detail/inside_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "tarnwick/fs/vault_files.h"

namespace tarnwick::git::detail {
namespace {

GitError os_error(int number) {
  return GitError::from_io(std::error_code(number, std::system_category()));
}

// Opens the folder `name` inside `at` without following a link.
int open_folder_at(int at, const std::string& name) {
  return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_link_at(int at, const std::string& name) {
  struct stat info;
  return ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A temporary sibling `name` + ".tarnwick-tmp" made by `create`, then renamed
// over `name`; removed again when anything fails.
template <class Create>
std::expected<void, GitError> through_temporary(const Folder& folder, std::string_view name,
                                                Create create) {
  const int at = folder.descriptor();
  const std::string target(name);
  const std::string temporary = target + std::string(fs::kTemporarySuffix);
  if (::unlinkat(at, temporary.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(os_error(errno));
  if (auto made = create(at, temporary); !made) {
    ::unlinkat(at, temporary.c_str(), 0);
    return made;
  }
  if (::renameat(at, temporary.c_str(), at, target.c_str()) != 0) {
    const int number = errno;
    ::unlinkat(at, temporary.c_str(), 0);
    return std::unexpected(os_error(number));
  }
  return {};
}

}  // namespace

GitError outside_vault(std::string_view relative) {
  return GitError::plain("Git cannot use the path \u2018" + std::string(relative) +
                         "\u2019 outside this vault.");
}

std::string_view leaf_name(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

std::expected<Folder, GitError> parent_folder(const std::filesystem::path& root,
                                              std::string_view relative, bool create) {
  Folder folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.descriptor() < 0)
    return std::unexpected(os_error(errno));
  for (std::string_view rest = relative;;) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
      return folder;
    const std::string component(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    if (component.empty() || component == ".")
      continue;
    int next = open_folder_at(folder.descriptor(), component);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(folder.descriptor(), component.c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(os_error(errno));
      next = open_folder_at(folder.descriptor(), component);
    }
    if (next < 0) {
      const int number = errno;
      if ((number == ELOOP || number == ENOTDIR) && is_link_at(folder.descriptor(), component))
        return std::unexpected(outside_vault(relative));
      return std::unexpected(os_error(number));
    }
    folder = Folder(next);
  }
}

std::expected<void, GitError> refuse_linked_parent(const std::filesystem::path& root,
                                                   std::string_view relative) {
  auto reached = parent_folder(root, relative, false);
  if (!reached && reached.error() == outside_vault(relative))
    return std::unexpected(std::move(reached.error()));
  return {};
}

std::expected<void, GitError> replace_with_file(const Folder& folder, std::string_view name,
                                                std::string_view bytes, mode_t mode) {
  return through_temporary(
      folder, name, [&](int at, const std::string& temporary) -> std::expected<void, GitError> {
        Descriptor file(::openat(at, temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file)
          return std::unexpected(os_error(errno));
        int number = write_all(file.get(), bytes);
        if (number == 0 && ::fsync(file.get()) != 0)
          number = errno;
        if (const int closing = file.close(); number == 0)
          number = closing;
        if (number != 0)
          return std::unexpected(os_error(number));
        return {};
      });
}

std::expected<void, GitError> replace_with_link(const Folder& folder, std::string_view name,
                                                std::string_view target) {
  const std::string pointed(target);
  return through_temporary(
      folder, name, [&](int at, const std::string& temporary) -> std::expected<void, GitError> {
        if (::symlinkat(pointed.c_str(), at, temporary.c_str()) != 0)
          return std::unexpected(os_error(errno));
        return {};
      });
}

}  // namespace tarnwick::git::detail
