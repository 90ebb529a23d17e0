// SyncCryptoError's wire form.
#include "tarnwick/sync/crypto/error.h"

namespace tarnwick::sync::crypto {

// Gives SyncCryptoError its JSON object, with "kind" taken from kind_name and "detail" added where
// the kind has one.
std::string_view kind_name(SyncCryptoError::Kind kind) {
  switch (kind) {
    case SyncCryptoError::Kind::invalid_key:
      return "invalidKey";
    case SyncCryptoError::Kind::unsupported_envelope:
      return "unsupportedEnvelope";
    case SyncCryptoError::Kind::authentication_failed:
      // Leaves the switch for the final return, so the function has a value for every input.
      break;
  }
  return "authenticationFailed";
}

json::Json SyncCryptoError::to_json() const {
  json::Json object = json::Json::object();
  object["kind"] = kind_name(kind_);
  if (kind_ != Kind::authentication_failed)
    object["detail"] = detail_;
  return object;
}

}  // namespace tarnwick::sync::crypto
