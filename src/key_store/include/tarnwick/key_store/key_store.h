// The secret store: secrets kept in the system's credential store under the
// service "Tarnwick", one item per account name, with a process-wide cache in
// front of it so that each account's secret (or the fact that it has none) is
// read from the store at most once until the account is set or deleted.
#pragma once

#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/key_store/key_store_error.h"
#include "tarnwick/platform/credential_store.h"

namespace tarnwick::key_store {

// The service under which every item is kept.
inline constexpr std::string_view kService = "Tarnwick";

// Makes the system's credential store the process's store. On failure nothing
// is installed and every later entry fails "unavailable".
std::expected<void, KeyStoreError> install();

// Start-up's call: installs the system's store; a failure is written to `err`
// as one line "Tarnwick: {display text}" and start-up goes on.
void install_at_startup(std::FILE* err);

// Makes `store` the process's store (a store held in memory, in tests); null
// uninstalls it.
void use_store(std::shared_ptr<platform::CredentialStore> store);

// The store's item for one account: the account name exactly as given.
struct Entry {
  std::shared_ptr<platform::CredentialStore> store;
  std::string account;
};

// "failed" with "an account name is required" for a name that is empty after
// trimming white space, and with "an account name cannot hold a NUL
// character"; "unavailable" when no store is installed.
std::expected<Entry, KeyStoreError> entry(std::string_view account);

// The account's secret, nothing when the store has no item, or the error.
// Answers from the cache when the account's state is known there; otherwise
// reads the store and caches the answer (errors are never cached). Any thread.
std::expected<std::optional<std::string>, KeyStoreError> secret(std::string_view account);

// What the cache knows of an account, without reading the store.
struct CachedState {
  std::optional<std::string> secret;  // nullopt: cached as having no secret
};
std::optional<CachedState> cached(std::string_view account);

// Sets the account's cache entry, replacing any earlier one.
void remember_secret(std::string_view account, std::optional<std::string> secret);

// Removes the account's cache entry: its state becomes unknown again.
void forget_secret(std::string_view account);

}  // namespace tarnwick::key_store
