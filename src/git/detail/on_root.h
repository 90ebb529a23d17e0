// The frame every Git command function shares: the vault id becomes the
// vault root, or the registry's refusal becomes a GitError without kind.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "tarnwick/git/error.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::git::detail {

// Runs `operation(root, arguments...)` on the vault's root.
template <class Operation, class... Arguments>
auto on_root(const std::string& vault, const vault::VaultRegistry& registry, Operation operation,
             const Arguments&... arguments)
    -> decltype(operation(std::filesystem::path(), arguments...)) {
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(GitError::from_fs(root.error()));
  return operation(*root, arguments...);
}

}  // namespace tarnwick::git::detail
