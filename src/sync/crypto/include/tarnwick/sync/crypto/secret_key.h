// SecretKey: a 32-byte symmetric key (a vault key or a wrapping key). It can
// be moved but not copied, and its bytes are overwritten with zeros when it
// is released and when it is moved from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "tarnwick/sync/crypto/error.h"

namespace tarnwick::sync::crypto {

class SecretKey {
 public:
  static constexpr std::size_t size = 32;

  // invalidKey "expected 32 bytes" for any other length.
  static std::expected<SecretKey, SyncCryptoError> from_bytes(std::span<const std::uint8_t> bytes);
  // A new key from the operating system's random source.
  static SecretKey random();
  // A key whose bytes `fill` writes in place, so they are never copied.
  template <class Fill>
  static SecretKey filled(Fill&& fill) {
    SecretKey key;
    fill(std::span<std::uint8_t, size>(key.bytes_));
    return key;
  }

  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey();

  std::span<const std::uint8_t, size> bytes() const { return bytes_; }

 private:
  SecretKey() = default;

  std::array<std::uint8_t, size> bytes_{};
};

}  // namespace tarnwick::sync::crypto
