// Wrapping a vault key under a password, opening and re-wrapping envelopes.
#include "detail/messages.h"
#include "detail/primitives.h"
#include "tarnwick/secure/wipe.h"
#include "tarnwick/sync/crypto/crypto.h"

namespace tarnwick::sync::crypto {
namespace {

// Stores a vault key encrypted under a key derived from a password, and gets it back. Wrapping and
// opening both run derive_wrapping_key and build the same associated data from the vault id and
// key generation, so the tag matches only when password, salt, costs, id and generation agree.
// Re-wrapping is an open followed by a wrap. No state is kept between calls; what opening needs
// besides the password and vault id travels in the envelope.
constexpr std::uint16_t envelope_version = 1;
constexpr std::string_view envelope_kdf = "argon2id";
constexpr std::size_t salt_size = 16;

}  // namespace

std::expected<VaultKeyEnvelope, SyncCryptoError> wrap_vault_key(const SecretKey& vault_key,
                                                                std::string_view password,
                                                                std::string_view vault_id,
                                                                std::uint32_t key_generation,
                                                                const KdfParams& params) {
  // Checked here because vault_key_associated_data lower-cases the id and has no way to report an
  // error.
  if (auto size = detail::check_text_size(vault_id, "vault id"); !size)
    return std::unexpected(std::move(size.error()));
  VaultKeyEnvelope envelope{envelope_version, std::string(envelope_kdf),
                            params,           std::vector<std::uint8_t>(salt_size),
                            key_generation,   {}};
  // Must come before the derivation, which reads the salt; until this call it is 16 zero bytes.
  detail::random_bytes(envelope.salt);
  auto wrapping_key = derive_wrapping_key(password, envelope.salt, params);
  if (!wrapping_key)
    return std::unexpected(std::move(wrapping_key.error()));
  // 12 + 32 + 16 = 60 bytes. seal_combined takes the nonce from the first 12, so they are filled
  // before it is called.
  envelope.sealed_combined.resize(detail::nonce_size + SecretKey::size + detail::tag_size);
  detail::random_bytes(std::span(envelope.sealed_combined).first(detail::nonce_size));
  if (!detail::seal_combined(vault_key.bytes(), *wrapping_key,
                             detail::vault_key_associated_data(vault_id, key_generation),
                             envelope.sealed_combined))
    return std::unexpected(SyncCryptoError::authentication_failed());
  return envelope;
}

std::expected<SecretKey, SyncCryptoError> open_vault_key_envelope(const VaultKeyEnvelope& envelope,
                                                                  std::string_view password,
                                                                  std::string_view vault_id) {
  if (envelope.envelope_version != envelope_version) {
    return std::unexpected(SyncCryptoError::unsupported_envelope(
        "envelope version " + std::to_string(envelope.envelope_version)));
  }
  if (envelope.kdf != envelope_kdf)
    return std::unexpected(SyncCryptoError::unsupported_envelope("kdf " + envelope.kdf));
  // Keeps the unsigned subtraction below from wrapping: 27 bytes would give a huge size, while 28
  // gives an empty plaintext.
  if (envelope.sealed_combined.size() < detail::nonce_size + detail::tag_size)
    return std::unexpected(SyncCryptoError::authentication_failed());
  if (auto size = detail::check_text_size(vault_id, "vault id"); !size)
    return std::unexpected(std::move(size.error()));
  // Uses the salt and costs stored in the envelope, so envelopes made with other settings still
  // open, within the bounds that derive_wrapping_key checks.
  auto wrapping_key = derive_wrapping_key(password, envelope.salt, envelope.kdf_params);
  if (!wrapping_key)
    return std::unexpected(std::move(wrapping_key.error()));
  // Wiped over its whole capacity when it goes, whatever the outcome.
  secure::SecureBytes plaintext(envelope.sealed_combined.size() - detail::nonce_size -
                                detail::tag_size);
  if (!detail::open_combined(envelope.sealed_combined, *wrapping_key,
                             detail::vault_key_associated_data(vault_id, envelope.key_generation),
                             plaintext))
    return std::unexpected(SyncCryptoError::authentication_failed());
  // A matching tag does not settle the length: a plaintext of other than 32 bytes ends as
  // invalidKey here.
  return SecretKey::from_bytes(plaintext);
}

std::expected<VaultKeyEnvelope, SyncCryptoError> rewrap_vault_key(const VaultKeyEnvelope& envelope,
                                                                  std::string_view current_password,
                                                                  std::string_view new_password,
                                                                  std::string_view vault_id,
                                                                  const KdfParams& params) {
  auto vault_key = open_vault_key_envelope(envelope, current_password, vault_id);
  if (!vault_key)
    return std::unexpected(std::move(vault_key.error()));
  // Unsigned arithmetic: the generation after 4294967295 is 0.
  const std::uint32_t next_generation = envelope.key_generation + 1;
  // The new generation enters the associated data, and wrap_vault_key draws a new salt and nonce;
  // the old envelope is left unchanged.
  return wrap_vault_key(*vault_key, new_password, vault_id, next_generation, params);
}

}  // namespace tarnwick::sync::crypto
