// SyncCryptoError: the error of the sync cryptography and of the vault-key
// commands. Crosses the wire as {"kind", "detail"}; authenticationFailed has
// no detail and its object only "kind".
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/errors/kind_error.h"

namespace tarnwick::sync::crypto {

struct SyncCryptoErrorKinds {
  enum class Kind {
    invalid_key,            // a key or key-derivation input is unusable, or the vault is locked
    unsupported_envelope,   // a version, algorithm, KDF name or key generation not accepted
    authentication_failed,  // wrong key or password, altered bytes, wrong context, too short
  };
  static constexpr std::string_view json_name = "SyncCryptoError";
  static constexpr std::string_view kind_names[] = {"invalidKey", "unsupportedEnvelope",
                                                    "authenticationFailed"};
  static constexpr bool has_detail(Kind kind) { return kind != Kind::authentication_failed; }
};

class SyncCryptoError : public errors::KindError<SyncCryptoErrorKinds> {
 public:
  static SyncCryptoError invalid_key(std::string detail) {
    return {Kind::invalid_key, std::move(detail)};
  }
  static SyncCryptoError unsupported_envelope(std::string detail) {
    return {Kind::unsupported_envelope, std::move(detail)};
  }
  static SyncCryptoError authentication_failed() { return {Kind::authentication_failed, {}}; }

  // detail() is empty for authenticationFailed.

 private:
  SyncCryptoError(Kind kind, std::string detail) : KindError(kind, std::move(detail)) {}
};

}  // namespace tarnwick::sync::crypto
