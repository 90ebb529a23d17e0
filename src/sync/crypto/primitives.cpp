// libsodium behind the primitives. The library is started once, on first use.
#include "detail/primitives.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace tarnwick::sync::crypto::detail {
namespace {

// Wraps libsodium calls for random bytes, ChaCha20-Poly1305 sealing and opening, SHA-256 and
// HMAC-SHA-256. Each wrapper first calls ensure_started, whose function-local static runs
// sodium_init once even when threads race; a failed start aborts the process. A sealed message is
// one buffer holding nonce, ciphertext and tag in that order, and seal_combined and open_combined
// must agree on that layout.
void ensure_started() {
  static const bool started = sodium_init() >= 0;
  if (!started) {
    std::fputs("libsodium could not start\n", stderr);
    std::abort();
  }
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
  ensure_started();
  randombytes_buf(out.data(), out.size());
}

// The caller must put a fresh nonce into the first nonce_size bytes of out beforehand: it is read
// from there, not made here. A 5-byte plaintext needs an out of 12 + 5 + 16 = 33 bytes.
bool seal_combined(std::span<const std::uint8_t> plaintext, const SecretKey& key,
                   std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out) {
  ensure_started();
  if (out.size() != nonce_size + plaintext.size() + tag_size)
    return false;
  unsigned long long written = 0;
  return crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + nonce_size, &written,
                                                   plaintext.data(), plaintext.size(),
                                                   associated_data.data(), associated_data.size(),
                                                   nullptr, out.data(), key.bytes().data()) == 0 &&
         written == plaintext.size() + tag_size;
}

bool open_combined(std::span<const std::uint8_t> combined, const SecretKey& key,
                   std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out) {
  ensure_started();
  // The minimum is tested first because the subtraction is unsigned and would wrap on a shorter
  // input.
  if (combined.size() < nonce_size + tag_size ||
      out.size() != combined.size() - nonce_size - tag_size)
    return false;
  const auto sealed = combined.subspan(nonce_size);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(
          out.data(), &written, nullptr, sealed.data(), sealed.size(), associated_data.data(),
          associated_data.size(), combined.data(), key.bytes().data()) != 0 ||
      written != out.size()) {
    // A failed open leaves no partial plaintext in the caller's buffer.
    secure::wipe(out.data(), out.size());
    return false;
  }
  return true;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
  ensure_started();
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return digest;
}

std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key,
                                         std::span<const std::uint8_t> message) {
  ensure_started();
  std::array<std::uint8_t, 32> mac{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, message.data(), message.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  // The state is derived from the key, so it is wiped before the stack frame is released.
  secure::wipe(&state, sizeof state);
  return mac;
}

}  // namespace tarnwick::sync::crypto::detail
