// The primitives against published test vectors: RFC 8439 §2.8.2
// (ChaCha20-Poly1305), RFC 4231 (HMAC-SHA256), SHA-256 of "" and "abc", and
// RFC 9106 §5.3 (Argon2id) through the same libargon2 call the key
// derivation makes.
#include <gtest/gtest.h>

#include <argon2.h>

#include <string>
#include <vector>

#include "detail/argon2id.h"
#include "detail/primitives.h"
#include "oracle.h"
#include "tarnwick/sync/crypto/crypto.h"

namespace tarnwick::sync::crypto {
namespace {

using testing::hex;
using testing::unhex;
using Bytes = std::vector<std::uint8_t>;

// The view's length decides the count, so no terminating zero byte gets in, and an empty view
// gives an empty vector.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes repeated(std::uint8_t byte, std::size_t count) {
  return Bytes(count, byte);
}

TEST(CryptoVectors, ChaCha20Poly1305Rfc8439) {
  Bytes key_bytes;
  // Both ends are included, so 0x80 to 0x9f gives 32 bytes, the key length ChaCha20 takes.
  for (int b = 0x80; b <= 0x9f; ++b)
    key_bytes.push_back(static_cast<std::uint8_t>(b));
  const auto key = SecretKey::from_bytes(key_bytes);
  ASSERT_TRUE(key);
  const Bytes nonce = unhex("070000004041424344454647");
  const Bytes aad = unhex("50515253c0c1c2c3c4c5c6c7");
  const Bytes plaintext = bytes_of(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.");
  // The bytes run nonce, ciphertext, tag: 12 + 114 + 16 = 142 bytes, or 284 hex digits. The
  // published ciphertext and tag are joined behind the nonce because that is the combined layout
  // the two functions work on.
  const std::string expected =
      "070000004041424344454647"
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
      "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad67594"
      "5585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691";

  Bytes combined(nonce.size() + plaintext.size() + detail::tag_size);
  // seal_combined has no separate nonce argument, so the nonce must already be at the front of the
  // buffer when it is called. Without this copy it would seal under twelve zero bytes and the
  // ciphertext would not match.
  std::copy(nonce.begin(), nonce.end(), combined.begin());
  ASSERT_TRUE(detail::seal_combined(plaintext, *key, aad, combined));
  EXPECT_EQ(hex(combined), expected);

  Bytes opened(plaintext.size());
  // Opens the published bytes rather than the buffer sealed above, so a mistake shared by sealing
  // and opening cannot cancel itself out.
  ASSERT_TRUE(detail::open_combined(unhex(expected), *key, aad, opened));
  EXPECT_EQ(opened, plaintext);
}

TEST(CryptoVectors, HmacSha256Rfc4231) {
  struct Case {
    const char* name;
    Bytes key;
    Bytes data;
    std::string mac;  // truncated in case 5
  };
  // Longer than SHA-256's 64-byte block, so HMAC must first hash the key down to 32 bytes. Cases 6
  // and 7 take that path.
  const Bytes long_key = repeated(0xaa, 131);
  const Case cases[] = {
      {"1", repeated(0x0b, 20), bytes_of("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", repeated(0xaa, 20), repeated(0xdd, 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeated(0xcd, 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"5", repeated(0x0c, 20), bytes_of("Test With Truncation"),
       "a3b6167473100ee06e0c796c2955552b"},
      {"6", long_key, bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7", long_key,
       bytes_of("This is a test using a larger than block-size key and a larger than block-size "
                "data. The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    const auto mac = detail::hmac_sha256(c.key, c.data);
    // The computed MAC is cut to the length of the expected text. Case 5 lists 32 hex digits, so
    // its first 16 bytes are compared, while the other cases list 64 digits and compare the whole
    // MAC.
    EXPECT_EQ(hex(Bytes(mac.begin(), mac.end())).substr(0, c.mac.size()), c.mac)
        << "test case " << c.name;
  }
}

TEST(CryptoVectors, Sha256) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) {
    const Digest digest = ciphertext_hash(bytes_of(c.input));
    EXPECT_EQ(hex(Bytes(digest.begin(), digest.end())), c.digest) << '"' << c.input << '"';
  }
}

TEST(CryptoVectors, Argon2idRfc9106) {
  Bytes tag(32);
  // The four repeated inputs are, in order, password, salt, secret and associated data. Argon2
  // mixes the output length into its hash, so the tag must be sized to 32 bytes before the call.
  // Four lanes need at least 8 KiB each, which is exactly the 32 KiB given.
  const int code =
      detail::argon2id(tag, repeated(0x01, 32), repeated(0x02, 16), repeated(0x03, 8),
                       repeated(0x04, 12), {.memory_kib = 32, .iterations = 3, .parallelism = 4});
  // Stops here on failure, because the tag would then hold no result worth comparing.
  ASSERT_EQ(code, ARGON2_OK) << argon2_error_message(code);
  EXPECT_EQ(hex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

}  // namespace
}  // namespace tarnwick::sync::crypto
