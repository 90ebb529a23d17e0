// SyncCryptoError: the error of the sync cryptography and of the vault-key
// commands. Crosses the wire as {"kind", "detail"}; authenticationFailed has
// no detail and its object only "kind".
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/json/json.h"

namespace tarnwick::sync::crypto {

class SyncCryptoError {
 public:
  enum class Kind {
    invalid_key,            // a key or key-derivation input is unusable, or the vault is locked
    unsupported_envelope,   // a version, algorithm, KDF name or key generation not accepted
    authentication_failed,  // wrong key or password, altered bytes, wrong context, too short
  };

  static constexpr std::string_view json_name = "SyncCryptoError";

  static SyncCryptoError invalid_key(std::string detail) {
    return {Kind::invalid_key, std::move(detail)};
  }
  static SyncCryptoError unsupported_envelope(std::string detail) {
    return {Kind::unsupported_envelope, std::move(detail)};
  }
  static SyncCryptoError authentication_failed() { return {Kind::authentication_failed, {}}; }

  Kind kind() const { return kind_; }
  // Empty for authenticationFailed.
  const std::string& detail() const { return detail_; }

  json::Json to_json() const;

  friend bool operator==(const SyncCryptoError&, const SyncCryptoError&) = default;

 private:
  SyncCryptoError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// "invalidKey", "unsupportedEnvelope", "authenticationFailed"
std::string_view kind_name(SyncCryptoError::Kind kind);

}  // namespace tarnwick::sync::crypto
