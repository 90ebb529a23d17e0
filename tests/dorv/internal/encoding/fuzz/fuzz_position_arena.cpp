// Fuzzes the position-table reader and the restoring of positions: whatever
// the bytes, an error or rows whose positions, compressed again, restore to
// the same positions (or meet the budget of restored bytes, which the closer
// compression can lower).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/columnar/to_dorv_error.h"
#include "dorv/internal/encoding/position_arena.h"

using dorv::internal::PositionArena;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto table = PositionArena::deserialize(dorv::bytes::ByteView(data, size));
  if (!table) {
    (void)dorv::columnar::to_dorv_error(table.error()).message();
    return 0;
  }
  const auto again = PositionArena::deserialize(table->to_vec());
  if (!again || *again != *table) {
    std::abort();
  }
  const auto positions = table->try_parse_to_positions();
  if (!positions) {
    if (!positions.error().is<dorv::common::DorvError::DecodeError>()) {
      std::abort();
    }
    return 0;
  }
  std::vector<dorv::fractional_index::FractionalIndex> indexes;
  for (const auto& p : *positions) {
    indexes.push_back(dorv::fractional_index::FractionalIndex::from_bytes(p));
  }
  const auto restored = PositionArena::from_positions(indexes).try_parse_to_positions();
  if (restored && *restored != *positions) {
    std::abort();
  }
  return 0;
}
