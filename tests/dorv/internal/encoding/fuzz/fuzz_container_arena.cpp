// Fuzzes the container-table reader and the rebuilding of ids from its rows:
// whatever the bytes, an error or a table that writes back and reads again
// unchanged, each row an id or DecodeDataCorruptionError.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/columnar/to_dorv_error.h"
#include "dorv/internal/encoding/container_arena.h"

using dorv::internal::ContainerArena;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte sizes the key and peer tables the rows refer to.
  if (size == 0) {
    return 0;
  }
  const std::size_t tables = data[0] % 8;
  const auto table = ContainerArena::decode(dorv::bytes::ByteView(data + 1, size - 1));
  if (!table) {
    (void)dorv::columnar::to_dorv_error(table.error()).message();
    return 0;
  }
  const auto again = ContainerArena::decode(table->encode());
  if (!again || again->rows != table->rows) {
    std::abort();
  }
  std::vector<dorv::common::InternalString> keys;
  std::vector<dorv::common::PeerID> peers;
  for (std::size_t i = 0; i < tables; ++i) {
    keys.emplace_back(std::string(i * 3, 'k'));
    peers.push_back(i * 0x1'0000'0001ULL);
  }
  for (const auto& row : table->rows) {
    const auto id = row.as_container_id(keys, peers);
    if (!id) {
      if (!id.error().is<dorv::common::DorvError::DecodeDataCorruptionError>()) {
        std::abort();
      }
      continue;
    }
    if (id->is_root() != row.is_root || id->container_type().to_byte_code() != row.kind) {
      std::abort();
    }
  }
  return 0;
}
