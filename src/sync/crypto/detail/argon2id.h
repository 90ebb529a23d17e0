// One Argon2id computation (version 0x13) through libargon2, writing the tag
// straight into `out`. Its memory blocks are wiped by libargon2 when freed.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick::sync::crypto::detail {

struct Argon2Costs {
  std::uint32_t memory_kib;
  std::uint32_t iterations;
  std::uint32_t parallelism;  // lanes, and threads to fill them
};

// libargon2's result code: ARGON2_OK (0) or a negative error.
int argon2id(std::span<std::uint8_t> out, std::span<const std::uint8_t> password,
             std::span<const std::uint8_t> salt, std::span<const std::uint8_t> secret,
             std::span<const std::uint8_t> associated_data, const Argon2Costs& costs);

}  // namespace tarnwick::sync::crypto::detail
