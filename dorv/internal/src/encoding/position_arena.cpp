// Prefix compression of tree positions, and their restoration.
#include "dorv/internal/encoding/position_arena.h"

#include <algorithm>
#include <string>

#include "dorv/columnar/columns.h"

namespace dorv::internal {
namespace {

// The positions restored from one table may hold this many bytes for each
// byte its rows hold, plus the slack.
constexpr std::uint64_t kRestoredPerRowByte = 64;
// With the slack, two rows holding 3 and 1 rest bytes may restore up to 64 * 4 + 64 * 2 + 1048576
// = 1048960 bytes.
constexpr std::uint64_t kRestoredSlack = std::uint64_t{1} << 20;

std::unexpected<common::DorvError> position_error(const char* what) {
  return std::unexpected(common::DorvError(
      common::DorvError::DecodeError{std::string("Decode position arena failed: ") + what}));
}

}  // namespace

// Each row keeps how many leading bytes it shares with the position just before it, then the bytes
// that differ. Positions {1,2,3} and {1,2,5,6} become (0, {1,2,3}) and (2, {5,6}). The first row
// gets prefix 0 because `previous` starts empty, and try_parse_to_positions requires that.
PositionArena PositionArena::from_positions(
    std::span<const fractional_index::FractionalIndex> positions) {
  PositionArena arena;
  arena.rows.reserve(positions.size());
  bytes::ByteView previous;
  for (const auto& position : positions) {
    const bytes::ByteView current = position.as_bytes();
    // std::mismatch is bounded by its first range only, so the shorter length keeps it from
    // reading past the end of `previous`.
    const std::size_t shorter = std::min(previous.size(), current.size());
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(current.begin(), current.begin() + shorter, previous.begin()).first -
        current.begin());
    arena.rows.push_back(columnar::PositionDelta{
        common, std::vector<std::uint8_t>(current.begin() + common, current.end())});
    previous = current;
  }
  return arena;
}

std::vector<std::uint8_t> PositionArena::to_vec() const {
  return columnar::to_vec(rows);
}

// Only the row encoding is decoded here; whether the prefix lengths fit together is checked in
// try_parse_to_positions.
columnar::Result<PositionArena> PositionArena::deserialize(bytes::ByteView bytes) {
  auto rows = columnar::from_bytes<columnar::PositionDelta>(bytes);
  if (!rows) {
    return std::unexpected(std::move(rows.error()));
  }
  return PositionArena{std::move(*rows)};
}

std::expected<std::vector<std::vector<std::uint8_t>>, common::DorvError>
PositionArena::try_parse_to_positions() const {
  // The budget is summed over all rows before anything is restored. A 1000-byte row followed by
  // rows of prefix 1000 and no rest costs 1000 bytes for each of them but earns only 64, so long
  // runs of such rows are refused.
  std::uint64_t budget = kRestoredSlack;
  for (const auto& row : rows) {
    budget += kRestoredPerRowByte * (1 + row.rest.size());
  }
  std::vector<std::vector<std::uint8_t>> positions;
  positions.reserve(rows.size());
  std::uint64_t restored = 0;
  for (const auto& row : rows) {
    if (positions.empty() && row.common_prefix_length != 0) {
      return position_error("first common prefix is nonzero");
    }
    const std::size_t previous_len = positions.empty() ? 0 : positions.back().size();
    if (row.common_prefix_length > previous_len) {
      return position_error("common prefix out of range");
    }
    const std::uint64_t len = row.common_prefix_length + row.rest.size();
    // The first test catches a sum that wrapped round. The subtraction cannot wrap, because
    // `restored` grows only by lengths that passed this check.
    if (len < row.common_prefix_length || len > budget - restored) {
      return position_error("position length overflow");
    }
    restored += len;
    std::vector<std::uint8_t> position;
    position.reserve(static_cast<std::size_t>(len));
    if (!positions.empty()) {
      const auto& previous = positions.back();
      position.assign(previous.begin(),
                      previous.begin() + static_cast<std::ptrdiff_t>(row.common_prefix_length));
    }
    position.insert(position.end(), row.rest.begin(), row.rest.end());
    positions.push_back(std::move(position));
  }
  return positions;
}

}  // namespace dorv::internal
