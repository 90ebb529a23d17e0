// Fuzzes decode_block into a fresh arena: whatever the bytes, changes or an
// error, never a stop. A block that decodes has a header, decodes to the same
// changes when that header is handed in, and encodes to bytes that decode to
// a block encoding to those same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/internal/oplog/block_encode.h"

using namespace dorv;

namespace {

bool same_changes(const std::vector<internal::Change>& a, const std::vector<internal::Change>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const internal::Change& x = a[i];
    const internal::Change& y = b[i];
    const bool same_message =
        x.commit_msg ? y.commit_msg && *x.commit_msg == *y.commit_msg : !y.commit_msg;
    if (x.id != y.id || !(x.deps == y.deps) || x.lamport != y.lamport ||
        x.timestamp != y.timestamp || !same_message || x.ops.size() != y.ops.size()) {
      return false;
    }
    for (std::size_t k = 0; k < x.ops.size(); ++k) {
      if (!(x.ops[k] == y.ops[k])) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes::ByteView bytes(data, size);
  internal::SharedArena arena;
  auto changes = internal::decode_block(bytes, arena);
  if (!changes) {
    return 0;
  }
  auto header = internal::decode_header(bytes);
  if (changes->empty() || !header) {
    std::abort();  // a block that decodes has changes and a header
  }
  internal::SharedArena given;
  auto with_header = internal::decode_block(bytes, given, *header);
  if (!with_header || !same_changes(*with_header, *changes)) {
    std::abort();  // a fresh arena fills alike, so the ops are equal to the offset
  }
  const auto first = internal::encode_block(*changes, arena);
  internal::SharedArena again;
  auto reread = internal::decode_block(first, again);
  if (!reread || internal::encode_block(*reread, again) != first) {
    std::abort();
  }
  return 0;
}
