// UnlockedVaults: the vault keys unlocked in this process, by vault id. The
// id is the text exactly as a command received it (not trimmed, not
// lower-cased). A key that leaves the map, replaced or removed, is wiped;
// nothing here is ever written anywhere, so every vault is locked again when
// the process ends.
//
// One mutex, held for one map operation: a lookup together with the whole
// seal, open or token computation that uses the key, an insertion, a removal
// or a membership test. Key derivations run outside it. If an operation
// unwinds while holding it, every later use stops the program with
// "unlocked vaults mutex".
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "tarnwick/command/poison.h"
#include "tarnwick/sync/crypto/error.h"
#include "tarnwick/sync/crypto/secret_key.h"

namespace tarnwick::sync::keys {

class UnlockedVaults {
 public:
  static constexpr std::string_view state_name = "UnlockedVaults";

  // Sets the vault's key; the key it replaces, if any, is wiped.
  void insert(std::string vault_id, crypto::SecretKey key);
  // Whether a key was held; that key is wiped.
  bool remove(std::string_view vault_id);
  bool contains(std::string_view vault_id) const;

  // Runs `use(const SecretKey&)`, which answers std::expected<T,
  // SyncCryptoError>, with the vault's key under the lock; invalidKey
  // "vault {id} is locked" when the vault has no key.
  template <class Use>
  auto with_key(std::string_view vault_id, Use&& use) const
      -> std::invoke_result_t<Use&, const crypto::SecretKey&> {
    std::lock_guard lock(mutex_);
    command::PoisonOnUnwind guard(poisoned_, poison_text);
    const auto entry = keys_.find(vault_id);
    if (entry == keys_.end())
      return std::unexpected(locked(vault_id));
    return use(entry->second);
  }

 private:
  static constexpr std::string_view poison_text = "unlocked vaults mutex";

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  static crypto::SyncCryptoError locked(std::string_view vault_id);

  mutable std::mutex mutex_;
  mutable bool poisoned_ = false;
  std::unordered_map<std::string, crypto::SecretKey, Hash, std::equal_to<>> keys_;
};

}  // namespace tarnwick::sync::keys
