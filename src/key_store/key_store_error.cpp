// KeyStoreError's text for people.
#include "tarnwick/key_store/key_store_error.h"

namespace tarnwick::key_store {

std::string KeyStoreError::display() const {
  return (kind() == Kind::unavailable ? "secret store unavailable: " : "secret store failed: ") +
         detail();
}

}  // namespace tarnwick::key_store
