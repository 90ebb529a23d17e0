// The ten vault-key and sealing commands. All are synchronous. A vault key is
// found only in `UnlockedVaults`; it leaves this module only wrapped, in the
// envelope handed to the front end. Vault ids are opaque here (never looked
// up in the vault registry). Passwords received are wiped after use.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tarnwick/sync/crypto/crypto.h"
#include "tarnwick/sync/keys/unlocked_vaults.h"

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::sync::keys {

// The reply of sync_unlock_vault: {"keyGeneration": n} of the opened envelope.
struct VaultUnlocked {
  static constexpr std::string_view json_name = "VaultUnlocked";
  std::uint32_t key_generation = 0;
  json::Json to_json() const;
};

namespace key_commands {

using crypto::SyncCryptoError;
using crypto::VaultKeyEnvelope;

// A new random key wrapped at generation 1 with the default settings; on
// success it is held, replacing (and wiping) any key the vault id had.
std::expected<VaultKeyEnvelope, SyncCryptoError> sync_create_vault_key(const std::string& vault_id,
                                                                       std::string password,
                                                                       UnlockedVaults& vaults);

// On success the key is held; on failure the map is unchanged.
std::expected<VaultUnlocked, SyncCryptoError> sync_unlock_vault(const std::string& vault_id,
                                                                const VaultKeyEnvelope& envelope,
                                                                std::string password,
                                                                UnlockedVaults& vaults);

// Re-wraps under the new password one generation on, opens the new envelope
// again with the new password, and holds the key: after success the vault is
// unlocked. The old envelope still opens with the old password.
std::expected<VaultKeyEnvelope, SyncCryptoError> sync_change_vault_password(
    const std::string& vault_id, const VaultKeyEnvelope& envelope, std::string current_password,
    std::string new_password, UnlockedVaults& vaults);

}  // namespace key_commands

void register_sync_key_commands(command::CommandTable& table);

}  // namespace tarnwick::sync::keys
