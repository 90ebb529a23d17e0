// The records of the sync cryptography and their JSON forms: compact
// objects with the keys in declaration order when written; read from an
// object with every key (others ignored) or from an array of exactly the
// field values in order; numbers must fit their field, byte strings are
// arrays of integers 0 to 255. The byte layouts are described in FORMAT.md.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/json/json.h"
#include "tarnwick/sync/crypto/error.h"

namespace tarnwick::sync::crypto {

// What a sealed item is bound to. Read only.
struct CipherContext {
  static constexpr std::string_view json_name = "CipherContext";

  std::string vault_id;
  std::string item_id;
  std::string revision_id;
  std::string item_kind;
  std::uint32_t key_generation = 0;

  // The item label, then vaultId, itemId and revisionId lower-cased, itemKind
  // as given and keyGeneration in decimal, joined by "|". Fails with
  // invalidKey when a text field holds "|" (the join would then be
  // ambiguous) or is too long.
  std::expected<std::vector<std::uint8_t>, SyncCryptoError> associated_data() const;

  static std::expected<CipherContext, std::string> from_json(const json::Json& value);
};

// One sealed sync item: nonce (12) ‖ ciphertext (n) ‖ tag (16).
struct SealedBox {
  static constexpr std::string_view json_name = "SealedBox";

  std::uint16_t envelope_version = 1;
  std::string algorithm;
  std::uint32_t key_generation = 0;
  std::vector<std::uint8_t> sealed_combined;

  static std::expected<SealedBox, std::string> from_json(const json::Json& value);
  json::Json to_json() const;
  friend bool operator==(const SealedBox&, const SealedBox&) = default;
};

// Argon2id cost settings.
struct KdfParams {
  static constexpr std::string_view json_name = "KdfParams";

  std::uint32_t memory_kib = 19456;
  std::uint32_t iterations = 2;
  std::uint32_t parallelism = 1;

  static std::expected<KdfParams, std::string> from_json(const json::Json& value);
  json::Json to_json() const;
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// The settings every envelope the system makes or re-wraps uses.
inline constexpr KdfParams default_kdf_params{};

// A vault key wrapped under a key derived from a password:
// sealedCombined is nonce (12) ‖ encrypted key (32) ‖ tag (16).
struct VaultKeyEnvelope {
  static constexpr std::string_view json_name = "VaultKeyEnvelope";

  std::uint16_t envelope_version = 1;
  std::string kdf;
  KdfParams kdf_params;
  std::vector<std::uint8_t> salt;
  std::uint32_t key_generation = 0;
  std::vector<std::uint8_t> sealed_combined;

  static std::expected<VaultKeyEnvelope, std::string> from_json(const json::Json& value);
  json::Json to_json() const;
  friend bool operator==(const VaultKeyEnvelope&, const VaultKeyEnvelope&) = default;
};

}  // namespace tarnwick::sync::crypto
