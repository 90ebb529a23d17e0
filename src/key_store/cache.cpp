// The process-wide cache in front of the credential store, and the lookup that
// goes through it. Per account: unknown (no entry), known to have no secret,
// or the secret. It is never written anywhere. The lock is held for one step
// at a time, never across a call to the store.
#include <map>
#include <mutex>

#include "tarnwick/key_store/key_store.h"

namespace tarnwick::key_store {
namespace {

struct Cache {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> entries;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

}  // namespace

std::optional<CachedState> cached(std::string_view account) {
  std::lock_guard lock(cache().mutex);
  auto it = cache().entries.find(account);
  if (it == cache().entries.end())
    return std::nullopt;
  return CachedState{it->second};
}

void remember_secret(std::string_view account, std::optional<std::string> secret) {
  std::lock_guard lock(cache().mutex);
  cache().entries.insert_or_assign(std::string(account), std::move(secret));
}

void forget_secret(std::string_view account) {
  std::lock_guard lock(cache().mutex);
  auto it = cache().entries.find(account);
  if (it != cache().entries.end())
    cache().entries.erase(it);
}

std::expected<std::optional<std::string>, KeyStoreError> secret(std::string_view account) {
  if (auto known = cached(account))
    return std::move(known->secret);
  auto found = entry(account);
  if (!found)
    return std::unexpected(std::move(found.error()));
  auto answer = found->store->read_password(kService, found->account);
  if (!answer)
    return std::unexpected(KeyStoreError::failed(std::move(answer.error())));
  remember_secret(account, *answer);
  return std::move(*answer);
}

}  // namespace tarnwick::key_store
