// A store of generic-password items, each named by a service and an account:
// read, write and delete, with a missing item told apart from a failure. The
// secret store of the key-store area runs on one of these; the system keeps
// the items, tests use one held in memory.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The item's password; nullopt when there is no such item. A failure is the
  // store's own error text.
  virtual std::expected<std::optional<std::string>, std::string> read_password(
      std::string_view service, std::string_view account) = 0;

  // Creates the item or replaces its password.
  virtual std::expected<void, std::string> write_password(std::string_view service,
                                                          std::string_view account,
                                                          std::string_view password) = 0;

  // False when there was no such item.
  virtual std::expected<bool, std::string> delete_password(std::string_view service,
                                                           std::string_view account) = 0;
};

}  // namespace tarnwick::platform
