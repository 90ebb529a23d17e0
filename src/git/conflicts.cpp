// Conflicts of an interrupted operation, one path at a time: the versions of
// a conflicted file, its resolution by one side, as it stands, or by removal,
// and a resolved text written by the user. Nothing here reads or writes
// through a link out of the vault: every folder on the way is opened without
// following links, and a file is replaced beside itself, never written
// through a link at its place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "detail/descriptor.h"
#include "detail/diff_steps.h"
#include "detail/frame.h"
#include "detail/index_steps.h"
#include "detail/index_write.h"
#include "detail/inside_vault.h"
#include "detail/names.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::merging {
namespace {

constexpr unsigned kFileTypeMask = 0170000;
constexpr unsigned kLinkMode = 0120000;
constexpr unsigned kExecutableMode = 0100755;

json::Json optional_json(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

GitError os_error(int number) {
  return GitError::from_io(std::error_code(number, std::system_category()));
}

struct Side {
  git_oid id;
  std::uint32_t mode;
};

// One conflict, copied out of the index.
struct Conflict {
  std::optional<Side> ancestor, ours, theirs;
};

std::optional<Side> side_of(const git_index_entry* entry) {
  if (entry == nullptr)
    return std::nullopt;
  return Side{entry->id, entry->mode};
}

// The path as the index spells it: components joined by "/", empty and "."
// ones left out.
std::string index_path(const std::string& path) {
  return detail::pathspecs_of({path}).front();
}

// The first conflict whose path (ours, else theirs, else the ancestor's) is
// the path; "‘{}’ is not conflicted." when there is none.
std::expected<Conflict, GitError> conflict_of(git_index* index, const std::string& path) {
  const std::string wanted = index_path(path);
  git_index_conflict_iterator* raw = nullptr;
  TARNWICK_GIT_TRY(git_index_conflict_iterator_new(&raw, index));
  ConflictIterator iterator(raw);
  const git_index_entry *ancestor, *ours, *theirs;
  while (git_index_conflict_next(&ancestor, &ours, &theirs, raw) == 0) {
    const git_index_entry* named = ours ? ours : theirs ? theirs : ancestor;
    if (named != nullptr && utf8::lossy(named->path) == wanted)
      return Conflict{side_of(ancestor), side_of(ours), side_of(theirs)};
  }
  return std::unexpected(GitError::plain("\u2018" + path + "\u2019 is not conflicted."));
}

// The side's blob as text; nullopt for a missing side or a blob that cannot
// be read.
std::optional<std::string> side_text(git_repository* repository, const std::optional<Side>& side) {
  if (!side)
    return std::nullopt;
  auto text = detail::blob_text(repository, side->id);
  if (!text)
    return std::nullopt;
  return std::move(*text);
}

// The working file's bytes, or a link's own text; nullopt when there is
// nothing readable. A folder on the way that is a link is refused.
std::expected<std::optional<std::string>, GitError> working_bytes(const std::filesystem::path& root,
                                                                  const std::string& path) {
  auto folder = detail::parent_folder(root, path, false);
  if (!folder) {
    if (folder.error() == detail::outside_vault(path))
      return std::unexpected(std::move(folder.error()));
    return std::nullopt;
  }
  const std::string name(detail::leaf_name(index_path(path)));
  struct stat info;
  if (::fstatat(folder->descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  if (S_ISLNK(info.st_mode)) {
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t got =
        ::readlinkat(folder->descriptor(), name.c_str(), target.data(), target.size());
    if (got < 0)
      return std::nullopt;
    target.resize(static_cast<std::size_t>(got));
    return target;
  }
  if (!S_ISREG(info.st_mode))
    return std::nullopt;
  detail::Descriptor file(
      ::openat(folder->descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string bytes;
  if (!file || detail::read_all(file.get(), bytes) != 0)
    return std::nullopt;
  return bytes;
}

// Replaces the working file with `bytes` (a link when `mode` is a link's),
// creating missing folders, never through a link.
std::expected<void, GitError> write_working(const std::filesystem::path& root,
                                            const std::string& path, std::string_view bytes,
                                            std::uint32_t mode) {
  auto folder = detail::parent_folder(root, path, true);
  if (!folder)
    return std::unexpected(std::move(folder.error()));
  const std::string name(detail::leaf_name(index_path(path)));
  if ((mode & kFileTypeMask) == kLinkMode)
    return detail::replace_with_link(*folder, name, bytes);
  return detail::replace_with_file(*folder, name, bytes, mode == kExecutableMode ? 0777 : 0666);
}

// The permission the working file has now: executable or not.
std::uint32_t working_mode(const std::filesystem::path& root, const std::string& path) {
  auto folder = detail::parent_folder(root, path, false);
  struct stat info;
  const std::string name(detail::leaf_name(index_path(path)));
  if (folder && ::fstatat(folder->descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0)
    return kExecutableMode;
  return 0100644;
}

std::expected<void, GitError> remove_working(const std::filesystem::path& root,
                                             const std::string& path) {
  auto folder = detail::parent_folder(root, path, false);
  if (!folder) {
    if (folder.error() == detail::outside_vault(path))
      return std::unexpected(std::move(folder.error()));
    return {};  // its folder is gone, so the file is too
  }
  const std::string name(detail::leaf_name(index_path(path)));
  if (::unlinkat(folder->descriptor(), name.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(os_error(errno));
  return {};
}

// The common start: the repository, the checked path, no folder on the way
// that is a link, and the index.
struct Opened {
  Repository repository;
  Index index;
};
std::expected<Opened, GitError> open_for(const std::filesystem::path& root,
                                         const std::string& path) {
  auto repository = open_repository(root);
  if (!repository)
    return std::unexpected(std::move(repository.error()));
  if (auto checked = validate_path(path); !checked)
    return std::unexpected(std::move(checked.error()));
  if (auto inside = detail::refuse_linked_parent(root, path); !inside)
    return std::unexpected(std::move(inside.error()));
  auto index = detail::index_of(repository->get());
  if (!index)
    return std::unexpected(std::move(index.error()));
  return Opened{std::move(*repository), std::move(*index)};
}

}  // namespace

json::Json ConflictVersions::to_json() const {
  json::Json out = json::Json::object();
  out["path"] = path;
  out["base"] = optional_json(base);
  out["current"] = optional_json(current);
  out["incoming"] = optional_json(incoming);
  out["workingCopy"] = optional_json(working_copy);
  return out;
}

std::expected<ConflictResolution, GitError> parse_conflict_resolution(std::string_view text) {
  if (text == "ours")
    return ConflictResolution::ours;
  if (text == "theirs")
    return ConflictResolution::theirs;
  if (text == "markResolved")
    return ConflictResolution::mark_resolved;
  if (text == "delete")
    return ConflictResolution::remove;
  return std::unexpected(detail::unknown_choice(text, "conflict resolution"));
}

std::expected<ConflictVersions, GitError> conflict_versions(const std::filesystem::path& root,
                                                            const std::string& path) {
  auto opened = open_for(root, path);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  auto conflict = conflict_of(opened->index.get(), path);
  if (!conflict)
    return std::unexpected(std::move(conflict.error()));
  git_repository* repository = opened->repository.get();
  auto working = working_bytes(root, path);
  if (!working)
    return std::unexpected(std::move(working.error()));
  std::optional<std::string> working_text;
  if (*working)
    working_text = utf8::lossy(**working);
  return ConflictVersions{path, side_text(repository, conflict->ancestor),
                          side_text(repository, conflict->ours),
                          side_text(repository, conflict->theirs), std::move(working_text)};
}

std::expected<RepositoryStatus, GitError> resolve_conflict(const std::filesystem::path& root,
                                                           const std::string& path,
                                                           ConflictResolution resolution) {
  auto opened = open_for(root, path);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  git_repository* repository = opened->repository.get();
  git_index* index = opened->index.get();
  auto conflict = conflict_of(index, path);
  if (!conflict)
    return std::unexpected(std::move(conflict.error()));

  if (resolution == ConflictResolution::ours || resolution == ConflictResolution::theirs) {
    const auto& side = resolution == ConflictResolution::ours ? conflict->ours : conflict->theirs;
    if (side) {
      git_blob* raw = nullptr;
      TARNWICK_GIT_TRY(git_blob_lookup(&raw, repository, &side->id));
      Blob blob(raw);
      const std::string_view bytes(static_cast<const char*>(git_blob_rawcontent(raw)),
                                   static_cast<std::size_t>(git_blob_rawsize(raw)));
      if (auto written = write_working(root, path, bytes, side->mode); !written)
        return std::unexpected(std::move(written.error()));
    }
  }
  TARNWICK_GIT_TRY(git_index_read(index, 1));
  const std::string entry = index_path(path);
  if (resolution == ConflictResolution::remove) {
    TARNWICK_GIT_TRY(git_index_remove_bypath(index, entry.c_str()));
    if (auto removed = remove_working(root, path); !removed)
      return std::unexpected(std::move(removed.error()));
  } else {
    TARNWICK_GIT_TRY(git_index_add_bypath(index, entry.c_str()));
  }
  if (auto written = detail::write_index(repository, index); !written)
    return std::unexpected(std::move(written.error()));
  return status::status_of(repository);
}

std::expected<RepositoryStatus, GitError> write_resolved_file(const std::filesystem::path& root,
                                                              const std::string& path,
                                                              const std::string& contents) {
  auto opened = open_for(root, path);
  if (!opened)
    return std::unexpected(std::move(opened.error()));
  if (auto written = write_working(root, path, contents, working_mode(root, path)); !written)
    return std::unexpected(std::move(written.error()));
  git_index* index = opened->index.get();
  TARNWICK_GIT_TRY(git_index_read(index, 1));
  const std::string entry = index_path(path);
  TARNWICK_GIT_TRY(git_index_add_bypath(index, entry.c_str()));
  if (auto written = detail::write_index(opened->repository.get(), index); !written)
    return std::unexpected(std::move(written.error()));
  return status::status_of(opened->repository.get());
}

}  // namespace tarnwick::git::merging
