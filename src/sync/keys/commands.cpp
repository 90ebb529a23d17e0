// The vault-key and sealing commands and their binding into the command
// table.
#include "tarnwick/sync/keys/commands.h"

#include <vector>

#include "tarnwick/command/table.h"
#include "tarnwick/secure/wipe.h"

namespace tarnwick::sync::keys {

using crypto::CipherContext;
using crypto::KdfParams;
using crypto::SealedBox;
using crypto::SecretKey;
using crypto::SyncCryptoError;
using crypto::VaultKeyEnvelope;

// Implements the vault-key commands and binds them to the names and arguments the front end uses.
// Creating, unlocking and changing a password each produce a key and put it into the shared
// UnlockedVaults only after every step that can report an error has succeeded. Sealing, opening
// and path tokens then borrow that key through with_key, so they need one of those commands to
// have run for the vault first. Locking removes the key again. The hash and the KDF baseline use
// no key and no shared state.
json::Json VaultUnlocked::to_json() const {
  json::Json object = json::Json::object();
  object["keyGeneration"] = key_generation;
  return object;
}

namespace key_commands {

// The password is taken by value so that the wipe acts on this command's own copy; WipeOnExit
// covers the error return as well as success.
std::expected<VaultKeyEnvelope, SyncCryptoError> sync_create_vault_key(const std::string& vault_id,
                                                                       std::string password,
                                                                       UnlockedVaults& vaults) {
  secure::WipeOnExit wipe_password(password);
  SecretKey key = SecretKey::random();
  // Wrapping comes before the insertion: if it fails, a key already held for this vault id stays
  // in place and no key is held without an envelope that can restore it.
  auto envelope = crypto::wrap_vault_key(key, password, vault_id, 1, crypto::default_kdf_params);
  if (!envelope)
    return envelope;  // the new key is wiped as it goes
  vaults.insert(vault_id, std::move(key));
  return envelope;
}

std::expected<VaultUnlocked, SyncCryptoError> sync_unlock_vault(const std::string& vault_id,
                                                                const VaultKeyEnvelope& envelope,
                                                                std::string password,
                                                                UnlockedVaults& vaults) {
  secure::WipeOnExit wipe_password(password);
  // The vault id takes part in opening along with the password, so it must be the id the envelope
  // was wrapped for.
  auto key = crypto::open_vault_key_envelope(envelope, password, vault_id);
  if (!key)
    return std::unexpected(std::move(key.error()));
  vaults.insert(vault_id, std::move(*key));
  // Reports the generation of the envelope that was just opened; the map itself stores only the
  // key.
  return VaultUnlocked{envelope.key_generation};
}

std::expected<VaultKeyEnvelope, SyncCryptoError> sync_change_vault_password(
    const std::string& vault_id, const VaultKeyEnvelope& envelope, std::string current_password,
    std::string new_password, UnlockedVaults& vaults) {
  // Both passwords get their own guard, declared before the first return, so each is wiped
  // whichever step fails.
  secure::WipeOnExit wipe_current(current_password);
  secure::WipeOnExit wipe_new(new_password);
  auto rewrapped = crypto::rewrap_vault_key(envelope, current_password, new_password, vault_id,
                                            crypto::default_kdf_params);
  if (!rewrapped)
    return rewrapped;
  // The rewrap returns only an envelope, so the key to hold comes from opening it. This also
  // proves that the new password works before the envelope is handed back; on failure the caller
  // gets the error and the map keeps what it had.
  auto key = crypto::open_vault_key_envelope(*rewrapped, new_password, vault_id);
  if (!key)
    return std::unexpected(std::move(key.error()));
  vaults.insert(vault_id, std::move(*key));
  return rewrapped;
}

}  // namespace key_commands

namespace {

// False means no key was held, so locking a vault twice gives true and then false.
bool sync_lock_vault(const std::string& vault_id, UnlockedVaults& vaults) {
  return vaults.remove(vault_id);
}

// The answer holds only for the moment of the lookup: another command may lock or unlock the vault
// straight after, so sealing and opening rely on with_key's own check instead.
bool sync_vault_is_unlocked(const std::string& vault_id, UnlockedVaults& vaults) {
  return vaults.contains(vault_id);
}

KdfParams sync_kdf_baseline() {
  return crypto::default_kdf_params;
}

std::expected<SealedBox, SyncCryptoError> sync_seal(const std::string& vault_id,
                                                    const std::vector<std::uint8_t>& plaintext,
                                                    const CipherContext& context,
                                                    UnlockedVaults& vaults) {
  // The lambda may capture by reference because with_key runs it before returning. It must not
  // call back into vaults, whose mutex is not recursive. A failed seal comes back as a value, not
  // an exception, so it does not poison the map.
  return vaults.with_key(
      vault_id, [&](const SecretKey& key) { return crypto::seal(plaintext, key, context); });
}

std::expected<std::vector<std::uint8_t>, SyncCryptoError> sync_open(const std::string& vault_id,
                                                                    const SealedBox& sealed,
                                                                    const CipherContext& context,
                                                                    UnlockedVaults& vaults) {
  return vaults.with_key(vault_id,
                         [&](const SecretKey& key) { return crypto::open(sealed, key, context); });
}

// The fixed-size digest is copied into a vector, the byte type the other commands use as well.
std::vector<std::uint8_t> sync_hash(const std::vector<std::uint8_t>& data) {
  const crypto::Digest digest = crypto::ciphertext_hash(data);
  return {digest.begin(), digest.end()};
}

std::expected<std::vector<std::uint8_t>, SyncCryptoError> sync_path_token(
    const std::string& vault_id, const std::string& relative_path, UnlockedVaults& vaults) {
  // The return type is spelled out because the two returns have different types, an unexpected and
  // a vector, from which no common type could be deduced.
  return vaults.with_key(
      vault_id,
      [&](const SecretKey& key) -> std::expected<std::vector<std::uint8_t>, SyncCryptoError> {
        auto token = crypto::path_token(relative_path, vault_id, key);
        if (!token)
          return std::unexpected(std::move(token.error()));
        return std::vector<std::uint8_t>(token->begin(), token->end());
      });
}

}  // namespace

// The descriptors after each function follow its parameter order, and their strings are the
// argument names callers send. Renaming a command or an argument here therefore breaks its
// callers.
void register_sync_key_commands(command::CommandTable& table) {
  using command::Arg;
  using command::State;
  using Bytes = std::vector<std::uint8_t>;

  table.add_sync("sync_create_vault_key", &key_commands::sync_create_vault_key,
                 Arg<std::string>{"vaultId"}, Arg<std::string>{"password"},
                 State<UnlockedVaults>{"vaults"});
  table.add_sync("sync_unlock_vault", &key_commands::sync_unlock_vault, Arg<std::string>{"vaultId"},
                 Arg<VaultKeyEnvelope>{"envelope"}, Arg<std::string>{"password"},
                 State<UnlockedVaults>{"vaults"});
  table.add_sync("sync_lock_vault", &sync_lock_vault, Arg<std::string>{"vaultId"},
                 State<UnlockedVaults>{"vaults"});
  table.add_sync("sync_vault_is_unlocked", &sync_vault_is_unlocked, Arg<std::string>{"vaultId"},
                 State<UnlockedVaults>{"vaults"});
  // Both passwords are plain strings, so swapping these two descriptors would still compile but
  // would try to open the envelope with the new password.
  table.add_sync("sync_change_vault_password", &key_commands::sync_change_vault_password,
                 Arg<std::string>{"vaultId"}, Arg<VaultKeyEnvelope>{"envelope"},
                 Arg<std::string>{"currentPassword"}, Arg<std::string>{"newPassword"},
                 State<UnlockedVaults>{"vaults"});
  table.add_sync("sync_kdf_baseline", &sync_kdf_baseline);
  table.add_sync("sync_seal", &sync_seal, Arg<std::string>{"vaultId"}, Arg<Bytes>{"plaintext"},
                 Arg<CipherContext>{"context"}, State<UnlockedVaults>{"vaults"});
  table.add_sync("sync_open", &sync_open, Arg<std::string>{"vaultId"}, Arg<SealedBox>{"sealed"},
                 Arg<CipherContext>{"context"}, State<UnlockedVaults>{"vaults"});
  table.add_sync("sync_hash", &sync_hash, Arg<Bytes>{"data"});
  // The vault id and path are both strings too; their order must match sync_path_token.
  table.add_sync("sync_path_token", &sync_path_token, Arg<std::string>{"vaultId"},
                 Arg<std::string>{"relativePath"}, State<UnlockedVaults>{"vaults"});
}

}  // namespace tarnwick::sync::keys
