// Listing, status and housekeeping of vault files: list, stat, exists,
// rename, Trash, permanent deletion, reveal, open and asset URLs. Every entry
// is reached beneath the held vault root and worked on through its held
// folder; only reveal, open and asset URLs hand a path to another program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "tarnwick/fs/commands/commands.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/fs/percent_encoding.h"
#include "tarnwick/fs/trash.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/vault/located.h"

namespace tarnwick::fs {
namespace {

using vault::Located;

// Answers the commands in a common pattern: a vault name and a path become a Located, a walk that
// follows links tells whether the entry exists, and the work is then done on a Place, the held
// parent folder plus the entry's name. Commands that change an entry walk again with Last::as_is,
// so they act on a link itself and not on its target. They also call record on RecentWrites before
// touching the disk and settle only after success. The first step that fails ends the command with
// its error.
std::expected<Located, FsError> locate(VaultRegistry& registry, const std::string& vault,
                                       const std::optional<std::string>& path) {
  std::optional<std::string_view> relative;
  if (path)
    relative = *path;
  return vault::locate(registry, vault, relative);
}

// The metadata of what the located path names, links followed beneath the
// root. A link that leads out of the vault is the guard's refusal; anything
// else that cannot be read (a missing entry, a dangling link) is nullopt.
std::expected<std::optional<struct stat>, FsError> metadata_following_links(
    const Located& located) {
  // The walk has already resolved a link at the end, so the entry named by the place is expected
  // to be no link. AT_SYMLINK_NOFOLLOW below keeps it so: a link put there after the walk is
  // described as a link and not followed out of the vault.
  auto place = located.place(Last::follow);
  if (!place) {
    if (place.error().kind() == FsError::Kind::invalid_path)
      return std::unexpected(std::move(place.error()));
    return std::optional<struct stat>{};
  }
  struct stat info {};
  if (::fstatat(place->folder(), place->c_name(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::optional<struct stat>{};
  return std::optional<struct stat>{info};
}

// The common start of the commands that need an existing target: a missing
// one is "notFound" with the path as the front end sent it.
std::expected<Located, FsError> locate_existing(VaultRegistry& registry, const std::string& vault,
                                                const std::string& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return located;
  auto info = metadata_following_links(*located);
  if (!info)
    return std::unexpected(std::move(info.error()));
  // Two layers: the outer result carries a refusal, the inner optional tells whether the entry is
  // there. Testing only the outer one would let a missing entry pass as found.
  if (!*info)
    return std::unexpected(FsError::not_found(path));
  return located;
}

// The canonical path of what the located path names: the kernel's name of
// the entry reached beneath the root, so no path is walked again.
std::expected<std::filesystem::path, FsError> canonical_of(const Located& located) {
  auto place = located.place(Last::follow);
  if (!place)
    return std::unexpected(std::move(place.error()));
  // O_PATH gives a handle on the entry without opening its content, so no read permission on the
  // file is needed and a FIFO does not block.
  Descriptor entry(::openat(place->folder(), place->c_name(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry)
    return std::unexpected(FsError::from_errno(errno));
  // For descriptor 7 this is "/proc/self/fd/7", a link whose text is the path the kernel holds for
  // the open entry. The descriptor has to stay open until the link has been read.
  const std::string link = "/proc/self/fd/" + std::to_string(entry.get());
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
  if (length < 0)
    return std::unexpected(FsError::from_errno(errno));
  // readlink writes no terminating null and returns the byte count, so the buffer is cut to it;
  // otherwise the path would carry the zero padding.
  text.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(text);
}

// The common road of the two removals: the entry is recorded as the
// application's own change before `remove` takes it away and settled as gone
// after; a missing entry is "notFound" with the path as the front end sent it.
std::expected<void, FsError> remove_entry(
    VaultRegistry& registry, RecentWrites& recent, const std::string& vault,
    const std::string& path,
    std::expected<void, FsError> (*remove)(const Place& place, const Located& located)) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  // Recorded before the existence check and the removal, so that a change notice arriving while
  // the entry goes away already finds the record.
  recent.record(located->target);
  auto info = metadata_following_links(*located);
  if (!info)
    return std::unexpected(std::move(info.error()));
  if (!*info)
    return std::unexpected(FsError::not_found(path));
  // A fresh walk that leaves a link at the end alone: the check above asked about the link's
  // target, but what is removed is the link.
  auto place = located->place(Last::as_is);
  if (!place) {
    if (place.error().kind() == FsError::Kind::invalid_path)
      return std::unexpected(std::move(place.error()));
    // The entry was found a moment ago, so a failure of this second walk is reported as an I/O
    // error with its detail, not as a missing entry.
    return std::unexpected(FsError::io(place.error().detail()));
  }
  if (auto removed = remove(*place, *located); !removed)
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
  // open_folder takes an empty component list as the vault root, so listing the root needs no case
  // of its own. The folder is opened for reading here, since the root is held as a path handle,
  // which cannot be listed.
  auto folder = located->root.open_folder(located->components);
  if (!folder)
    return std::unexpected(folder.error());
  return list_folder(folder->get(), located->relative());
}

std::expected<std::vector<EntryStat>, FsError> fs_list_all(VaultRegistry& registry,
                                                           const std::string& vault,
                                                           const std::optional<std::string>& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  auto folder = located->root.open_folder(located->components);
  if (!folder)
    return std::unexpected(folder.error());
  // Filled by collect_files and returned only when the whole collection succeeds; a failure on the
  // way drops what was gathered. Sorting comes last, so the order of the walk does not show in the
  // answer.
  std::vector<EntryStat> files;
  if (auto collected = collect_files(folder->get(), located->relative(), files); !collected)
    return std::unexpected(collected.error());
  sort_by_path(files);
  return files;
}

// A missing entry is an empty optional and not an error, unlike in the removals. It can turn up
// twice: at the check that follows links, or in describe_at when the entry disappears between the
// two steps.
std::expected<std::optional<EntryStat>, FsError> fs_stat(VaultRegistry& registry,
                                                         const std::string& vault,
                                                         const std::string& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  auto info = metadata_following_links(*located);
  if (!info)
    return std::unexpected(std::move(info.error()));
  if (!*info)
    return std::optional<EntryStat>{};
  auto place = located->place(Last::as_is);
  if (!place)
    return std::unexpected(place.error());
  auto stat =
      describe_at(place->folder(), place->c_name(), located->relative(), SpecialKinds::reported);
  if (!stat) {
    if (stat.error().kind() == FsError::Kind::not_found)
      return std::optional<EntryStat>{};
    return std::unexpected(stat.error());
  }
  return std::optional<EntryStat>{std::move(*stat)};
}

// A dangling link counts as not existing, while a link that leads out of the vault is an error and
// not false.
std::expected<bool, FsError> fs_exists(VaultRegistry& registry, const std::string& vault,
                                       const std::string& path) {
  auto located = locate(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  auto info = metadata_following_links(*located);
  if (!info)
    return std::unexpected(std::move(info.error()));
  return info->has_value();
}

std::expected<void, FsError> fs_rename(VaultRegistry& registry, RecentWrites& recent,
                                       const std::string& vault, const std::string& from,
                                       const std::string& to) {
  // Looked up once and used for both ends, so source and destination are resolved against the same
  // root.
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(root.error());
  auto source = vault::locate_in(*root, std::string_view(from));
  if (!source)
    return std::unexpected(source.error());
  auto destination = vault::resolve_components(*root, to);
  if (!destination)
    return std::unexpected(destination.error());
  recent.record(source->target);
  recent.record(destination->target);
  // Done before the destination is walked: a missing folder on the way to the source fails here,
  // before any destination folder is made. The source entry itself is not looked at, since
  // Last::as_is returns the last name unchecked.
  auto from_place = source->place(Last::as_is);
  if (!from_place)
    return std::unexpected(from_place.error());
  // Collects the folders made on the way to the destination. Moving "a.md" to "x/y/a.md" may make
  // x and then x/y; if the rename fails, the trail's destructor removes y first and then x.
  FolderTrail trail;
  auto to_place = source->root.place(destination->components, Last::as_is, &trail);
  if (!to_place)
    return std::unexpected(to_place.error());
  if (auto renamed = rename_place(*from_place, *to_place); !renamed)
    return renamed;
  // Called only after the rename has succeeded, so each earlier return still leaves the new
  // folders to the destructor.
  trail.keep();
  // Both stamps are taken after the rename, so they describe the state it left behind.
  recent.settle(source->target, FileStamp::of(source->target));
  recent.settle(destination->target, FileStamp::of(destination->target));
  return {};
}

std::expected<void, FsError> fs_remove(VaultRegistry& registry, RecentWrites& recent,
                                       const std::string& vault, const std::string& path) {
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // remove_entry takes. The Trash gets the located path along with the place; permanent deletion
  // needs only the place.
  return remove_entry(registry, recent, vault, path,
                      [](const Place& place, const Located& located) {
                        return move_to_trash(place, located.target);
                      });
}

std::expected<void, FsError> fs_delete_permanently(VaultRegistry& registry, RecentWrites& recent,
                                                   const std::string& vault,
                                                   const std::string& path) {
  return remove_entry(registry, recent, vault, path,
                      [](const Place& place, const Located&) { return remove_tree(place); });
}

std::expected<void, FsError> fs_reveal(platform::App& app, VaultRegistry& registry,
                                       const std::string& vault, const std::string& path) {
  auto located = locate_existing(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  // Resolved after the existence check, so a missing entry has already been answered with the path
  // as sent. An entry that vanishes in between fails here with the system's error.
  auto canonical = canonical_of(*located);
  if (!canonical)
    return std::unexpected(canonical.error());
  if (auto shown = app.desktop().reveal(*canonical); !shown)
    return std::unexpected(FsError::io(shown.error()));
  return {};
}

std::expected<void, FsError> fs_open_attachment(platform::App& app, VaultRegistry& registry,
                                                const std::string& vault, const std::string& path) {
  auto located = locate_existing(registry, vault, path);
  if (!located)
    return std::unexpected(located.error());
  // Hands over the located target, where fs_reveal hands over the canonical path.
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
  auto info = metadata_following_links(*located);
  if (!info)
    return std::unexpected(std::move(info.error()));
  // Only a regular file gets a URL; a folder is answered like a missing entry. The emptiness test
  // must come first, as the mode is read from the optional's value.
  if (!*info || !S_ISREG((*info)->st_mode))
    return std::unexpected(FsError::not_found(path));
  // The file is allowed in the asset scope before its URL is built, so a refusal there ends the
  // command and no URL is returned.
  if (auto allowed = app.asset_scope().allow_file(located->target); !allowed)
    return std::unexpected(FsError::io(allowed.error()));
  return std::string(platform::kAssetUrlPrefix) + encode_uri_component(lossy_text(located->target));
}

}  // namespace tarnwick::fs
