// AccountIndex: the managed set of account names stored through this
// application, kept in "credential-accounts.json" in the data folder so the
// names can be listed without asking the credential store to list its items.
//
// File format: a JSON array of the names in ascending byte order, pretty
// printed ("[", one name per line indented by two spaces, separated by ",",
// "]" on its own line; an empty set is "[]"), no newline at the end.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/key_store/key_store_error.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::key_store {

inline constexpr std::string_view kAccountIndexFile = "credential-accounts.json";

// The file's bytes for a set of names.
std::string serialise_accounts(const std::set<std::string>& names);

// Rewrites the index file whole (crash-safe); "failed" with the system's text.
std::expected<void, KeyStoreError> persist(const std::filesystem::path& path,
                                           const std::set<std::string>& names);

class AccountIndex {
 public:
  static constexpr std::string_view state_name = "AccountIndex";

  // Creates the data folder when missing and reads the index file there. A
  // missing or unreadable file, or anything but a JSON array of strings, gives
  // an empty set. Fails only when the data folder cannot be found or created.
  static std::expected<std::shared_ptr<AccountIndex>, std::string> load(const platform::App& app);
  // The same for an explicit file.
  static std::shared_ptr<AccountIndex> at(std::filesystem::path file);

  const std::filesystem::path& path() const { return path_; }

  // Adds a name; writes the file only when the name is new. A write error is
  // returned and the name stays in the set.
  std::expected<void, KeyStoreError> insert(const std::string& account);
  // Removes a name; writes the file only when the name was there.
  std::expected<void, KeyStoreError> remove(const std::string& account);
  // The names in ascending byte order.
  std::vector<std::string> names() const;

 private:
  AccountIndex(std::filesystem::path path, std::set<std::string> names, bool set_aside)
      : path_(std::move(path)), names_(std::move(names)), set_aside_pending_(set_aside) {}

  std::expected<void, KeyStoreError> write_locked();

  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::set<std::string> names_;
  // A file that existed but could not be read is moved aside before the first
  // rewrite, so that what it held is kept.
  bool set_aside_pending_;
};

// The command functions.
std::expected<void, KeyStoreError> key_store_set(const std::string& account,
                                                 const std::string& secret, AccountIndex& index);
std::expected<void, KeyStoreError> key_store_delete(const std::string& account,
                                                    AccountIndex& index);
std::vector<std::string> key_store_list_accounts(const AccountIndex& index);

}  // namespace tarnwick::key_store
