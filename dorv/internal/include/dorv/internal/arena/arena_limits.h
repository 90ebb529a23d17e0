// The widths of the shared arena, and the refusal a store request meets when
// it would go past one.
//
// The widths come from the data model: a container handle has 27 slot bits,
// the string arena's offsets are 32 bits, and a value range is a pair of 32-bit
// offsets whose start 2,147,483,647 marks a placeholder run. Beside them one
// registration may add mergeable ancestors whose names hold at most 16 MiB
// together: every ancestor of a mergeable child is registered with its own
// name, so one long nested name would otherwise cost memory quadratic in its
// length. A request from decoded data that would go past a limit is refused
// with an ArenaLimit, which decoders answer as corrupted data; a local edit
// that reaches one stops the program (see SharedArena).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dorv::internal {

enum class ArenaLimit : std::uint8_t { containers, text_bytes, values, mergeable_names };

struct ArenaLimits {
  std::uint32_t containers = std::uint32_t{1} << 27;
  std::uint64_t text_bytes = 0xFFFF'FFFF;
  std::uint32_t values = 0x7FFF'FFFF;
  std::size_t mergeable_names = std::size_t{16} << 20;

  // These limits, none above the data model's widths.
  ArenaLimits clamped() const;
};

}  // namespace dorv::internal
