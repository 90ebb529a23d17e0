// The record of the shared arena's sizes that an import takes before it
// changes anything, so that a failed import can roll the arena back to it.
#pragma once

#include <cstdint>

namespace dorv::internal {

struct StrArenaCheckpoint {
  std::uint64_t byte_len = 0;   // length of the byte buffer
  std::uint64_t index_len = 0;  // entries of the position index
  std::uint32_t bytes = 0;      // running totals
  std::uint32_t utf16 = 0;
  std::uint32_t unicode = 0;
  friend bool operator==(const StrArenaCheckpoint&, const StrArenaCheckpoint&) = default;
};

struct ArenaCheckpoint {
  StrArenaCheckpoint strings;
  std::uint64_t containers = 0;
  std::uint64_t root_containers = 0;
  std::uint64_t plain_roots = 0;
  std::uint64_t values = 0;
  friend bool operator==(const ArenaCheckpoint&, const ArenaCheckpoint&) = default;
};

}  // namespace dorv::internal
