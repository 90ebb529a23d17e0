// The key-store commands' functions: set and delete go to the credential store
// first, then the cache, then the index; no lock is held across a store call
// and the cache and index locks are never held together.
#include "tarnwick/key_store/account_index.h"
#include "tarnwick/key_store/key_store.h"

namespace tarnwick::key_store {

std::expected<void, KeyStoreError> key_store_set(const std::string& account,
                                                 const std::string& secret, AccountIndex& index) {
  auto found = entry(account);
  if (!found)
    return std::unexpected(std::move(found.error()));
  // Stored as C text, a NUL would cut the secret short while the cache held
  // all of it.
  if (secret.find('\0') != std::string::npos)
    return std::unexpected(KeyStoreError::failed("a secret cannot hold a NUL character"));
  auto written = found->store->write_password(kService, found->account, secret);
  if (!written)
    return std::unexpected(KeyStoreError::failed(std::move(written.error())));
  remember_secret(account, secret);
  return index.insert(account);
}

std::expected<void, KeyStoreError> key_store_delete(const std::string& account,
                                                    AccountIndex& index) {
  forget_secret(account);
  auto found = entry(account);
  if (!found)
    return std::unexpected(std::move(found.error()));
  auto removed = found->store->delete_password(kService, found->account);
  if (!removed)
    return std::unexpected(KeyStoreError::failed(std::move(removed.error())));
  return index.remove(account);
}

std::vector<std::string> key_store_list_accounts(const AccountIndex& index) {
  return index.names();
}

}  // namespace tarnwick::key_store
