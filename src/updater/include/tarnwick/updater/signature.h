// Ed25519 public keys and detached signatures in the two-line signed-file
// format the release process produces, and their verification.
//
// A public-key file is two lines: an untrusted comment ("untrusted comment: "
// and any text), then the Base64 of 42 bytes: the algorithm id "Ed", the
// 8-byte key id and the 32-byte Ed25519 public key.
//
// A signature file is four lines: an untrusted comment; the Base64 of 74
// bytes: the algorithm id, the 8-byte key id of the signing key and the
// 64-byte Ed25519 signature; a trusted comment ("trusted comment: " and its
// text); and the Base64 of the 64-byte global signature, made with the same
// key over the signature bytes followed by the trusted comment's text. The
// algorithm id "Ed" signs the file's bytes themselves; "ED" signs their
// 64-byte BLAKE2b hash. Lines end in "\n" (a "\r" before it is allowed); the
// last line's end is optional.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "tarnwick/updater/error.h"

namespace tarnwick::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as the release tools print it: 16 upper-case hex digits, the
// last byte first.
std::string key_id_text(const KeyId& id);

// The text of a public-key file.
std::expected<PublicKey, UpdaterError> parse_public_key(std::string_view file_text);
// The standard Base64 of a public-key file's text, as the settings carry it.
std::expected<PublicKey, UpdaterError> decode_public_key(std::string_view base64_text);

// The text of a signature file.
std::expected<Signature, UpdaterError> parse_signature(std::string_view file_text);
// The standard Base64 of a signature file's text, as the release manifest
// carries it.
std::expected<Signature, UpdaterError> decode_signature(std::string_view base64_text);

// Succeeds only when the signature was made by `key` over `data` and its
// global signature covers the trusted comment.
std::expected<void, UpdaterError> verify(const PublicKey& key, const Signature& signature,
                                         std::span<const std::uint8_t> data);

}  // namespace tarnwick::updater
