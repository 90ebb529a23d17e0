// The map of unlocked vault keys.
#include "tarnwick/sync/keys/unlocked_vaults.h"

namespace tarnwick::sync::keys {

// Keeps the unlocked keys in a map where each operation takes the mutex first and then the poison
// guard, so the guard is destroyed while the lock is still held. Lookups take a string_view
// without building a string.
crypto::SyncCryptoError UnlockedVaults::locked(std::string_view vault_id) {
  return crypto::SyncCryptoError::invalid_key("vault " + std::string(vault_id) + " is locked");
}

void UnlockedVaults::insert(std::string vault_id, crypto::SecretKey key) {
  std::lock_guard lock(mutex_);
  command::PoisonOnUnwind guard(poisoned_, poison_text);
  // When the id already exists, try_emplace leaves its arguments unmoved, so key is still whole
  // for the assignment below.
  auto [entry, inserted] = keys_.try_emplace(std::move(vault_id), std::move(key));
  if (!inserted)
    entry->second = std::move(key);  // wipes the key it replaces
}

bool UnlockedVaults::remove(std::string_view vault_id) {
  std::lock_guard lock(mutex_);
  command::PoisonOnUnwind guard(poisoned_, poison_text);
  const auto entry = keys_.find(vault_id);
  if (entry == keys_.end())
    return false;
  keys_.erase(entry);  // the key's destructor wipes it
  return true;
}

bool UnlockedVaults::contains(std::string_view vault_id) const {
  std::lock_guard lock(mutex_);
  command::PoisonOnUnwind guard(poisoned_, poison_text);
  return keys_.find(vault_id) != keys_.end();
}

}  // namespace tarnwick::sync::keys
