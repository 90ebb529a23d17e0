// Vault paths resolved beneath a vault root held open by its descriptor, so
// that no step of a file command walks a path string that another process
// could change between a check and a use.
//
// A path is walked from the held root one folder at a time: with the kernel's
// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where it has it, otherwise
// (and whenever a symbolic link is met on the way) component by component
// with O_NOFOLLOW, each folder opened relative to the one before. A link on
// the way is read through the handle that was opened on the link itself and
// followed only while it stays inside the vault: a relative target is walked
// from the folder that holds the link ("..", handled by us, never climbs above
// the root), an absolute one only when it names a place below the root. The
// walk ends at a `Place`: the held folder that contains the entry, and the
// entry's name in it, on which the commands then work with the *at calls.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/fs/descriptor.h"
#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs {

// An entry named inside a held folder. The name is one component (never
// empty, ".", ".." or containing "/"); the entry need not exist.
class Place {
 public:
  Place(Descriptor folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}

  int folder() const { return folder_.get(); }
  const std::string& name() const { return name_; }
  const char* c_name() const { return name_.c_str(); }

 private:
  Descriptor folder_;
  std::string name_;
};

// Folders a command created on its way to a place. Unless `keep` is called,
// they are removed again (newest first, each only while it is empty) when the
// trail is dropped, so a write that fails leaves no folders behind.
class FolderTrail {
 public:
  FolderTrail() = default;
  FolderTrail(const FolderTrail&) = delete;
  FolderTrail& operator=(const FolderTrail&) = delete;
  ~FolderTrail();

  void created(int folder, std::string name);
  void keep() { made_.clear(); }

 private:
  struct Made {
    Descriptor folder;
    std::string name;
  };
  std::vector<Made> made_;
};

// Whether a symbolic link as the last component is followed (to the entry it
// names inside the vault) or is itself the place.
enum class Last { follow, as_is };

class VaultRoot {
 public:
  // Opens the root folder as registered (a link in the root's own path is
  // followed: the root is what the user chose). A root that cannot be opened
  // as a folder is "vaultUnavailable" with the root as text.
  static std::expected<VaultRoot, FsError> open(const std::filesystem::path& root);

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return descriptor_.get(); }

  // The place that `components` (below the root, as the path guard accepted
  // them) name. Missing folders on the way are created (0777 before the
  // umask) and noted in `trail` when one is given; without it a missing
  // folder is "notFound". A link that leads out of the vault is
  // "invalidPath" ("path resolves outside the vault root"); a path that names
  // the root itself is "invalidPath" too.
  std::expected<Place, FsError> place(const std::vector<std::string>& components, Last last,
                                      FolderTrail* trail = nullptr) const;

  // The folder that `components` name, opened for listing; no components
  // give the root itself.
  std::expected<Descriptor, FsError> open_folder(const std::vector<std::string>& components) const;

 private:
  VaultRoot(std::filesystem::path path, Descriptor descriptor)
      : path_(std::move(path)), descriptor_(std::move(descriptor)) {}

  std::filesystem::path path_;
  Descriptor descriptor_;
};

// The refusal of a place that a link would take out of the vault.
FsError outside_the_vault();

// How paths are walked. The kernel's walk is the default; tests run every
// case with the component walk as well, which is what kernels without
// openat2 get.
enum class Walker { kernel_first, components_only };
void use_walker(Walker walker);

}  // namespace tarnwick::fs
