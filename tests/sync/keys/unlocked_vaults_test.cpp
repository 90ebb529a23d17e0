// The map of unlocked keys on its own: ids taken exactly, keys found under
// the lock, and a map left broken by an operation that unwound.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tarnwick/sync/keys/unlocked_vaults.h"

namespace tarnwick::sync::keys {
namespace {

using crypto::SecretKey;
using crypto::SyncCryptoError;

// Tells which key is held by its first byte, which is enough because key_of fills a key with one
// repeated value. For an id without a key, with_key's own error comes back and the lambda's value
// is not produced.
std::expected<std::uint8_t, SyncCryptoError> first_byte(const UnlockedVaults& vaults,
                                                        std::string_view id) {
  return vaults.with_key(id,
                         [](const SecretKey& key) -> std::expected<std::uint8_t, SyncCryptoError> {
                           return key.bytes()[0];
                         });
}

// The result is dereferenced unchecked, which relies on 32 bytes being a length from_bytes
// accepts.
SecretKey key_of(std::uint8_t byte) {
  return *SecretKey::from_bytes(std::vector<std::uint8_t>(32, byte));
}

TEST(UnlockedVaults, InsertReplaceRemove) {
  UnlockedVaults vaults;
  EXPECT_EQ(first_byte(vaults, "a").error(), SyncCryptoError::invalid_key("vault a is locked"));
  vaults.insert("a", key_of(1));
  vaults.insert(" a", key_of(2));
  EXPECT_EQ(*first_byte(vaults, "a"), 1);
  EXPECT_EQ(*first_byte(vaults, " a"), 2) << "ids are not trimmed";
  EXPECT_FALSE(vaults.contains("A"));

  // Inserting under an id already held replaces its key, so the single remove below leaves nothing
  // behind.
  vaults.insert("a", key_of(3));
  EXPECT_EQ(*first_byte(vaults, "a"), 3);
  EXPECT_TRUE(vaults.remove("a"));
  EXPECT_FALSE(vaults.remove("a"));
  EXPECT_FALSE(vaults.contains("a"));
  EXPECT_TRUE(vaults.contains(" a"));
}

TEST(UnlockedVaultsDeathTest, AnOperationThatUnwindsPoisonsTheMap) {
  UnlockedVaults vaults;
  vaults.insert("a", key_of(1));
  // The exception reaches the caller unchanged, but the map stays marked as broken.
  EXPECT_THROW(vaults.with_key("a",
                               [](const SecretKey&) -> std::expected<int, SyncCryptoError> {
                                 throw std::runtime_error("broken");
                               }),
               std::runtime_error);
  // Even a mere lookup now ends the process. googletest runs the statement in a child process and
  // matches the text against its error output, so the test itself survives.
  EXPECT_DEATH(vaults.contains("a"), "unlocked vaults mutex");
}

}  // namespace
}  // namespace tarnwick::sync::keys
