// Restoring tracked working files from the index: the staged content of every
// index entry that a requested path names is written back into the working
// tree. Paths are literal (a backslash or "*" is a plain character), files are
// written only inside the vault (a parent folder that is a link is refused,
// never written through), and nothing is deleted: untracked files, entries
// added with intent to add (which have no staged content) and nested
// repositories are left alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "detail/descriptor.h"
#include "detail/index_steps.h"
#include "detail/index_write.h"
#include "detail/inside_vault.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

constexpr unsigned kFileTypeMask = 0170000;
constexpr unsigned kLinkMode = 0120000;
constexpr unsigned kFileMode = 0100000;
constexpr unsigned kExecutableMode = 0100755;

// An index entry to write back, copied out of the index.
struct Target {
  std::string path;
  git_index_entry entry;
};

// The working tree's form of the entry's blob: the bytes after the checkout
// filters (line endings and the like), or a link's target as stored.
std::expected<std::string, GitError> content_of(git_repository* repository, const Target& target) {
  git_blob* raw = nullptr;
  TARNWICK_GIT_TRY(git_blob_lookup(&raw, repository, &target.entry.id));
  Blob blob(raw);
  if ((target.entry.mode & kFileTypeMask) == kLinkMode) {
    return std::string(static_cast<const char*>(git_blob_rawcontent(raw)),
                       static_cast<std::size_t>(git_blob_rawsize(raw)));
  }
  git_blob_filter_options options;
  git_blob_filter_options_init(&options, GIT_BLOB_FILTER_OPTIONS_VERSION);
  OwnedBuf filtered;
  TARNWICK_GIT_TRY(git_blob_filter(filtered.out(), raw, target.path.c_str(), &options));
  return std::string(filtered.view());
}

// Whether `name` in `folder` already is exactly the entry's form (same kind,
// executable bit and bytes).
bool already_there(int folder, const std::string& name, const Target& target,
                   std::string_view content) {
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if ((target.entry.mode & kFileTypeMask) == kLinkMode) {
    if (!S_ISLNK(info.st_mode))
      return false;
    std::string pointed(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t got = ::readlinkat(folder, name.c_str(), pointed.data(), pointed.size());
    return got >= 0 && std::string_view(pointed.data(), static_cast<std::size_t>(got)) == content;
  }
  const bool executable = target.entry.mode == kExecutableMode;
  if (!S_ISREG(info.st_mode) || ((info.st_mode & S_IXUSR) != 0) != executable ||
      static_cast<std::size_t>(info.st_size) != content.size())
    return false;
  detail::Descriptor descriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!descriptor)
    return false;
  std::string bytes;
  bytes.reserve(content.size());
  return detail::read_all(descriptor.get(), bytes) == 0 && bytes == content;
}

// The entry with the file's new times and identity, so that status finds it
// unchanged without reading it.
git_index_entry refreshed(const Target& target, const struct stat& info) {
  git_index_entry entry = target.entry;
  entry.path = target.path.c_str();
  entry.ctime = {static_cast<std::int32_t>(info.st_ctim.tv_sec),
                 static_cast<std::uint32_t>(info.st_ctim.tv_nsec)};
  entry.mtime = {static_cast<std::int32_t>(info.st_mtim.tv_sec),
                 static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  entry.dev = static_cast<std::uint32_t>(info.st_dev);
  entry.ino = static_cast<std::uint32_t>(info.st_ino);
  entry.uid = info.st_uid;
  entry.gid = info.st_gid;
  entry.file_size = static_cast<std::uint32_t>(info.st_size);
  return entry;
}

// Writes one entry back unless the working tree already holds it, and
// refreshes its index entry.
std::expected<void, GitError> write_back(const std::filesystem::path& root,
                                         git_repository* repository, git_index* index,
                                         const Target& target) {
  auto content = content_of(repository, target);
  if (!content)
    return std::unexpected(std::move(content.error()));
  auto folder = detail::parent_folder(root, target.path, true);
  if (!folder)
    return std::unexpected(std::move(folder.error()));
  const std::string name(detail::leaf_name(target.path));
  if (already_there(folder->descriptor(), name, target, *content))
    return {};
  auto written =
      (target.entry.mode & kFileTypeMask) == kLinkMode
          ? detail::replace_with_link(*folder, name, *content)
          : detail::replace_with_file(*folder, name, *content,
                                      target.entry.mode == kExecutableMode ? 0777 : 0666);
  if (!written)
    return written;
  struct stat info;
  if (::fstatat(folder->descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return {};
  const git_index_entry entry = refreshed(target, info);
  TARNWICK_GIT_TRY(git_index_add(index, &entry));
  return {};
}

// The stage-0 entries the specs name; a conflicted one refuses the whole
// request before anything is written.
std::expected<std::vector<Target>, GitError> targets_of(git_index* index,
                                                        const std::vector<std::string>& specs) {
  std::vector<Target> targets;
  const std::size_t count = git_index_entrycount(index);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    if (!detail::literally_named(specs, entry->path))
      continue;
    if (git_index_entry_stage(entry) != 0) {
      return std::unexpected(GitError::plain("Git cannot restore \u2018" +
                                             std::string(entry->path) +
                                             "\u2019: it has unresolved conflicts."));
    }
    const unsigned kind = entry->mode & kFileTypeMask;
    if (detail::is_intent_to_add(*entry) || (kind != kFileMode && kind != kLinkMode))
      continue;
    targets.push_back({entry->path, *entry});
  }
  return targets;
}

std::expected<void, GitError> restore_from_index(const std::filesystem::path& root,
                                                 git_repository* repository,
                                                 const std::vector<std::string>& specs) {
  auto index = detail::index_of(repository);
  if (!index)
    return std::unexpected(std::move(index.error()));
  auto targets = targets_of(index->get(), specs);
  if (!targets)
    return std::unexpected(std::move(targets.error()));
  for (const auto& target : *targets) {
    if (auto allowed = detail::refuse_linked_parent(root, target.path); !allowed)
      return allowed;
  }
  for (const auto& target : *targets) {
    if (auto written = write_back(root, repository, index->get(), target); !written)
      return written;
  }
  return detail::write_index(repository, index->get());
}

}  // namespace

std::expected<RepositoryStatus, GitError> restore_tracked_changes(
    const std::filesystem::path& root, const std::vector<std::string>& paths) {
  return detail::on_paths(root, paths,
                          [&](git_repository* repository, const std::vector<std::string>& specs) {
                            return restore_from_index(root, repository, specs);
                          });
}

}  // namespace tarnwick::git::staging
