// A credential store held in memory, for tests and tools that must not touch
// the user's keyring. It counts the calls made to it and can be told to fail.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tarnwick/platform/credential_store.h"

namespace tarnwick::key_store {

class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read_password(
      std::string_view service, std::string_view account) override;
  std::expected<void, std::string> write_password(std::string_view service,
                                                  std::string_view account,
                                                  std::string_view password) override;
  std::expected<bool, std::string> delete_password(std::string_view service,
                                                   std::string_view account) override;

  struct Calls {
    int reads = 0, writes = 0, deletes = 0;
  };
  Calls calls() const;

  // While set, every call fails with this text (and is still counted).
  void fail_with(std::optional<std::string> text);

  // The stored password of (service, account), read without counting.
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  Calls calls_;
  std::optional<std::string> failure_;
};

}  // namespace tarnwick::key_store
