// Deriving a wrapping key from a password. Every setting is checked against
// its minimum and then its bound before anything else, then the salt and the
// password lengths, so a hostile envelope is refused before Argon2 reserves
// its working memory.
#include <argon2.h>

#include <cctype>
#include <limits>

#include "detail/argon2id.h"
#include "tarnwick/secure/wipe.h"
#include "tarnwick/sync/crypto/crypto.h"
#include "tarnwick/unicode/unicode.h"

namespace tarnwick::sync::crypto {
namespace {

constexpr std::size_t min_salt_size = 8;
constexpr std::size_t max_input_size = std::numeric_limits<std::uint32_t>::max();

std::unexpected<SyncCryptoError> refuse(std::string detail) {
  return std::unexpected(SyncCryptoError::invalid_key(std::move(detail)));
}

std::expected<void, SyncCryptoError> check(const KdfParams& params,
                                           std::span<const std::uint8_t> salt,
                                           std::string_view password) {
  const std::uint32_t m = params.memory_kib;
  const std::uint32_t p = params.parallelism;
  // The lane minimum wraps like the 32-bit product it is.
  if (m < 8 || m < static_cast<std::uint32_t>(8u * p))
    return refuse("memory cost is too small");
  if (m > max_memory_kib)
    return refuse("memory cost is too large");
  if (params.iterations == 0)
    return refuse("time cost is too small");
  if (params.iterations > max_iterations)
    return refuse("time cost is too large");
  if (p == 0)
    return refuse("not enough threads");
  if (p > max_parallelism)
    return refuse("too many threads");
  if (salt.size() < min_salt_size)
    return refuse("salt is too short");
  if (salt.size() > max_input_size)
    return refuse("salt is too long");
  if (password.size() > max_input_size || password.size() > unicode::max_text_size)
    return refuse("password is too long");
  return {};
}

// libargon2's message with a lower-case first letter, for failures the checks
// above leave possible (memory that cannot be had).
std::string argon2_failure(int code) {
  std::string text = argon2_error_message(code);
  if (!text.empty())
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::expected<SecretKey, SyncCryptoError> derive_wrapping_key(std::string_view password,
                                                              std::span<const std::uint8_t> salt,
                                                              const KdfParams& params) {
  if (auto checked = check(params, salt, password); !checked)
    return std::unexpected(std::move(checked.error()));
  std::string normalized = unicode::nfc(password);
  secure::WipeOnExit wipe_normalized(normalized);
  const auto password_bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(normalized.data()), normalized.size());
  int code = ARGON2_OK;
  SecretKey key = SecretKey::filled([&](std::span<std::uint8_t, SecretKey::size> out) {
    code = detail::argon2id(out, password_bytes, salt, {}, {},
                            {params.memory_kib, params.iterations, params.parallelism});
  });
  if (code != ARGON2_OK)
    return refuse(argon2_failure(code));
  return key;
}

}  // namespace tarnwick::sync::crypto
