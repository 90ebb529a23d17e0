// The cryptography of the encrypted sync. Each vault has one 32-byte vault
// key. Items are sealed under it with ChaCha20-Poly1305, bound to their vault,
// item, revision, kind and key generation; vault paths become path tokens
// (HMAC-SHA256 under the key); the key itself is stored only wrapped in a
// `VaultKeyEnvelope`, under a key that Argon2id derives from a password.
//
// Stateless: every operation takes its keys and records as arguments, and
// any thread may call any of them at any time. Each blocks for its whole
// duration, a key derivation included. No key material outlives a call
// except in the `SecretKey` it answers.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "tarnwick/sync/crypto/error.h"
#include "tarnwick/sync/crypto/records.h"
#include "tarnwick/sync/crypto/secret_key.h"

namespace tarnwick::sync::crypto {

using Digest = std::array<std::uint8_t, 32>;

// Upper bounds of the key-derivation settings, so an envelope from elsewhere
// cannot make a derivation reserve unbounded memory or run without end.
inline constexpr std::uint32_t max_memory_kib = 1'048'576;  // 1 GiB
inline constexpr std::uint32_t max_iterations = 16;
inline constexpr std::uint32_t max_parallelism = 16;

// A fresh random nonce per seal: {1, "chaChaPoly", context's generation,
// nonce ‖ ciphertext ‖ tag}.
std::expected<SealedBox, SyncCryptoError> seal(std::span<const std::uint8_t> plaintext,
                                               const SecretKey& key, const CipherContext& context);

// Checks the version, the algorithm, the generation against the context and
// the length before it decrypts; any mismatch of key, bytes or context is
// authenticationFailed.
std::expected<std::vector<std::uint8_t>, SyncCryptoError> open(const SealedBox& box,
                                                               const SecretKey& key,
                                                               const CipherContext& context);

// SHA-256.
Digest ciphertext_hash(std::span<const std::uint8_t> bytes);

// HMAC-SHA256 under the vault key of the path label, the vault id lower-cased,
// "|" and the path in NFC (otherwise unchanged). Fails only for texts beyond
// 64 MiB.
std::expected<Digest, SyncCryptoError> path_token(std::string_view relative_path,
                                                  std::string_view vault_id, const SecretKey& key);

// Argon2id (version 0x13, 32 bytes, no secret, no associated data) of the
// password in NFC. Every setting, the salt and the password are checked
// before any memory is reserved.
std::expected<SecretKey, SyncCryptoError> derive_wrapping_key(std::string_view password,
                                                              std::span<const std::uint8_t> salt,
                                                              const KdfParams& params);

// A new 16-byte salt and nonce; the key sealed under the derived key, bound
// to the vault id and generation.
std::expected<VaultKeyEnvelope, SyncCryptoError> wrap_vault_key(const SecretKey& vault_key,
                                                                std::string_view password,
                                                                std::string_view vault_id,
                                                                std::uint32_t key_generation,
                                                                const KdfParams& params);

// The cheap checks (version, KDF name, length) come before the derivation.
std::expected<SecretKey, SyncCryptoError> open_vault_key_envelope(const VaultKeyEnvelope& envelope,
                                                                  std::string_view password,
                                                                  std::string_view vault_id);

// The same vault key under the new password, one generation on (after
// 4294967295 comes 0). Envelopes made before still open with their password.
std::expected<VaultKeyEnvelope, SyncCryptoError> rewrap_vault_key(const VaultKeyEnvelope& envelope,
                                                                  std::string_view current_password,
                                                                  std::string_view new_password,
                                                                  std::string_view vault_id,
                                                                  const KdfParams& params);

}  // namespace tarnwick::sync::crypto
