// Importing a picked outside file into a vault: a copy to a destination that
// must not exist yet, never overwriting, leaving nothing half-copied.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tarnwick/fs/copy.h"
#include "tarnwick/fs/external/external_files.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/vault/located.h"

namespace tarnwick::fs {
std::expected<void, FsError> fs_import_external_file(const vault::VaultRegistry& registry,
                                                     const PickedFiles& picked,
                                                     std::string_view vault,
                                                     std::string_view source,
                                                     std::string_view destination) {
  auto from = picked.lookup(source);
  if (!from)
    return std::unexpected(std::move(from.error()));
  auto located = vault::locate(registry, vault, destination);
  if (!located)
    return std::unexpected(std::move(located.error()));
  // The user picked the source, so its own path is followed; it is read only
  // when it is a regular file.
  auto input = open_regular(AT_FDCWD, from->c_str(), true);
  if (!input)
    return std::unexpected(std::move(input.error()));
  FolderTrail trail;
  auto place = located->place(Last::as_is, &trail);
  if (!place)
    return std::unexpected(std::move(place.error()));
  Descriptor output(::openat(place->folder(), place->c_name(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!output)
    return std::unexpected(FsError::from_errno(errno));

  auto copied = copy_all(input->get(), output.get());
  if (copied) {
    if (const int closed = output.close(); closed != 0)
      copied = std::unexpected(FsError::from_errno(closed));
  }
  if (!copied) {
    ::unlinkat(place->folder(), place->c_name(), 0);
    return copied;
  }
  trail.keep();
  return {};
}

}  // namespace tarnwick::fs
