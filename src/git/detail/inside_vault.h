// Writes into the working tree that never pass through a link: every folder
// on the way is opened from the vault root one component at a time without
// following links, and files are created beside their target without ever
// following one.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "detail/descriptor.h"
#include "tarnwick/git/error.h"

namespace tarnwick::git::detail {

// A folder of the working tree, held open by its descriptor.
class Folder {
 public:
  explicit Folder(int descriptor) : descriptor_(descriptor) {}

  int descriptor() const { return descriptor_.get(); }

 private:
  Descriptor descriptor_;
};

// The refusal of a path that a link would lead elsewhere: "Git cannot use the
// path ‘{}’ outside this vault.".
GitError outside_vault(std::string_view relative);

// The folder that holds `relative` (a vault-relative path, "/" separators),
// reached from `root` without following a link; with `create`, missing
// folders are made on the way. A component that is a link is refused with
// `outside_vault`; one that is not a folder is an input/output error.
std::expected<Folder, GitError> parent_folder(const std::filesystem::path& root,
                                              std::string_view relative, bool create);

// Refuses `relative` with `outside_vault` when one of its existing parent
// folders is a link; missing folders and other failures are left to the
// write that follows.
std::expected<void, GitError> refuse_linked_parent(const std::filesystem::path& root,
                                                   std::string_view relative);

// The last component of a vault-relative path.
std::string_view leaf_name(std::string_view relative);

// Replaces `name` in `folder` with a regular file holding `bytes`, with the
// permission bits `mode` less the umask: a temporary sibling is created
// exclusively and without following a link, written, flushed to disk and
// renamed over the name (a link there is replaced, never followed).
std::expected<void, GitError> replace_with_file(const Folder& folder, std::string_view name,
                                                std::string_view bytes, mode_t mode);

// The same with a symbolic link to `target`.
std::expected<void, GitError> replace_with_link(const Folder& folder, std::string_view name,
                                                std::string_view target);

}  // namespace tarnwick::git::detail
