// The one call into libargon2.
#include "detail/argon2id.h"

#include <argon2.h>

namespace tarnwick::sync::crypto::detail {
namespace {

// libargon2 takes non-const pointers but only reads its inputs.
std::uint8_t* input(std::span<const std::uint8_t> bytes) {
  // An empty input becomes a null pointer, which goes to libargon2 with length 0, the pair it
  // takes for an absent field.
  return const_cast<std::uint8_t*>(bytes.empty() ? nullptr : bytes.data());
}

}  // namespace

int argon2id(std::span<std::uint8_t> out, std::span<const std::uint8_t> password,
             std::span<const std::uint8_t> salt, std::span<const std::uint8_t> secret,
             std::span<const std::uint8_t> associated_data, const Argon2Costs& costs) {
  // Value-initialised, so both allocator callbacks are null and libargon2 uses its own allocation.
  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<std::uint32_t>(out.size());
  context.pwd = input(password);
  // The context's lengths are 32-bit, so the cast would cut a longer input; derive_wrapping_key
  // bounds password and salt first.
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = input(salt);
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.secret = input(secret);
  context.secretlen = static_cast<std::uint32_t>(secret.size());
  context.ad = input(associated_data);
  context.adlen = static_cast<std::uint32_t>(associated_data.size());
  context.t_cost = costs.iterations;
  context.m_cost = costs.memory_kib;
  context.lanes = costs.parallelism;
  context.threads = costs.parallelism;
  context.version = ARGON2_VERSION_13;
  // The default flags leave the password and secret buffers unwritten; the clearing flags would
  // write through the pointers that input() stripped of const.
  context.flags = ARGON2_DEFAULT_FLAGS;
  return argon2_ctx(&context, Argon2_id);
}

}  // namespace tarnwick::sync::crypto::detail
