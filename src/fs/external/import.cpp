// Importing a picked outside file into a vault: a copy to a destination that
// must not exist yet, never overwriting, leaving nothing half-copied.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "detail/fd.h"
#include "tarnwick/fs/external_files.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/vault/path_guard.h"

namespace tarnwick::fs {
namespace {

std::expected<void, FsError> copy_all(int from, int to) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(FsError::from_errno(errno));
    }
    if (got == 0)
      return {};
    if (auto written =
            detail::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        !written)
      return written;
  }
}

}  // namespace

std::expected<void, FsError> fs_import_external_file(const vault::VaultRegistry& registry,
                                                     const PickedFiles& picked,
                                                     std::string_view vault,
                                                     std::string_view source,
                                                     std::string_view destination) {
  auto from = picked.lookup(source);
  if (!from)
    return std::unexpected(std::move(from.error()));
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(std::move(root.error()));
  auto target = vault::resolve_in_vault(*root, destination);
  if (!target)
    return std::unexpected(std::move(target.error()));
  if (auto made = create_folders(target->parent_path()); !made)
    return made;

  detail::Fd input(::open(from->c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0)
    return std::unexpected(FsError::from_errno(errno));
  detail::Fd output(
      ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (output.get() < 0)
    return std::unexpected(FsError::from_errno(errno));

  auto copied = copy_all(input.get(), output.get());
  if (copied)
    copied = output.close();
  if (!copied)
    ::unlink(target->c_str());
  return copied;
}

}  // namespace tarnwick::fs
