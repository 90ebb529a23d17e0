// Listing, status and housekeeping of vault files: list, stat, exists,
// rename, Trash, permanent deletion, reveal, open and asset URLs.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tarnwick/fs/commands.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/fs/percent_encoding.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/platform/gio/desktop.h"
#include "tarnwick/vault/path_guard.h"

namespace tarnwick::fs {
namespace {

struct Located {
  std::filesystem::path root;
  std::filesystem::path target;
};

std::expected<Located, FsError> locate(VaultRegistry& registry, const std::string& vault,
                                       const std::optional<std::string>& path) {
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(root.error());
  if (!path)
    return Located{*root, *root};
  auto target = vault::resolve_in_vault(*root, *path);
  if (!target)
    return std::unexpected(target.error());
  return Located{*root, std::move(*target)};
}

std::optional<struct stat> metadata_following_links(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return info;
}

// The common start of the commands that need an existing target: a missing
// one is "notFound" with the path as the front end sent it.
std::expected<Located, FsError> locate_existing(VaultRegistry& registry, const std::string& vault,
                                                const std::string& path) {
  auto located = locate(registry, vault, path);
  if (located && !metadata_following_links(located->target))
    return std::unexpected(FsError::not_found(path));
  return located;
}

std::expected<void, FsError> remove_tree(const std::filesystem::path& target) {
  struct stat own {};
  if (::lstat(target.c_str(), &own) != 0)
    return std::unexpected(FsError::io(os_error_text(errno)));
  if (S_ISDIR(own.st_mode)) {
    std::error_code error;
    std::filesystem::remove_all(target, error);
    if (error)
      return std::unexpected(FsError::io(os_error_text(error.value())));
    return {};
  }
  if (::unlink(target.c_str()) != 0)
    return std::unexpected(FsError::io(os_error_text(errno)));
  return {};
}

// The common road of the two removals: the entry is recorded as the
// application's own change before `remove` takes it away and settled as gone
// after; a missing entry is "notFound" with the path as the front end sent it.
std::expected<void, FsError> remove_entry(
    VaultRegistry& registry, RecentWrites& recent, const std::string& vault,
    const std::string& path,
    std::expected<void, FsError> (*remove)(const std::filesystem::path& target)) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  recent.record(located->target);
  if (!metadata_following_links(located->target))
    return std::unexpected(FsError::not_found(path));
  if (auto removed = remove(located->target); !removed)
    return removed;
  recent.settle(located->target, std::nullopt);
  return {};
}

}  // namespace

std::expected<std::vector<EntryStat>, FsError> fs_list(VaultRegistry& registry,
                                                       const std::string& vault,
                                                       const std::optional<std::string>& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  return list_folder(located->root, located->target);
}

std::expected<std::vector<EntryStat>, FsError> fs_list_all(VaultRegistry& registry,
                                                           const std::string& vault,
                                                           const std::optional<std::string>& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  std::vector<EntryStat> files;
  if (auto collected = collect_files(located->root, located->target, files); !collected)
    return std::unexpected(collected.error());
  sort_by_path(files);
  return files;
}

std::expected<std::optional<EntryStat>, FsError> fs_stat(VaultRegistry& registry,
                                                         const std::string& vault,
                                                         const std::string& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  if (!metadata_following_links(located->target))
    return std::optional<EntryStat>{};
  auto stat = stat_for(located->root, located->target);
  if (!stat)
    return std::unexpected(stat.error());
  return std::optional<EntryStat>{std::move(*stat)};
}

std::expected<bool, FsError> fs_exists(VaultRegistry& registry, const std::string& vault,
                                       const std::string& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  return metadata_following_links(located->target).has_value();
}

std::expected<void, FsError> fs_rename(VaultRegistry& registry, RecentWrites& recent,
                                       const std::string& vault, const std::string& from,
                                       const std::string& to) {
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(root.error());
  auto source = vault::resolve_in_vault(*root, from);
  if (!source)
    return std::unexpected(source.error());
  auto destination = vault::resolve_in_vault(*root, to);
  if (!destination)
    return std::unexpected(destination.error());
  recent.record(*source);
  recent.record(*destination);
  if (auto made = create_folders(destination->parent_path()); !made)
    return made;
  if (::rename(source->c_str(), destination->c_str()) != 0)
    return std::unexpected(FsError::from_errno(errno));
  recent.settle(*source, FileStamp::of(*source));
  recent.settle(*destination, FileStamp::of(*destination));
  return {};
}

std::expected<void, FsError> fs_remove(VaultRegistry& registry, RecentWrites& recent,
                                       const std::string& vault, const std::string& path) {
  return remove_entry(registry, recent, vault, path,
                      [](const std::filesystem::path& target) -> std::expected<void, FsError> {
                        if (auto trashed = platform::gio::move_to_trash(target); !trashed)
                          return std::unexpected(FsError::io(trashed.error()));
                        return {};
                      });
}

std::expected<void, FsError> fs_delete_permanently(VaultRegistry& registry, RecentWrites& recent,
                                                   const std::string& vault,
                                                   const std::string& path) {
  return remove_entry(registry, recent, vault, path, remove_tree);
}

std::expected<void, FsError> fs_reveal(platform::App& app, VaultRegistry& registry,
                                       const std::string& vault, const std::string& path) {
  auto located = locate_existing(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  std::error_code error;
  auto canonical = std::filesystem::canonical(located->target, error);
  if (error)
    return std::unexpected(FsError::from(error));
  if (auto shown = app.desktop().reveal(canonical); !shown)
    return std::unexpected(FsError::io(shown.error()));
  return {};
}

std::expected<void, FsError> fs_open_attachment(platform::App& app, VaultRegistry& registry,
                                                const std::string& vault, const std::string& path) {
  auto located = locate_existing(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  if (auto opened = app.desktop().open_path(lossy_text(located->target)); !opened)
    return std::unexpected(FsError::io(opened.error()));
  return {};
}

std::expected<std::string, FsError> fs_asset_url(platform::App& app, VaultRegistry& registry,
                                                 const std::string& vault,
                                                 const std::string& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  const auto info = metadata_following_links(located->target);
  if (!info || !S_ISREG(info->st_mode))
    return std::unexpected(FsError::not_found(path));
  if (auto allowed = app.asset_scope().allow_file(located->target); !allowed)
    return std::unexpected(FsError::io(allowed.error()));
  return std::string(platform::kAssetUrlPrefix) + encode_uri_component(lossy_text(located->target));
}

}  // namespace tarnwick::fs
