// The common start of the vault file commands: a vault id and a
// vault-relative path become the held vault root and the path's components
// below it, checked by the path guard first (whose refusals are the ones the
// front end sees), then walked beneath the held root by the commands.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/fs/beneath.h"
#include "tarnwick/fs/fs_error.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::vault {

struct Located {
  fs::VaultRoot root;
  // The root followed by the accepted components, as the path guard returns
  // it: the key of RecentWrites and the path shown to the desktop.
  std::filesystem::path target;
  // The components below the root; none for the root itself.
  std::vector<std::string> components;

  // The components joined with "/", invalid UTF-8 replaced.
  std::string relative() const;
  // The place of the target beneath the held root.
  std::expected<fs::Place, fs::FsError> place(fs::Last last,
                                              fs::FolderTrail* trail = nullptr) const {
    return root.place(components, last, trail);
  }
};

// The path guard's answer for `relative` inside `root`: the joined target
// and its components below the root.
struct Resolved {
  std::filesystem::path target;
  std::vector<std::string> components;
};
std::expected<Resolved, fs::FsError> resolve_components(const std::filesystem::path& root,
                                                        std::string_view relative);

// `relative` resolved inside `root` by the path guard, and the root held
// open. An absent `relative` names the root itself, which the guard would
// refuse if it were named.
std::expected<Located, fs::FsError> locate_in(const std::filesystem::path& root,
                                              const std::optional<std::string_view>& relative);

// The same for the root of the vault `id` (`VaultRegistry::root`).
std::expected<Located, fs::FsError> locate(const VaultRegistry& registry, std::string_view id,
                                           const std::optional<std::string_view>& relative);

}  // namespace tarnwick::vault
