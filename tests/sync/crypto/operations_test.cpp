// The operations' edge cases: sealing, path tokens, wrapping, re-wrapping and
// keys that are wiped when released.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "tarnwick/sync/crypto/crypto.h"

namespace tarnwick::sync::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the public operations end to end, mostly under random keys, so the checks rest on sizes,
// equalities between results and exact error values instead of fixed bytes. A sealed value is
// opened again to prove its content, and wrapping and re-wrapping are followed through to the
// recovered vault key. The cheap settings, 8 KiB, one pass and one lane, are the lowest that
// derive a key, which keeps the many derivations quick.
constexpr KdfParams kCheap{8, 1, 1};
const CipherContext kContext{"A1-B2", "Doc", "R9", "Note", 3};

Bytes key_bytes(const SecretKey& key) {
  return Bytes(key.bytes().begin(), key.bytes().end());
}

TEST(Sealing, EmptyPlaintextAndFreshNonces) {
  const SecretKey key = SecretKey::random();
  auto empty = seal({}, key, kContext);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->envelope_version, 1);
  EXPECT_EQ(empty->algorithm, "chaChaPoly");
  EXPECT_EQ(empty->key_generation, 3u);
  // A 12-byte nonce and a 16-byte tag around no ciphertext: 12 + 0 + 16 = 28, the smallest box
  // that can open.
  EXPECT_EQ(empty->sealed_combined.size(), 28u);
  auto opened = open(*empty, key, kContext);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());

  const Bytes text{'s', 'a', 'm', 'e'};
  auto first = seal(text, key, kContext);
  auto second = seal(text, key, kContext);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->sealed_combined.size(), 12u + 4u + 16u);
  EXPECT_NE(first->sealed_combined, second->sealed_combined);
  // The first 12 bytes are the nonce. A nonce repeated under one key would repeat the ChaCha20
  // keystream, and two ciphertexts combined with XOR would then reveal the XOR of their texts.
  EXPECT_FALSE(std::equal(first->sealed_combined.begin(), first->sealed_combined.begin() + 12,
                          second->sealed_combined.begin()));
  EXPECT_EQ(*open(*second, key, kContext), text);
}

TEST(PathTokens, NormalisationAndCase) {
  const SecretKey key = SecretKey::random();
  // The key is random for each run, so tokens are compared with one another and not with a fixed
  // value.
  auto token = [&](std::string_view path, std::string_view vault) {
    auto t = path_token(path, vault, key);
    EXPECT_TRUE(t);
    return *t;
  };
  const auto nfc = token("Notes/Caf\xC3\xA9.md", "vault-1");
  EXPECT_EQ(token("Notes/Cafe\xCC\x81.md", "vault-1"), nfc) << "NFD path";
  EXPECT_EQ(token("Notes/Caf\xC3\xA9.md", "VAULT-1"), nfc) << "vault id in capitals";
  // Case matters in the path but not in the vault id, so two files whose names differ only in case
  // get different tokens.
  EXPECT_NE(token("notes/caf\xC3\xA9.md", "vault-1"), nfc) << "path in small letters";
  EXPECT_NE(token("Notes/Caf\xC3\xA9.md ", "vault-1"), nfc) << "a trailing space";
  EXPECT_NE(token("Notes\\Caf\xC3\xA9.md", "vault-1"), nfc) << "another separator";
  EXPECT_NE(*path_token("Notes/Caf\xC3\xA9.md", "vault-1", SecretKey::random()), nfc)
      << "another key";
}

TEST(Envelopes, WrapAndOpen) {
  const SecretKey vault_key = SecretKey::random();
  auto envelope = wrap_vault_key(vault_key, "Caf\xC3\xA9", "Vault-1", 1, kCheap);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->envelope_version, 1);
  EXPECT_EQ(envelope->kdf, "argon2id");
  EXPECT_EQ(envelope->kdf_params, kCheap);
  EXPECT_EQ(envelope->salt.size(), 16u);
  EXPECT_EQ(envelope->key_generation, 1u);
  // The nonce, the 32-byte vault key and the tag: 12 + 32 + 16 = 60.
  EXPECT_EQ(envelope->sealed_combined.size(), 60u);

  // Both spellings become the same NFC text before derivation, so either one opens the envelope.
  // The vault id also differs in case from the "Vault-1" used for wrapping.
  for (const char* password : {"Caf\xC3\xA9", "Cafe\xCC\x81"}) {
    auto opened = open_vault_key_envelope(*envelope, password, "vault-1");
    ASSERT_TRUE(opened) << password;
    EXPECT_EQ(key_bytes(*opened), key_bytes(vault_key));
  }

  auto empty = wrap_vault_key(vault_key, "", "v", 1, kCheap);
  ASSERT_TRUE(empty);
  auto opened = open_vault_key_envelope(*empty, "", "v");
  ASSERT_TRUE(opened) << "an empty password is a password";
  EXPECT_EQ(key_bytes(*opened), key_bytes(vault_key));
  // Spaces are not trimmed: " " derives another key than "", and the tag check fails.
  EXPECT_EQ(open_vault_key_envelope(*empty, " ", "v").error(),
            SyncCryptoError::authentication_failed());
}

TEST(Envelopes, Rewrap) {
  const SecretKey vault_key = SecretKey::random();
  auto first = wrap_vault_key(vault_key, "old", "v", 1, kCheap);
  ASSERT_TRUE(first);
  // Re-wrapping opens the envelope with the old password and seals the same vault key under the
  // new one, with a fresh salt and nonce and the generation raised by one. The first envelope is
  // left as it was.
  auto second = rewrap_vault_key(*first, "old", "new", "v", kCheap);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->key_generation, 2u);
  EXPECT_NE(second->salt, first->salt);
  EXPECT_FALSE(std::equal(first->sealed_combined.begin(), first->sealed_combined.begin() + 12,
                          second->sealed_combined.begin()));
  EXPECT_EQ(key_bytes(*open_vault_key_envelope(*second, "new", "v")), key_bytes(vault_key));
  EXPECT_EQ(key_bytes(*open_vault_key_envelope(*first, "old", "v")), key_bytes(vault_key))
      << "the old envelope still opens with the old password";
  EXPECT_EQ(open_vault_key_envelope(*second, "old", "v").error(),
            SyncCryptoError::authentication_failed());

  // A wrong old password ends the call with the error of opening, so no new envelope is made.
  EXPECT_EQ(rewrap_vault_key(*first, "wrong", "new", "v", kCheap).error(),
            SyncCryptoError::authentication_failed());

  // The generation is an unsigned 32-bit number: 4294967295 + 1 wraps to 0. The result must still
  // open, so the wrapped value 0 has to be both the stored generation and the one bound into the
  // associated data.
  auto last = wrap_vault_key(vault_key, "pw", "v", 4294967295u, kCheap);
  ASSERT_TRUE(last);
  auto wrapped_around = rewrap_vault_key(*last, "pw", "pw", "v", kCheap);
  ASSERT_TRUE(wrapped_around);
  EXPECT_EQ(wrapped_around->key_generation, 0u);
  EXPECT_EQ(key_bytes(*open_vault_key_envelope(*wrapped_around, "pw", "v")), key_bytes(vault_key));
}

TEST(SecretKeys, LengthAndWiping) {
  // No key and the lengths just beside 32 are refused, and so is 64: a longer input is not cut
  // down to its first 32 bytes.
  for (std::size_t size : {0u, 31u, 33u, 64u}) {
    auto key = SecretKey::from_bytes(Bytes(size, 1));
    ASSERT_FALSE(key) << size;
    EXPECT_EQ(key.error(), SyncCryptoError::invalid_key("expected 32 bytes"));
  }
  ASSERT_TRUE(SecretKey::from_bytes(Bytes(32, 1)));

  // A key's own storage, read once the key is released.
  alignas(SecretKey) unsigned char storage[sizeof(SecretKey)];
  // Built in a local buffer by placement new, so the destructor can be called by hand while the
  // bytes beneath remain available to look at.
  auto* key = new (storage) SecretKey(*SecretKey::from_bytes(Bytes(32, 0xab)));
  ASSERT_EQ(key->bytes()[0], 0xab);
  SecretKey taken = std::move(*key);
  EXPECT_EQ(taken.bytes()[31], 0xab);
  EXPECT_TRUE(std::ranges::all_of(key->bytes(), [](auto b) { return b == 0; })) << "moved from";
  *key = std::move(taken);
  // The key was moved back just before this, so the storage holds 0xab again. Without that step
  // the zeros left by the earlier move would satisfy the next check even if the destructor wiped
  // nothing.
  key->~SecretKey();
  EXPECT_TRUE(std::all_of(storage, storage + sizeof storage, [](auto b) { return b == 0; }));
}

TEST(Inputs, TextsBeyondTheUnicodeLimitAreRefused) {
  // 2^26 + 1 = 67108865 bytes. Each operation reports such a text as a value naming the input at
  // fault, and the password is refused before any derivation.
  const std::string huge((std::size_t{1} << 26) + 1, 'a');
  const SecretKey key = SecretKey::random();
  EXPECT_EQ(path_token(huge, "v", key).error(), SyncCryptoError::invalid_key("path is too long"));
  EXPECT_EQ(path_token("p", huge, key).error(),
            SyncCryptoError::invalid_key("vault id is too long"));
  CipherContext context = kContext;
  context.item_id = huge;
  EXPECT_EQ(seal({}, key, context).error(),
            SyncCryptoError::invalid_key("context field is too long"));
  EXPECT_EQ(derive_wrapping_key(huge, Bytes(16), kCheap).error(),
            SyncCryptoError::invalid_key("password is too long"));
  EXPECT_EQ(wrap_vault_key(key, "pw", huge, 1, kCheap).error(),
            SyncCryptoError::invalid_key("vault id is too long"));
}

}  // namespace
}  // namespace tarnwick::sync::crypto
