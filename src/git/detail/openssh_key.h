// The two OpenSSH texts of an Ed25519 key pair.
//
// Public key line: "ssh-ed25519 {base64 of the public blob}", then a space
// and the comment when there is one. The public blob is two strings: the key
// type "ssh-ed25519" and the 32-byte public key. A string is a 32-bit
// big-endian length followed by that many bytes.
//
// Private key file, unencrypted ("openssh-key-v1"): the bytes
//   "openssh-key-v1" and a NUL,
//   string cipher "none", string KDF "none", string KDF options (empty),
//   uint32 number of keys (1),
//   string public blob (as above),
//   string private section,
// where the private section is
//   uint32 check value, the same uint32 again,
//   string "ssh-ed25519", string public key (32 bytes),
//   string private key (64 bytes: the 32-byte seed, then the public key),
//   string comment,
//   padding bytes 1, 2, 3, ... up to a multiple of 8 (the block size of the
//   cipher "none").
// The file is "-----BEGIN OPENSSH PRIVATE KEY-----", the Base64 of those bytes
// in lines of 70 characters, and "-----END OPENSSH PRIVATE KEY-----", each
// line ended by LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/secure/wipe.h"

namespace tarnwick::git::detail {

struct Ed25519Pair {
  std::array<std::uint8_t, 32> public_key{};
  // The seed followed by the public key, as libsodium keeps a signing key.
  secure::SecureBytes secret_key;
};

std::string openssh_public_line(const std::array<std::uint8_t, 32>& public_key,
                                std::string_view comment);

// The private key file's text. The caller wipes it when done.
std::string openssh_private_file(const Ed25519Pair& pair, std::uint32_t check,
                                 std::string_view comment);

}  // namespace tarnwick::git::detail
