// Reading and checking public keys and signatures of the signed-file format
// (described in signature.h) with libsodium.
#include "tarnwick/updater/signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "tarnwick/json/base64.h"

namespace tarnwick::updater {
namespace {

// Turns the text of public keys and signatures into structs and checks downloaded bytes against
// them. The decode functions undo an outer Base64 layer and hand the text to the parse functions,
// which demand an exact number of lines, check the comment prefixes, and cut the Base64 lines at
// fixed offsets. The verify step takes both structs, compares key ids, then checks the signature
// of the data and a second signature that covers the first one and the trusted comment. Failures
// come back as an UpdaterError whose kind says whether the key or the signature was at fault.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

UpdaterError key_error(std::string text) {
  return {UpdaterError::Kind::key, "The update key is not valid: " + std::move(text)};
}

// The text continues the sentence "The update's signature ...", so callers pass a fragment that
// starts in the middle of it.
UpdaterError signature_error(std::string text) {
  return {UpdaterError::Kind::signature, "The update's signature " + std::move(text)};
}

// sodium_init returns 0 on first use, 1 when already started and -1 on failure, hence the test for
// not negative. The static makes it run once even with several threads, and a failure is
// remembered as well.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The file's lines without their ends; one end after the last line is allowed.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    // Without a further line end, the last line has been stored. With one, "a\nb\n" leaves an
    // empty rest and gives two lines, while "a\nb\n\n" gives a third, empty line that the callers'
    // exact counts refuse.
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The exact size is what lets callers index the result at fixed offsets without further checks.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view text, std::size_t size) {
  auto bytes = json::base64_decode(text);
  if (!bytes || bytes->size() != size)
    return std::nullopt;
  return std::move(*bytes);
}

// N comes from the destination array. The caller must make sure that `from` + N does not pass the
// end of `bytes`; here decode_exact has fixed the size beforehand.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes,
               std::size_t from) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
}

// The decoded text is itself a file with Base64 lines in it, so a key or signature given this way
// is decoded twice.
std::optional<std::string> text_of_base64(std::string_view base64_text) {
  auto bytes = json::base64_decode(base64_text);
  if (!bytes)
    return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::string out;
  char digits[3];
  // The id is printed from its last byte to its first, as a little-endian number is read: an id
  // that begins with 0x0A and ends with 0xFF gives text from "FF" to "0A".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(digits, sizeof digits, "%02X", *it);
    out += digits;
  }
  return out;
}

std::expected<PublicKey, UpdaterError> parse_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 2)
    return std::unexpected(key_error("expected a comment line and a key line"));
  if (!lines[0].starts_with(kUntrusted))
    return std::unexpected(key_error("the first line is not an untrusted comment"));
  // 42 bytes are 2 algorithm letters, 8 of key id and 32 of Ed25519 key, which gives the offsets 2
  // and 10 below.
  auto bytes = decode_exact(lines[1], 42);
  if (!bytes)
    return std::unexpected(key_error("the key line is not the Base64 of 42 bytes"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(key_error("the key is not an Ed25519 key"));
  PublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

std::expected<PublicKey, UpdaterError> decode_public_key(std::string_view base64_text) {
  auto text = text_of_base64(base64_text);
  if (!text)
    return std::unexpected(key_error("the setting is not standard Base64"));
  return parse_public_key(*text);
}

std::expected<Signature, UpdaterError> parse_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4)
    return std::unexpected(signature_error("is not a four-line signature file"));
  if (!lines[0].starts_with(kUntrusted))
    return std::unexpected(signature_error("does not begin with an untrusted comment"));
  if (!lines[2].starts_with(kTrusted))
    return std::unexpected(signature_error("has no trusted comment on its third line"));
  // 74 bytes are 2 algorithm letters, 8 of key id and 64 of signature.
  auto bytes = decode_exact(lines[1], 74);
  if (!bytes)
    return std::unexpected(signature_error("line is not the Base64 of 74 bytes"));
  auto global = decode_exact(lines[3], 64);
  if (!global)
    return std::unexpected(signature_error("has a global signature that is not 64 bytes"));
  Signature signature;
  if ((*bytes)[0] != 'E')
    return std::unexpected(signature_error("uses an unknown algorithm"));
  // A capital "D" means that the signature was made over a hash of the file, a small "d" that it
  // was made over the file's own bytes; verify picks its input by this flag.
  if ((*bytes)[1] == 'D')
    signature.prehashed = true;
  else if ((*bytes)[1] != 'd')
    return std::unexpected(signature_error("uses an unknown algorithm"));
  copy_into(signature.key_id, *bytes, 2);
  copy_into(signature.signature, *bytes, 10);
  // The prefix is cut off because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(signature.global_signature, *global, 0);
  return signature;
}

std::expected<Signature, UpdaterError> decode_signature(std::string_view base64_text) {
  auto text = text_of_base64(base64_text);
  if (!text)
    return std::unexpected(signature_error("is not standard Base64"));
  return parse_signature(*text);
}

std::expected<void, UpdaterError> verify(const PublicKey& key, const Signature& signature,
                                         std::span<const std::uint8_t> data) {
  if (!sodium_ready())
    return std::unexpected(signature_error("cannot be checked: libsodium did not start"));
  // Comparing ids first gives a message that names both keys instead of a plain mismatch. Equal
  // ids prove nothing by themselves; the checks below do.
  if (signature.key_id != key.key_id)
    return std::unexpected(signature_error("was made with the key " +
                                           key_id_text(signature.key_id) +
                                           ", not with the update key " + key_id_text(key.key_id)));
  int checked = -1;
  if (signature.prehashed) {
    // The hash is unkeyed BLAKE2b at its full length of 64 bytes. Another length would give a
    // different hash and no signature would match.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                          key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                          key.key.data());
  }
  if (checked != 0)
    return std::unexpected(signature_error("does not match the downloaded file"));
  // The order matters: the 64 signature bytes come first, then the comment without its prefix.
  // Covering the signature ties the comment to this very file, so a comment from another release
  // does not pass.
  std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(),
                                  key.key.data()) != 0)
    return std::unexpected(signature_error("has a trusted comment that was not signed"));
  return {};
}

}  // namespace tarnwick::updater
