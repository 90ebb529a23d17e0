// Sealing and opening items, hashing, and path tokens.
#include "detail/messages.h"
#include "detail/primitives.h"
#include "tarnwick/sync/crypto/crypto.h"

namespace tarnwick::sync::crypto {
namespace {

// Encrypts and decrypts sync items, and computes hashes and path tokens. Sealing and opening each
// rebuild the associated data from the caller's CipherContext; the box stores only the key
// generation from it, so the caller must supply matching values to open a box. Path tokens use no
// nonce, so the same key, vault id and path give the same token each time.
constexpr std::uint16_t box_version = 1;
constexpr std::string_view box_algorithm = "chaChaPoly";

}  // namespace

std::expected<SealedBox, SyncCryptoError> seal(std::span<const std::uint8_t> plaintext,
                                               const SecretKey& key, const CipherContext& context) {
  // Comes first, so a context with "|" in a field or an overlong field fails before a nonce is
  // drawn.
  auto associated_data = context.associated_data();
  if (!associated_data)
    return std::unexpected(std::move(associated_data.error()));
  SealedBox box{box_version, std::string(box_algorithm), context.key_generation, {}};
  // A 100-byte plaintext takes 12 + 100 + 16 = 128 bytes; an empty one still takes 28.
  box.sealed_combined.resize(detail::nonce_size + plaintext.size() + detail::tag_size);
  // The nonce must be in place before seal_combined, which reads it from there. Repeating one
  // under the same key would break ChaCha20-Poly1305.
  detail::random_bytes(std::span(box.sealed_combined).first(detail::nonce_size));
  if (!detail::seal_combined(plaintext, key, *associated_data, box.sealed_combined))
    return std::unexpected(SyncCryptoError::authentication_failed());
  return box;
}

std::expected<std::vector<std::uint8_t>, SyncCryptoError> open(const SealedBox& box,
                                                               const SecretKey& key,
                                                               const CipherContext& context) {
  if (box.envelope_version != box_version) {
    return std::unexpected(SyncCryptoError::unsupported_envelope(
        "envelope version " + std::to_string(box.envelope_version)));
  }
  if (box.algorithm != box_algorithm)
    return std::unexpected(SyncCryptoError::unsupported_envelope("algorithm " + box.algorithm));
  // The generation is also part of the associated data; comparing it here gives a mismatch its own
  // error instead of authenticationFailed.
  if (box.key_generation != context.key_generation) {
    return std::unexpected(
        SyncCryptoError::unsupported_envelope("key generation disagrees with context"));
  }
  // 28 bytes is the least, for an empty plaintext; anything shorter would wrap the unsigned size
  // computed below.
  if (box.sealed_combined.size() < detail::nonce_size + detail::tag_size)
    return std::unexpected(SyncCryptoError::authentication_failed());
  auto associated_data = context.associated_data();
  if (!associated_data)
    return std::unexpected(std::move(associated_data.error()));
  std::vector<std::uint8_t> plaintext(box.sealed_combined.size() - detail::nonce_size -
                                      detail::tag_size);
  if (!detail::open_combined(box.sealed_combined, key, *associated_data, plaintext))
    return std::unexpected(SyncCryptoError::authentication_failed());
  return plaintext;
}

Digest ciphertext_hash(std::span<const std::uint8_t> bytes) {
  return detail::sha256(bytes);
}

std::expected<Digest, SyncCryptoError> path_token(std::string_view relative_path,
                                                  std::string_view vault_id, const SecretKey& key) {
  // Both texts are checked before path_token_message, which converts them and returns no error.
  if (auto size = detail::check_text_size(relative_path, "path"); !size)
    return std::unexpected(std::move(size.error()));
  if (auto size = detail::check_text_size(vault_id, "vault id"); !size)
    return std::unexpected(std::move(size.error()));
  return detail::hmac_sha256(key.bytes(), detail::path_token_message(relative_path, vault_id));
}

}  // namespace tarnwick::sync::crypto
