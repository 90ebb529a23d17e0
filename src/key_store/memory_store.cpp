// The in-memory credential store.
#include "tarnwick/key_store/memory_store.h"

namespace tarnwick::key_store {
namespace {
// Keeps passwords in a map keyed by the pair of service and account, so one account name under two
// services gives two items. The three store calls follow one order under the mutex: count, check
// for a set failure, then touch the map. The other methods take the same mutex, which is not
// recursive, so none may call another while holding it.
std::pair<std::string, std::string> key_of(std::string_view service, std::string_view account) {
  return {std::string(service), std::string(account)};
}
}  // namespace

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::read_password(
    std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  ++calls_.reads;
  if (failure_)
    return std::unexpected(*failure_);
  auto it = items_.find(key_of(service, account));
  // A missing item is a success holding nothing, which secret() caches; an error it would not.
  if (it == items_.end())
    return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::expected<void, std::string> MemoryCredentialStore::write_password(std::string_view service,
                                                                       std::string_view account,
                                                                       std::string_view password) {
  std::lock_guard lock(mutex_);
  ++calls_.writes;
  // Returning before the map is touched keeps the earlier password.
  if (failure_)
    return std::unexpected(*failure_);
  items_[key_of(service, account)] = std::string(password);
  return {};
}

std::expected<bool, std::string> MemoryCredentialStore::delete_password(std::string_view service,
                                                                        std::string_view account) {
  std::lock_guard lock(mutex_);
  ++calls_.deletes;
  if (failure_)
    return std::unexpected(*failure_);
  // Erasing by key gives 0 or 1; false means there was no item, and key_store_delete still goes on
  // to the index.
  return items_.erase(key_of(service, account)) > 0;
}

MemoryCredentialStore::Calls MemoryCredentialStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void MemoryCredentialStore::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view service,
                                                       std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key_of(service, account));
  // failure_ is not consulted, so tests can look inside while calls fail.
  if (it == items_.end())
    return std::nullopt;
  return it->second;
}

}  // namespace tarnwick::key_store
