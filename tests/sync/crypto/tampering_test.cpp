// Altered, foreign and malformed boxes and envelopes: each gets its exact
// error, the cheap checks come first, and nothing altered ever opens.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "detail/messages.h"
#include "detail/primitives.h"
#include "tarnwick/sync/crypto/crypto.h"

namespace tarnwick::sync::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Makes one valid box and one valid envelope, alters a copy in a single way per table row and
// compares the outcome, flattened to a short string, with the one expected. Rows with two defects
// at once fix the order of the checks, because only the first one found is reported. Other tests
// cover bars refused at sealing and an envelope that authenticates but holds a key of the wrong
// size.
std::string outcome(const std::expected<Bytes, SyncCryptoError>& result) {
  if (result)
    return "opens";
  const auto& e = result.error();
  // Without a detail the colon is dropped too, so a failed authentication reads as the bare kind,
  // which is what kAuth holds.
  return std::string(SyncCryptoError::kind_name(e.kind())) +
         (e.detail().empty() ? "" : ": " + e.detail());
}

// The same text form for an opened vault key. "opens" says nothing about the key's bytes, which
// these tests do not compare.
std::string outcome(const std::expected<SecretKey, SyncCryptoError>& result) {
  if (result)
    return "opens";
  const auto& e = result.error();
  return std::string(SyncCryptoError::kind_name(e.kind())) +
         (e.detail().empty() ? "" : ": " + e.detail());
}

// Created on first use and then shared, so what one line seals another can open. A call returning
// a new random key each time would make every row fail to authenticate.
const SecretKey& item_key() {
  static const SecretKey key = SecretKey::random();
  return key;
}

const CipherContext kContext{"Vault-1", "Item-7", "Rev-3", "Note", 1};

constexpr const char* kAuth = "authenticationFailed";
constexpr const char* kBar = "invalidKey: context fields must not contain |";

TEST(Tampering, Boxes) {
  struct Case {
    const char* name;
    std::function<void(SealedBox&, CipherContext&)> change;
    std::string expected;
  };
  // The position is a function of the box because the tag is counted from the end. For the 4-byte
  // text the combined length is 12 + 4 + 16 = 32: the nonce takes 0 to 11, the ciphertext 12 to 15
  // and the tag 16 to 31.
  const auto flip = [](std::size_t (*at)(const SealedBox&)) {
    return [at](SealedBox& box, CipherContext&) { box.sealed_combined[at(box)] ^= 0x01; };
  };
  // The order is version, algorithm, agreement of the generations, and only then length and tag.
  // Bars in the context are refused as an invalid key. Changes that lower-casing undoes still
  // open, while the kind is compared with its case. When box and context both say generation 2
  // they agree, and only the associated data, sealed with generation 1, gives the change away.
  const Case cases[] = {
      {"unchanged", [](SealedBox&, CipherContext&) {}, "opens"},
      {"nonce bit", flip([](const SealedBox&) -> std::size_t { return 0; }), kAuth},
      {"last nonce bit", flip([](const SealedBox&) -> std::size_t { return 11; }), kAuth},
      {"ciphertext bit", flip([](const SealedBox&) -> std::size_t { return 12; }), kAuth},
      {"first tag bit",
       flip([](const SealedBox& b) -> std::size_t { return b.sealed_combined.size() - 16; }),
       kAuth},
      {"last tag bit",
       flip([](const SealedBox& b) -> std::size_t { return b.sealed_combined.size() - 1; }), kAuth},
      {"27 bytes", [](SealedBox& b, CipherContext&) { b.sealed_combined.resize(27); }, kAuth},
      {"28 bytes, wrong tag", [](SealedBox& b, CipherContext&) { b.sealed_combined.resize(28); },
       kAuth},
      {"empty", [](SealedBox& b, CipherContext&) { b.sealed_combined.clear(); }, kAuth},
      {"a byte appended", [](SealedBox& b, CipherContext&) { b.sealed_combined.push_back(0); },
       kAuth},
      {"version 2", [](SealedBox& b, CipherContext&) { b.envelope_version = 2; },
       "unsupportedEnvelope: envelope version 2"},
      {"version 0 before a short box",
       [](SealedBox& b, CipherContext&) {
         // A 3-byte box alone would be an authentication failure, so getting the version message
         // shows that the version is looked at first.
         b.envelope_version = 0;
         b.sealed_combined.resize(3);
       },
       "unsupportedEnvelope: envelope version 0"},
      {"ChaChaPoly", [](SealedBox& b, CipherContext&) { b.algorithm = "ChaChaPoly"; },
       "unsupportedEnvelope: algorithm ChaChaPoly"},
      {"empty algorithm before another generation",
       [](SealedBox& b, CipherContext&) {
         // The algorithm is reported although the generation is wrong as well. Its name is empty,
         // so the expected message ends in a space.
         b.algorithm = "";
         b.key_generation = 9;
       },
       "unsupportedEnvelope: algorithm "},
      {"box of generation 2", [](SealedBox& b, CipherContext&) { b.key_generation = 2; },
       "unsupportedEnvelope: key generation disagrees with context"},
      {"context of generation 2, short box",
       [](SealedBox& b, CipherContext& c) {
         // Disagreeing generations are reported before the length: 5 bytes are fewer than the 28
         // that nonce and tag need.
         c.key_generation = 2;
         b.sealed_combined.resize(5);
       },
       "unsupportedEnvelope: key generation disagrees with context"},
      {"both of generation 2",
       [](SealedBox& b, CipherContext& c) { b.key_generation = c.key_generation = 2; }, kAuth},
      {"other vault", [](SealedBox&, CipherContext& c) { c.vault_id = "Vault-2"; }, kAuth},
      {"other item", [](SealedBox&, CipherContext& c) { c.item_id = "Item-8"; }, kAuth},
      {"other revision", [](SealedBox&, CipherContext& c) { c.revision_id = "Rev-4"; }, kAuth},
      {"other kind", [](SealedBox&, CipherContext& c) { c.item_kind = "Attachment"; }, kAuth},
      {"vault in capitals", [](SealedBox&, CipherContext& c) { c.vault_id = "VAULT-1"; }, "opens"},
      {"item in small letters", [](SealedBox&, CipherContext& c) { c.item_id = "item-7"; },
       "opens"},
      {"revision in capitals", [](SealedBox&, CipherContext& c) { c.revision_id = "REV-3"; },
       "opens"},
      {"kind in small letters", [](SealedBox&, CipherContext& c) { c.item_kind = "note"; }, kAuth},
      {"| in the vault", [](SealedBox&, CipherContext& c) { c.vault_id = "Vault|1"; }, kBar},
      {"| in the item", [](SealedBox&, CipherContext& c) { c.item_id = "Item|7"; }, kBar},
      {"| in the revision", [](SealedBox&, CipherContext& c) { c.revision_id = "|"; }, kBar},
      {"| in the kind", [](SealedBox&, CipherContext& c) { c.item_kind = "Note|"; }, kBar},
  };
  auto sealed = seal(Bytes{'n', 'o', 't', 'e'}, item_key(), kContext);
  ASSERT_TRUE(sealed);
  for (const Case& c : cases) {
    // Each row works on fresh copies, so one change cannot leak into the next row.
    SealedBox box = *sealed;
    CipherContext context = kContext;
    c.change(box, context);
    EXPECT_EQ(outcome(open(box, item_key(), context)), c.expected) << c.name;
  }
  EXPECT_EQ(outcome(open(*sealed, SecretKey::random(), kContext)), kAuth) << "another key";
}

// The fields are joined with "|", so (item "a|b", revision "c") and (item
// "a", revision "b|c") would share associated data: such contexts are
// refused before anything is sealed.
TEST(Tampering, BarsAreRefusedWhenSealing) {
  // One bar in each of the four text fields in turn, so a check that left out any one of them
  // would fail here.
  const CipherContext contexts[] = {
      {"a|b", "c", "d", "Note", 1},
      {"a", "b|c", "d", "Note", 1},
      {"a", "b", "|", "Note", 1},
      {"a", "b", "c", "No|te", 1},
  };
  for (const CipherContext& context : contexts) {
    auto box = seal(Bytes{1, 2, 3}, item_key(), context);
    ASSERT_FALSE(box);
    EXPECT_EQ(box.error(), SyncCryptoError::invalid_key("context fields must not contain |"));
  }
}

TEST(Tampering, Envelopes) {
  constexpr KdfParams cheap{8, 1, 1};
  const SecretKey vault_key = SecretKey::random();
  // Sealed for generation 3, which is why the row that sets 4 no longer authenticates.
  auto made = wrap_vault_key(vault_key, "pass word", "Vault-1", 3, cheap);
  ASSERT_TRUE(made);

  struct Case {
    const char* name;
    std::function<void(VaultKeyEnvelope&, std::string& vault_id)> change;
    std::string expected;
  };
  // Fixed positions are enough here, since a wrapped key is 60 bytes long: the nonce at 0 to 11,
  // the encrypted key at 12 to 43 and the tag at 44 to 59.
  const auto flip = [](std::size_t at) {
    return [at](VaultKeyEnvelope& e, std::string&) { e.sealed_combined[at] ^= 0x80; };
  };
  // Salt, passes and memory are not part of the associated data. Changing one of them derives
  // another wrapping key, and the tag then fails under it. Generation and vault id are bound
  // through the associated data instead. Settings outside the accepted range do not get that far
  // and keep the message of the derivation.
  const Case cases[] = {
      {"unchanged", [](VaultKeyEnvelope&, std::string&) {}, "opens"},
      {"vault id in capitals", [](VaultKeyEnvelope&, std::string& id) { id = "VAULT-1"; }, "opens"},
      {"salt byte", [](VaultKeyEnvelope& e, std::string&) { e.salt[5] ^= 1; }, kAuth},
      {"nonce byte", flip(0), kAuth},
      {"key byte", flip(12), kAuth},
      {"first tag byte", flip(44), kAuth},
      {"last tag byte", flip(59), kAuth},
      {"a byte appended", [](VaultKeyEnvelope& e, std::string&) { e.sealed_combined.push_back(0); },
       kAuth},
      {"other passes", [](VaultKeyEnvelope& e, std::string&) { e.kdf_params.iterations = 2; },
       kAuth},
      {"other memory", [](VaultKeyEnvelope& e, std::string&) { e.kdf_params.memory_kib = 16; },
       kAuth},
      {"other generation", [](VaultKeyEnvelope& e, std::string&) { e.key_generation = 4; }, kAuth},
      {"other vault", [](VaultKeyEnvelope&, std::string& id) { id = "Vault-2"; }, kAuth},
      {"version 2", [](VaultKeyEnvelope& e, std::string&) { e.envelope_version = 2; },
       "unsupportedEnvelope: envelope version 2"},
      {"Argon2id", [](VaultKeyEnvelope& e, std::string&) { e.kdf = "Argon2id"; },
       "unsupportedEnvelope: kdf Argon2id"},
      {"kdf before length",
       [](VaultKeyEnvelope& e, std::string&) {
         // One byte is too short for any envelope, yet the unknown kdf is what gets reported, so
         // the header is checked before the length.
         e.kdf = "scrypt";
         e.sealed_combined.resize(1);
       },
       "unsupportedEnvelope: kdf scrypt"},
      {"27 bytes", [](VaultKeyEnvelope& e, std::string&) { e.sealed_combined.resize(27); }, kAuth},
      {"27 bytes before bad settings",
       [](VaultKeyEnvelope& e, std::string&) {
         // Zero lanes alone would give "not enough threads". The length is checked first, so a box
         // that cannot open costs no derivation.
         e.sealed_combined.resize(27);
         e.kdf_params.parallelism = 0;
       },
       kAuth},
      {"salt of 7 bytes", [](VaultKeyEnvelope& e, std::string&) { e.salt.resize(7); },
       "invalidKey: salt is too short"},
      {"no lanes", [](VaultKeyEnvelope& e, std::string&) { e.kdf_params.parallelism = 0; },
       "invalidKey: not enough threads"},
      {"16 KiB over 4 lanes",
       [](VaultKeyEnvelope& e, std::string&) {
         // Four lanes need 4 * 8 = 32 KiB, and 16 is only half of that.
         e.kdf_params = {16, 1, 4};
       },
       "invalidKey: memory cost is too small"},
  };
  for (const Case& c : cases) {
    VaultKeyEnvelope envelope = *made;
    std::string vault_id = "Vault-1";
    c.change(envelope, vault_id);
    EXPECT_EQ(outcome(open_vault_key_envelope(envelope, "pass word", vault_id)), c.expected)
        << c.name;
  }
  EXPECT_EQ(outcome(open_vault_key_envelope(*made, "pass Word", "Vault-1")), kAuth)
      << "wrong password";
}

// A well-sealed envelope whose content is not 32 bytes long.
TEST(Tampering, EnvelopeOfAnotherLength) {
  constexpr KdfParams cheap{8, 1, 1};
  // The combined bytes are sized in advance, 12 + 31 + 16 = 59, because seal_combined below fills
  // this buffer.
  VaultKeyEnvelope envelope{1, "argon2id", cheap, Bytes(16, 0x42), 1, Bytes(12 + 31 + 16)};
  // Derived with the envelope's own salt and settings, so that opening arrives at the same
  // wrapping key.
  auto wrapping_key = derive_wrapping_key("pw", envelope.salt, cheap);
  ASSERT_TRUE(wrapping_key);
  // Goes below wrap_vault_key, which takes a SecretKey and so can only seal 32 bytes. The
  // associated data matches the vault id and generation used when opening.
  ASSERT_TRUE(detail::seal_combined(Bytes(31, 0x07), *wrapping_key,
                                    detail::vault_key_associated_data("v", 1),
                                    envelope.sealed_combined));
  // The tag is valid, so this is not an authentication failure: the length is judged after
  // decryption, with the same message SecretKey::from_bytes gives.
  EXPECT_EQ(outcome(open_vault_key_envelope(envelope, "pw", "v")), "invalidKey: expected 32 bytes");
}

}  // namespace
}  // namespace tarnwick::sync::crypto
