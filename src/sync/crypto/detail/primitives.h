// The cryptographic primitives over libsodium, private to this library:
// random bytes, ChaCha20-Poly1305 (IETF: 12-byte nonce, 16-byte tag after the
// ciphertext), SHA-256 and HMAC-SHA256. Keys are read in place; the cipher's
// and the MAC's states are wiped after each use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tarnwick/secure/wipe.h"
#include "tarnwick/sync/crypto/secret_key.h"

namespace tarnwick::sync::crypto::detail {

inline constexpr std::size_t nonce_size = 12;
inline constexpr std::size_t tag_size = 16;

void random_bytes(std::span<std::uint8_t> out);

// Seals `plaintext` under the nonce that the first nonce_size bytes of `out`
// already hold, writing ciphertext ‖ tag after it; `out` must hold
// nonce_size + plaintext.size() + tag_size bytes. False when the cipher
// refuses.
bool seal_combined(std::span<const std::uint8_t> plaintext, const SecretKey& key,
                   std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out);

// Opens nonce ‖ ciphertext ‖ tag (at least nonce_size + tag_size bytes) into
// `out`, which must hold combined.size() - nonce_size - tag_size bytes. False
// when the tag does not match; `out` is then wiped.
bool open_combined(std::span<const std::uint8_t> combined, const SecretKey& key,
                   std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out);

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

// Keys of any length, as HMAC allows.
std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key,
                                         std::span<const std::uint8_t> message);

}  // namespace tarnwick::sync::crypto::detail
