// Test keys and signatures in the signed-file format, made with libsodium:
// a fresh Ed25519 key pair with a random key id, its public-key file, and
// signature files over given bytes ("Ed" over the bytes, "ED" over their
// BLAKE2b-512 hash).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/json/base64.h"

namespace tarnwick::updater::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

class SigningKey {
 public:
  SigningKey() {
    if (sodium_init() < 0)
      std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  std::array<std::uint8_t, 8>& key_id() { return key_id_; }

  std::string public_key_file(std::string_view algorithm = "Ed") const {
    std::string raw(algorithm);
    raw.append(key_id_.begin(), key_id_.end());
    raw.append(public_key_.begin(), public_key_.end());
    return "untrusted comment: test public key\n" + json::base64_encode(raw) + "\n";
  }
  // The public-key file as the settings carry it.
  std::string public_key_setting() const { return json::base64_encode(public_key_file()); }

  // A signature file over `data`.
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1781000000\tfile:tarnwick") const {
    std::array<std::uint8_t, 64> signature{};
    if (prehashed) {
      std::array<std::uint8_t, 64> hash{};
      crypto_generichash(hash.data(), hash.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
      crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
    } else {
      crypto_sign_detached(signature.data(), nullptr,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           secret_key_.data());
    }
    std::string covered(signature.begin(), signature.end());
    covered += trusted_comment;
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                         secret_key_.data());
    std::string line(prehashed ? "ED" : "Ed");
    line.append(key_id_.begin(), key_id_.end());
    line.append(signature.begin(), signature.end());
    return "untrusted comment: signature from the test key\n" + json::base64_encode(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           json::base64_encode(std::string(global.begin(), global.end())) + "\n";
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace tarnwick::updater::testing
