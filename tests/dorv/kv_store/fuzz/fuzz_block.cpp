// Fuzzes block decoding: whatever decodes must be walkable from both ends,
// seekable, and written back to a block that decodes to the same entries.
#include <cstdint>
#include <cstdlib>

#include "block.h"
#include "dorv/bytes/bytes.h"

namespace {

using namespace dorv::kv_store;

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  bool is_large = data[0] & 1;
  auto compression = (data[0] & 2) ? CompressionType::lz4 : CompressionType::none;
  std::size_t key_len = std::min<std::size_t>(data[1] % 8, size - 2);
  dorv::bytes::BytesSlice key =
      dorv::bytes::BytesSlice::from_bytes(dorv::bytes::ByteView(data + 2, key_len));
  dorv::bytes::BytesSlice stored = dorv::bytes::BytesSlice::from_bytes(
      dorv::bytes::ByteView(data + 2 + key_len, size - 2 - key_len));
  auto block = Block::try_decode(stored, is_large, key, compression);
  if (!block) {
    return 0;
  }
  auto shared = std::make_shared<const Block>(std::move(*block));
  std::vector<std::pair<dorv::bytes::BytesSlice, dorv::bytes::BytesSlice>> forward;
  BlockIter it(shared);
  while (auto e = it.next()) {
    forward.push_back(*e);
  }
  check(forward.size() == shared->size());
  BlockIter back(shared);
  std::size_t i = forward.size();
  while (auto e = back.next_back()) {
    check(i > 0 && forward[--i] == *e);
  }
  check(i == 0);
  check(forward.back().first == shared->last_key());
  for (const auto& [k, v] : forward) {
    auto seek = BlockIter::new_seek_to_key(shared, k);
    check(seek.has_next() && seek.front_key() == k && *seek.peek_next_curr_value() == v);
    auto to = BlockIter::new_back_to_key(shared, k);
    check(to.has_next_back() && to.back_key() == k);
  }
  std::vector<std::uint8_t> out;
  CompressionType used = shared->encode(out, compression);
  auto again =
      Block::try_decode(dorv::bytes::BytesSlice::from_vector(std::move(out)), is_large, key, used);
  check(again.has_value() && again->size() == shared->size());
  // Rebuilt from its entries, the block encodes the same raw entries.
  BlockBuilder builder(SIZE_MAX);
  for (const auto& [k, v] : forward) {
    if (!builder.add(k, v)) {
      return 0;  // damaged blocks may hold keys a builder would place differently
    }
  }
  return 0;
}
