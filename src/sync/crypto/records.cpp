// Reading and writing the records' JSON forms.
#include "tarnwick/sync/crypto/records.h"

#include "tarnwick/json/record.h"

namespace tarnwick::sync::crypto {

using json::Json;
using json::RecordReader;

// Converts the crypto records between JSON and their structs. Each from_json opens a RecordReader
// with the record's name and field count, hands it every member by index and key, and lets finish
// give either the filled record or an error text. Each to_json writes the same keys that its
// from_json reads, so a key must be changed on both sides together. Values are only carried across
// here; the crypto functions that use the records give them meaning.
std::expected<CipherContext, std::string> CipherContext::from_json(const Json& value) {
  auto reader = RecordReader::open(value, {.name = json_name, .fields = 5});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  CipherContext context;
  reader->field(0, "vaultId", context.vault_id)
      .field(1, "itemId", context.item_id)
      .field(2, "revisionId", context.revision_id)
      .field(3, "itemKind", context.item_kind)
      .field(4, "keyGeneration", context.key_generation);
  return reader->finish(std::move(context));
}

// Field count and indices go together: 4 fields means indices 0 to 3, so a new field needs the
// next index, a larger count and a line in to_json. The version and algorithm are taken as read
// and compared with nothing here.
std::expected<SealedBox, std::string> SealedBox::from_json(const Json& value) {
  auto reader = RecordReader::open(value, {.name = json_name, .fields = 4});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  SealedBox box;
  reader->field(0, "envelopeVersion", box.envelope_version)
      .field(1, "algorithm", box.algorithm)
      .field(2, "keyGeneration", box.key_generation)
      .field(3, "sealedCombined", box.sealed_combined);
  return reader->finish(std::move(box));
}

// The key generation is written in clear beside the sealed bytes, so a reader can see it without
// opening the box.
Json SealedBox::to_json() const {
  Json object = Json::object();
  object["envelopeVersion"] = envelope_version;
  object["algorithm"] = algorithm;
  object["keyGeneration"] = key_generation;
  object["sealedCombined"] = sealed_combined;
  return object;
}

std::expected<KdfParams, std::string> KdfParams::from_json(const Json& value) {
  auto reader = RecordReader::open(value, {.name = json_name, .fields = 3});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  KdfParams params;
  reader->field(0, "memoryKib", params.memory_kib)
      .field(1, "iterations", params.iterations)
      .field(2, "parallelism", params.parallelism);
  return reader->finish(params);
}

Json KdfParams::to_json() const {
  Json object = Json::object();
  object["memoryKib"] = memory_kib;
  object["iterations"] = iterations;
  object["parallelism"] = parallelism;
  return object;
}

// The salt and KDF settings travel with the sealed key because the same password gives the same
// wrapping key only with the same salt and settings.
std::expected<VaultKeyEnvelope, std::string> VaultKeyEnvelope::from_json(const Json& value) {
  auto reader = RecordReader::open(value, {.name = json_name, .fields = 6});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  VaultKeyEnvelope envelope;
  reader->field(0, "envelopeVersion", envelope.envelope_version)
      .field(1, "kdf", envelope.kdf)
      .field(2, "kdfParams", envelope.kdf_params)
      .field(3, "salt", envelope.salt)
      .field(4, "keyGeneration", envelope.key_generation)
      .field(5, "sealedCombined", envelope.sealed_combined);
  return reader->finish(std::move(envelope));
}

Json VaultKeyEnvelope::to_json() const {
  Json object = Json::object();
  object["envelopeVersion"] = envelope_version;
  object["kdf"] = kdf;
  // Nested as an object of its own, built by KdfParams::to_json, so a setting added there appears
  // here too.
  object["kdfParams"] = kdf_params.to_json();
  object["salt"] = salt;
  object["keyGeneration"] = key_generation;
  object["sealedCombined"] = sealed_combined;
  return object;
}

}  // namespace tarnwick::sync::crypto
