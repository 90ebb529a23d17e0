// What other devices rely on, checked against independent implementations:
// the exact bytes of associated data and token messages, Argon2id
// derivations against python3-argon2, and boxes, envelopes and tokens
// exchanged with python3-cryptography in both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detail/messages.h"
#include "oracle.h"
#include "tarnwick/sync/crypto/crypto.h"

namespace tarnwick::sync::crypto {
namespace {

using json::Json;
using testing::ask_oracle;
using testing::hex;
using testing::unhex;
using Bytes = std::vector<std::uint8_t>;

// Compares the library's bytes with literals written out by hand and with answers from a separate
// Python process. The first tests pin the layout of associated data and token messages; the later
// ones spell those same layouts out again instead of asking the library for them, so a changed
// layout shows up as a mismatch or a refused box. Keys, salts, plaintexts and boxes travel to the
// oracle as hex text. Boxes and envelopes go both ways: the library seals and Python opens, then
// Python seals with a fixed nonce and the library opens.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Fills 32 consecutive byte values so that every position differs and a reversed or shifted key
// would be noticed: key_of(0x10) runs from 0x10 to 0x2f. The result is dereferenced unchecked
// because from_bytes accepts exactly this length.
SecretKey key_of(std::uint8_t first) {
  Bytes bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(first + i);
  return *SecretKey::from_bytes(bytes);
}

Bytes key_bytes(const SecretKey& key) {
  return Bytes(key.bytes().begin(), key.bytes().end());
}

// "İ", a word ending in capital sigma, and "é" decomposed and composed.
constexpr std::string_view dotted_capital_i = "\xC4\xB0";
// Lower-casing U+0130 gives two code points, "i" and the combining dot U+0307, so two bytes grow
// to three. A mapping of one character to one character would fail here.
constexpr std::string_view dotted_small_i = "i\xCC\x87";
constexpr std::string_view odos_capital = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3";
// The last letter is the final sigma U+03C2, not U+03C3, because the capital sigma ends a word.
// Lower-casing therefore has to look at the neighbouring letters.
constexpr std::string_view odos_small = "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82";
constexpr std::string_view e_acute_nfd = "e\xCC\x81";
// Two bytes for the composed letter against three for the decomposed one; only normalisation makes
// the two spellings equal.
constexpr std::string_view e_acute_nfc = "\xC3\xA9";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts)
    out += part;
  return out;
}

TEST(CryptoInterop, ItemAssociatedDataBytes) {
  struct Case {
    CipherContext context;
    std::string after_label;
  };
  // Vault, item and revision ids are lower-cased while the kind keeps its case, so "NOTE" stays as
  // it is. In "ΣΑ" the sigma does not end the word and becomes an ordinary "σ". Empty fields still
  // keep their separators: four empty texts and generation 10 give "||||10". The generation is
  // plain decimal up to the 32-bit maximum.
  const Case cases[] = {
      {{"A1-B2", "Doc", "R9", "Note", 3}, "a1-b2|doc|r9|Note|3"},
      {{std::string(dotted_capital_i), std::string(odos_capital), "ΣΑ", "NOTE", 0},
       cat({dotted_small_i, "|", odos_small, "|", "σα", "|NOTE|0"})},
      {{"v", "i", "r", "k", 4294967295u}, "v|i|r|k|4294967295"},
      {{"", "", "", "", 10}, "||||10"},
  };
  for (const Case& c : cases) {
    auto data = c.context.associated_data();
    ASSERT_TRUE(data);
    EXPECT_EQ(text_of(*data), "tarnwick.item.v1|" + c.after_label) << c.after_label;
  }
}

TEST(CryptoInterop, VaultKeyAssociatedDataAndTokenMessageBytes) {
  // The label differs from the one used for items, so associated data of an envelope cannot equal
  // that of an item, whatever the ids are.
  EXPECT_EQ(text_of(detail::vault_key_associated_data("A1-B2", 7)),
            "tarnwick.vault-key.v1|a1-b2|7");
  EXPECT_EQ(text_of(detail::vault_key_associated_data(odos_capital, 4294967295u)),
            cat({"tarnwick.vault-key.v1|", odos_small, "|4294967295"}));

  struct Case {
    std::string path;
    std::string vault_id;
    std::string after_label;
  };
  // The vault id comes first in the message although it is the second argument, and only it is
  // lower-cased. The path is brought to NFC and otherwise kept: leading space, backslash and
  // capitals all survive in the second row. An empty path leaves just "v|".
  const Case cases[] = {
      {cat({"Notes/Caf", e_acute_nfd, ".md"}), "VAULT-1",
       cat({"vault-1|Notes/Caf", e_acute_nfc, ".md"})},
      {" Notes\\A.MD ", std::string(dotted_capital_i), cat({dotted_small_i, "| Notes\\A.MD "})},
      {"", "v", "v|"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(detail::path_token_message(c.path, c.vault_id)),
              "tarnwick.path.v1|" + c.after_label);
}

// Python's own lower-casing and NFC agree with the helper the labels use.
TEST(CryptoInterop, TextFormsAgreeWithPython) {
  const std::string texts[] = {std::string(dotted_capital_i), std::string(odos_capital),
                               cat({"Caf", e_acute_nfd}), "ΣΑ ΟΔΟΣ. A1-B2"};
  for (const auto& text : texts) {
    const Json forms = ask_oracle({{"op", "text"}, {"text", text}});
    // The text stands in the vault field and the other three are empty, so what follows the
    // lower-cased text is four bars and the generation 1.
    const CipherContext context{text, "", "", "", 1};
    EXPECT_EQ(text_of(*context.associated_data()),
              "tarnwick.item.v1|" + forms["lower"].get<std::string>() + "|||" + "|1");
    EXPECT_EQ(text_of(detail::path_token_message(text, "v")),
              "tarnwick.path.v1|v|" + forms["nfc"].get<std::string>());
  }
}

TEST(CryptoInterop, DerivationsMatchPythonArgon2) {
  struct Case {
    std::string password;         // as given to us
    std::string python_password;  // its NFC form, as given to the oracle
    Bytes salt;
    KdfParams params;
  };
  // The settings are listed as memory in KiB, passes and lanes. Each row meets the minimum of 8
  // KiB per lane: 16 lanes need 128 and get 256. The third row gives the library the decomposed
  // password and Python the composed one, so equal keys prove that the library normalises. The
  // last row gives both sides the same capitals, which shows that passwords are not lower-cased.
  const Case cases[] = {
      {"correct horse battery staple", "correct horse battery staple", Bytes(16, 0x5a),
       default_kdf_params},
      {"", "", unhex("0001020304050607"), {64, 1, 4}},
      {cat({"Caf", e_acute_nfd}), cat({"Caf", e_acute_nfc}), Bytes(24, 0xc3), {32, 3, 2}},
      {std::string(odos_capital), std::string(odos_capital), Bytes(16, 0x00), {256, 2, 16}},
  };
  for (const Case& c : cases) {
    auto key = derive_wrapping_key(c.password, c.salt, c.params);
    ASSERT_TRUE(key) << key.error().detail();
    const Json expected = ask_oracle({{"op", "derive"},
                                      {"password", c.python_password},
                                      {"salt", hex(c.salt)},
                                      {"iterations", c.params.iterations},
                                      {"memoryKib", c.params.memory_kib},
                                      {"parallelism", c.params.parallelism}});
    EXPECT_EQ(hex(key_bytes(*key)), expected.get<std::string>()) << c.python_password;
  }
}

TEST(CryptoInterop, BoxesOpenOnBothSides) {
  const SecretKey key = key_of(0x10);
  const CipherContext context{"A1-B2", "Doc", "R9", "Note", 3};
  // Written out by hand instead of being taken from the context, so Python refuses the box if the
  // library binds any other bytes.
  const std::string aad = hex(bytes_of("tarnwick.item.v1|a1-b2|doc|r9|Note|3"));

  // The empty plaintext checks a box made of nothing but nonce and tag; 4096 bytes span many
  // 64-byte cipher blocks.
  for (const Bytes& plaintext : {Bytes{}, bytes_of("# A note\n\nwith text"), Bytes(4096, 0xee)}) {
    auto box = seal(plaintext, key, context);
    ASSERT_TRUE(box);
    const Json opened = ask_oracle({{"op", "open"},
                                    {"key", hex(key_bytes(key))},
                                    {"combined", hex(box->sealed_combined)},
                                    {"aad", aad}});
    // Checked before the value is read as a string, so a refusal is reported as such and not as a
    // wrong JSON type.
    ASSERT_TRUE(opened.is_string()) << "Python refused our box";
    EXPECT_EQ(opened.get<std::string>(), hex(plaintext));

    const Json theirs = ask_oracle({{"op", "seal"},
                                    {"key", hex(key_bytes(key))},
                                    {"nonce", "000102030405060708090a0b"},
                                    {"plaintext", hex(plaintext)},
                                    {"aad", aad}});
    // Python returns only the combined bytes, so the other members are filled in here. Generation
    // 3 has to equal the context's, or open would refuse the box before looking at its content.
    const SealedBox their_box{1, "chaChaPoly", 3, unhex(theirs.get<std::string>())};
    auto ours = open(their_box, key, context);
    ASSERT_TRUE(ours) << ours.error().detail();
    EXPECT_EQ(*ours, plaintext);
  }
}

TEST(CryptoInterop, EnvelopesOpenOnBothSides) {
  const SecretKey vault_key = key_of(0x40);
  const KdfParams params{64, 1, 2};
  const std::string password = cat({"caf", e_acute_nfc});

  auto envelope = wrap_vault_key(vault_key, password, "Vault-A", 9, params);
  ASSERT_TRUE(envelope);
  // The salt has to be the envelope's own, because wrapping picks a fresh one on each call. The
  // numbers repeat params, which lists memory first: 64 KiB, 1 pass, 2 lanes.
  const Json wrapping_key = ask_oracle({{"op", "derive"},
                                        {"password", password},
                                        {"salt", hex(envelope->salt)},
                                        {"iterations", 1},
                                        {"memoryKib", 64},
                                        {"parallelism", 2}});
  // The derived key is already hex text, the form in which the oracle takes keys, and is passed on
  // unchanged.
  const Json opened = ask_oracle({{"op", "open"},
                                  {"key", wrapping_key},
                                  {"combined", hex(envelope->sealed_combined)},
                                  {"aad", hex(bytes_of("tarnwick.vault-key.v1|vault-a|9"))}});
  ASSERT_TRUE(opened.is_string()) << "Python refused our envelope";
  EXPECT_EQ(opened.get<std::string>(), hex(key_bytes(vault_key)));

  const Bytes salt(16, 0x77);
  const Json their_wrapping_key = ask_oracle({{"op", "derive"},
                                              {"password", password},
                                              {"salt", hex(salt)},
                                              {"iterations", 1},
                                              {"memoryKib", 64},
                                              {"parallelism", 2}});
  const Json sealed = ask_oracle({{"op", "seal"},
                                  {"key", their_wrapping_key},
                                  {"nonce", "0b0a09080706050403020100"},
                                  {"plaintext", hex(key_bytes(vault_key))},
                                  {"aad", hex(bytes_of("tarnwick.vault-key.v1|vault-a|4"))}});
  // Generation 4 has to match the last field of the associated data Python sealed with, and params
  // and salt those of its derivation. The vault id is given as "VAULT-A" when opening, yet matches
  // "vault-a" because the library lower-cases it.
  const VaultKeyEnvelope theirs{1, "argon2id", params, salt, 4, unhex(sealed.get<std::string>())};
  // The NFD form of the password opens it too.
  auto key = open_vault_key_envelope(theirs, cat({"cafe\xCC\x81"}), "VAULT-A");
  ASSERT_TRUE(key) << key.error().detail();
  EXPECT_EQ(key_bytes(*key), key_bytes(vault_key));
}

TEST(CryptoInterop, PathTokensMatchPythonHmac) {
  const SecretKey key = key_of(0x99);
  const std::string path = cat({"Notes/Caf", e_acute_nfd, ".md"});
  auto token = path_token(path, "VAULT-1", key);
  ASSERT_TRUE(token);
  // The library was given the decomposed path and "VAULT-1"; the message for Python holds the
  // composed path and small letters, so equal tokens confirm both conversions as well as the MAC.
  const Json expected = ask_oracle(
      {{"op", "mac"},
       {"key", hex(key_bytes(key))},
       {"message",
        hex(bytes_of(cat({"tarnwick.path.v1|vault-1|Notes/Caf", e_acute_nfc, ".md"})))}});
  EXPECT_EQ(hex(Bytes(token->begin(), token->end())), expected.get<std::string>());
}

}  // namespace
}  // namespace tarnwick::sync::crypto
