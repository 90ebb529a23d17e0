// KeyStoreError's texts and JSON form.
#include "tarnwick/key_store/key_store_error.h"

namespace tarnwick::key_store {

std::string KeyStoreError::display() const {
  return (kind_ == Kind::unavailable ? "secret store unavailable: " : "secret store failed: ") +
         detail_;
}

json::Json KeyStoreError::to_json() const {
  json::Json out = json::Json::object();
  out["kind"] = kind_ == Kind::unavailable ? "unavailable" : "failed";
  out["detail"] = detail_;
  return out;
}

}  // namespace tarnwick::key_store
