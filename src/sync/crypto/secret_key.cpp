// SecretKey's construction and wiping.
#include "tarnwick/sync/crypto/secret_key.h"

#include <algorithm>

#include "detail/primitives.h"
#include "tarnwick/secure/wipe.h"

namespace tarnwick::sync::crypto {

// Builds, moves and wipes secret keys so that each key's bytes stay in as few places as possible.
// from_bytes checks the length before copying, since the destination span has a fixed size.
std::expected<SecretKey, SyncCryptoError> SecretKey::from_bytes(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() != size)
    return std::unexpected(
        SyncCryptoError::invalid_key("expected " + std::to_string(size) + " bytes"));
  return filled([&](std::span<std::uint8_t, size> out) { std::ranges::copy(bytes, out.begin()); });
}

SecretKey SecretKey::random() {
  return filled([](std::span<std::uint8_t, size> out) { detail::random_bytes(out); });
}

// The bytes are copied, so the source must be wiped or two copies would remain.
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) {
  secure::wipe(other.bytes_.data(), size);
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this test, a self-move would wipe the key and then copy the wiped bytes.
  if (this != &other) {
    secure::wipe(bytes_.data(), size);
    bytes_ = other.bytes_;
    secure::wipe(other.bytes_.data(), size);
  }
  return *this;
}

SecretKey::~SecretKey() {
  secure::wipe(bytes_.data(), size);
}

}  // namespace tarnwick::sync::crypto
