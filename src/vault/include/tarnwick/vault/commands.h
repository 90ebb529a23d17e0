// The vault commands: "vault_create" and "vault_request_access" (through the
// folder dialog) and "vault_resolve".
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::vault {

// Asks for a parent folder, creates the folder `name` in it and registers it;
// nullopt when the dialog was cancelled.
std::expected<std::optional<VaultHandle>, fs::FsError> vault_create(platform::App& app,
                                                                    VaultRegistry& registry,
                                                                    const std::string& name);
// Asks for a folder and registers it; nullopt when the dialog was cancelled.
std::expected<std::optional<VaultHandle>, fs::FsError> vault_request_access(
    platform::App& app, VaultRegistry& registry);
// The handle of a vault whose folder exists, or nullopt.
std::optional<VaultHandle> vault_resolve(const VaultRegistry& registry, const std::string& id);

void register_vault_commands(command::CommandTable& table);

}  // namespace tarnwick::vault
