// The records' JSON forms: compact output with the keys in order, the object
// and array forms on input, and the reader's messages.
#include <gtest/gtest.h>

#include "tarnwick/json/read.h"
#include "tarnwick/sync/crypto/crypto.h"

namespace tarnwick::sync::crypto {
namespace {

using json::Json;

// Pins the JSON contract of the records in three directions: the exact text written, the values
// read back from objects and arrays, and the exact message for each malformed input. Literals pass
// through this strict parser first, so a typing mistake in a test is reported with its text, and
// the reader then sees a null value instead of a missing one. Record checks and parser checks stay
// apart that way: the messages in the table come from json::read, not from parsing.
Json parse(std::string_view text) {
  auto parsed = json::parse_strict(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Json();
}

TEST(CryptoRecords, WrittenCompactInOrder) {
  const SealedBox box{1, "chaChaPoly", 3, {0, 1, 255}};
  EXPECT_EQ(json::dump(box.to_json()),
            R"({"envelopeVersion":1,"algorithm":"chaChaPoly","keyGeneration":3,)"
            R"("sealedCombined":[0,1,255]})");
  // Using the default settings here pins their values too: 19456 KiB, 2 passes and 1 lane. A
  // changed default breaks this test.
  const VaultKeyEnvelope envelope{1, "argon2id", default_kdf_params, {9, 8}, 1, {7}};
  EXPECT_EQ(json::dump(envelope.to_json()),
            R"({"envelopeVersion":1,"kdf":"argon2id","kdfParams":{"memoryKib":19456,)"
            R"("iterations":2,"parallelism":1},"salt":[9,8],"keyGeneration":1,)"
            R"("sealedCombined":[7]})");
}

TEST(CryptoRecords, ReadFromEitherForm) {
  const SealedBox box{1, "chaChaPoly", 3, {0, 1, 255}};
  EXPECT_EQ(*json::read<SealedBox>(box.to_json()), box);
  // Keys may come in any order, and the unknown key "extra" is skipped without an error.
  EXPECT_EQ(
      *json::read<SealedBox>(parse(R"({"sealedCombined":[0,1,255],"extra":null,"keyGeneration":3,)"
                                   R"("algorithm":"chaChaPoly","envelopeVersion":1})")),
      box);
  // In the array form position replaces the name, in the same order in which the object's keys are
  // written.
  EXPECT_EQ(*json::read<SealedBox>(parse(R"([1,"chaChaPoly",3,[0,1,255]])")), box);

  // Generation 4294967295 is the largest that fits its 32 bits. In the array form below, the
  // nested settings are an array as well.
  const VaultKeyEnvelope envelope{1, "argon2id", {64, 3, 4}, {9, 8}, 4294967295u, {7}};
  EXPECT_EQ(*json::read<VaultKeyEnvelope>(envelope.to_json()), envelope);
  EXPECT_EQ(*json::read<VaultKeyEnvelope>(parse(R"([1,"argon2id",[64,3,4],[9,8],4294967295,[7]])")),
            envelope);

  // The order is vault, item, revision, kind, generation. Reading keeps the capitals; ids are
  // lower-cased only when the associated data is built.
  const auto context = json::read<CipherContext>(parse(R"(["V","I","R","K",65535])"));
  ASSERT_TRUE(context);
  EXPECT_EQ(context->vault_id, "V");
  EXPECT_EQ(context->item_kind, "K");
  EXPECT_EQ(context->key_generation, 65535u);
  const auto object = json::read<CipherContext>(parse(
      R"({"keyGeneration":1,"itemKind":"Note","revisionId":"r","itemId":"i","vaultId":"v"})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->revision_id, "r");
}

// Every instantiation has the same signature, so a table row can choose its record type with a
// plain function pointer. An input that is accepted gives "ok", which then differs visibly from
// the message the row expects.
template <class T>
std::string error_of(std::string_view text) {
  auto read = json::read<T>(parse(text));
  return read ? "ok" : read.error();
}

TEST(CryptoRecords, ReaderMessages) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* json;
    const char* message;
  };
  // Several rows sit one step past a limit: 65536 for u16, 4294967296 for u32, 256 for u8. A whole
  // number written as 1.0 is still refused, since its form decides and not its value, and bytes
  // must be an array of numbers, not a string. Where several keys are absent the first in written
  // order is named: an envelope with only its version lacks five and reports `kdf`. A fault in
  // nested settings gives the bare message, without the path to it.
  const Case cases[] = {
      {error_of<SealedBox>, R"({"envelopeVersion":1,"keyGeneration":1,"sealedCombined":[]})",
       "missing field `algorithm`"},
      {error_of<SealedBox>, R"([1,"chaChaPoly",1])",
       "invalid length 3, expected struct SealedBox with 4 elements"},
      {error_of<SealedBox>, R"([1,"chaChaPoly",1,[],0])",
       "invalid length 5, expected fewer elements in array"},
      {error_of<SealedBox>, R"("box")", "invalid type: string \"box\", expected struct SealedBox"},
      {error_of<SealedBox>, R"([65536,"chaChaPoly",1,[]])",
       "invalid value: integer `65536`, expected u16"},
      {error_of<SealedBox>, R"([1,"chaChaPoly",-1,[]])",
       "invalid value: integer `-1`, expected u32"},
      {error_of<SealedBox>, R"([1,"chaChaPoly",4294967296,[]])",
       "invalid value: integer `4294967296`, expected u32"},
      {error_of<SealedBox>, R"([1,"chaChaPoly",1.0,[]])",
       "invalid type: floating point `1.0`, expected u32"},
      {error_of<SealedBox>, R"([1,2,1,[]])", "invalid type: integer `2`, expected a string"},
      {error_of<SealedBox>, R"([1,"chaChaPoly",1,"AAEC"])",
       "invalid type: string \"AAEC\", expected a sequence"},
      {error_of<SealedBox>, R"([1,"chaChaPoly",1,[0,256]])",
       "invalid value: integer `256`, expected u8"},
      {error_of<SealedBox>, R"([1,"chaChaPoly",1,[-1]])",
       "invalid value: integer `-1`, expected u8"},
      {error_of<KdfParams>, R"({"memoryKib":8,"iterations":1})", "missing field `parallelism`"},
      {error_of<KdfParams>, R"([8,1])",
       "invalid length 2, expected struct KdfParams with 3 elements"},
      {error_of<VaultKeyEnvelope>, R"([1,"argon2id","cheap",[],1,[]])",
       "invalid type: string \"cheap\", expected struct KdfParams"},
      {error_of<VaultKeyEnvelope>, R"([1,"argon2id",[8,1,4294967296],[],1,[]])",
       "invalid value: integer `4294967296`, expected u32"},
      {error_of<VaultKeyEnvelope>, R"({"envelopeVersion":1})", "missing field `kdf`"},
      {error_of<VaultKeyEnvelope>, R"(null)",
       "invalid type: null, expected struct VaultKeyEnvelope"},
      {error_of<CipherContext>, R"(["v","i","r","k","1"])",
       "invalid type: string \"1\", expected u32"},
      {error_of<CipherContext>, R"({"vaultId":"v","itemId":"i","revisionId":"r","itemKind":"k"})",
       "missing field `keyGeneration`"},
      {error_of<CipherContext>, R"(7)", "invalid type: integer `7`, expected struct CipherContext"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.read(c.json), c.message) << c.json;

  // A member named twice never reaches the reader.
  auto duplicate = json::parse_strict(R"({"salt":[1],"salt":[2]})");
  // The parser itself refuses the text, so there is no value in which one of the two salts could
  // silently win.
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "duplicate field `salt`");
}

TEST(CryptoRecords, ErrorForms) {
  EXPECT_EQ(json::dump(SyncCryptoError::invalid_key("vault a is locked").to_json()),
            R"({"kind":"invalidKey","detail":"vault a is locked"})");
  EXPECT_EQ(json::dump(SyncCryptoError::unsupported_envelope("kdf x").to_json()),
            R"({"kind":"unsupportedEnvelope","detail":"kdf x"})");
  // This kind has no detail, and the key is left out altogether instead of being written as an
  // empty string.
  EXPECT_EQ(json::dump(SyncCryptoError::authentication_failed().to_json()),
            R"({"kind":"authenticationFailed"})");
}

}  // namespace
}  // namespace tarnwick::sync::crypto
