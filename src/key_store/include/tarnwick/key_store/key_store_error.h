// KeyStoreError: the error of the secret store's operations and commands. Two
// kinds, each with one text detail.
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/errors/kind_error.h"

namespace tarnwick::key_store {

struct KeyStoreErrorKinds {
  // unavailable: no credential store is installed, or it cannot make an entry
  // for the account; failed: the store refused an operation, the account name
  // is blank, or the index file cannot be written.
  enum class Kind { unavailable, failed };
  static constexpr std::string_view json_name = "KeyStoreError";
  static constexpr std::string_view kind_names[] = {"unavailable", "failed"};
};

class KeyStoreError : public errors::KindError<KeyStoreErrorKinds> {
 public:
  using KindError::KindError;

  static KeyStoreError unavailable(std::string detail) {
    return {Kind::unavailable, std::move(detail)};
  }
  static KeyStoreError failed(std::string detail) { return {Kind::failed, std::move(detail)}; }

  // "secret store unavailable: {}" or "secret store failed: {}"
  std::string display() const;
};

}  // namespace tarnwick::key_store
