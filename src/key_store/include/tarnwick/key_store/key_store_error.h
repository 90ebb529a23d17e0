// KeyStoreError: the error of the secret store's operations and commands. Two
// kinds, each with one text detail.
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/json/json.h"

namespace tarnwick::key_store {

class KeyStoreError {
 public:
  // unavailable: no credential store is installed, or it cannot make an entry
  // for the account; failed: the store refused an operation, the account name
  // is blank, or the index file cannot be written.
  enum class Kind { unavailable, failed };

  static constexpr std::string_view json_name = "KeyStoreError";

  KeyStoreError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  static KeyStoreError unavailable(std::string detail) {
    return {Kind::unavailable, std::move(detail)};
  }
  static KeyStoreError failed(std::string detail) { return {Kind::failed, std::move(detail)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  // "secret store unavailable: {}" or "secret store failed: {}"
  std::string display() const;
  // {"kind": "unavailable" | "failed", "detail": …}
  json::Json to_json() const;

  friend bool operator==(const KeyStoreError&, const KeyStoreError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace tarnwick::key_store
