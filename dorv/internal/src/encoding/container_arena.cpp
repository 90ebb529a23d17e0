// Writing and reading the container table of a change block.
#include "dorv/internal/encoding/container_arena.h"

#include <algorithm>

#include "dorv/columnar/serializer.h"
#include "dorv/common/leb128.h"

namespace dorv::internal {
namespace {

using columnar::ColumnarDecoder;
using columnar::ColumnarError;
using columnar::SerializeErrorKind;

constexpr std::uint64_t kFieldCount = 4;
constexpr std::size_t kMaxRowsReserved = 65'536;

std::unexpected<ColumnarError> fail(SerializeErrorKind kind) {
  return std::unexpected(ColumnarError::serialize(kind));
}

// Reads the fields in the order the encoder writes them, so the two must change together. The kind
// byte and the indexes are taken as they come; they are judged when the row is turned into a
// container id.
columnar::Result<EncodedContainer> read_row(ColumnarDecoder& in) {
  const auto fields = in.take_u64();
  if (!fields) {
    return fail(fields.error());
  }
  if (*fields < kFieldCount) {
    return fail(SerializeErrorKind::decode_custom);
  }
  const auto is_root = in.take_u8();
  if (!is_root) {
    return fail(is_root.error());
  }
  // Only 0 and 1 are valid flags; other bytes are refused rather than read as true.
  if (*is_root > 1) {
    return fail(SerializeErrorKind::decode_custom);
  }
  const auto kind = in.take_u8();
  if (!kind) {
    return fail(kind.error());
  }
  const auto peer_index = in.take_u64();
  if (!peer_index) {
    return fail(peer_index.error());
  }
  const auto key_index_or_counter = in.take_u32();
  if (!key_index_or_counter) {
    return fail(key_index_or_counter.error());
  }
  // Zigzag turns the unsigned number back into a signed one: 0, 1, 2, 3 become 0, -1, 1, -2.
  return EncodedContainer{*is_root == 1, *kind, *peer_index,
                          common::zigzag_decode(*key_index_or_counter)};
}

}  // namespace

// Resolves the row against the key and peer tables. The indexes come from decoded data, so each is
// checked against its table, and an unknown kind or a bad index gives the same corruption error.
std::expected<common::ContainerID, common::DorvError> EncodedContainer::as_container_id(
    std::span<const common::InternalString> keys, std::span<const common::PeerID> peers) const {
  const auto type = common::ContainerType::from_byte_code(kind);
  if (!type) {
    return std::unexpected(common::DorvError(common::DorvError::DecodeDataCorruptionError{}));
  }
  if (is_root) {
    // The field is signed because normal ids keep their counter in it, so a negative index is
    // ruled out before the cast.
    if (key_index_or_counter < 0 || static_cast<std::size_t>(key_index_or_counter) >= keys.size()) {
      return std::unexpected(common::DorvError(common::DorvError::DecodeDataCorruptionError{}));
    }
    return common::ContainerID::Root{keys[static_cast<std::size_t>(key_index_or_counter)], *type};
  }
  if (peer_index >= peers.size()) {
    return std::unexpected(common::DorvError(common::DorvError::DecodeDataCorruptionError{}));
  }
  return common::ContainerID::Normal{peers[peer_index], key_index_or_counter, *type};
}

// Keeps the order of the ids, so row i describes ids[i]. Names and peers are replaced by their
// register indexes, and both registers may grow here; their contents cover these rows only after
// the call.
ContainerArena ContainerArena::from_containers(std::span<const common::ContainerID> ids,
                                               PeerRegister& peers, KeyRegister& keys) {
  ContainerArena arena;
  arena.rows.reserve(ids.size());
  for (const common::ContainerID& id : ids) {
    const std::uint8_t kind = id.container_type().to_byte_code();
    if (const auto* root = id.as_root()) {
      const auto key = static_cast<std::int32_t>(keys.register_value(root->name));
      // A root has no peer, so its peer index is a plain 0 that is ignored when the id is rebuilt.
      arena.rows.push_back(EncodedContainer{true, kind, 0, key});
    } else {
      const auto* normal = id.as_normal();
      arena.rows.push_back(
          EncodedContainer{false, kind, peers.register_value(normal->peer), normal->counter});
    }
  }
  return arena;
}

// Writes the row count, then each row led by its field count. A root of kind k with key index 3
// becomes 4, 1, k, 0, 6, the last being 3 in zigzag form.
std::vector<std::uint8_t> ContainerArena::encode() const {
  columnar::ColumnarEncoder out;
  out.put_varint(rows.size());
  for (const EncodedContainer& row : rows) {
    out.put_varint(kFieldCount);
    out.put_u8(row.is_root ? 1 : 0);
    out.put_u8(row.kind);
    out.put_varint(row.peer_index);
    out.put_varint(common::zigzag_encode(row.key_index_or_counter));
  }
  return std::move(out).into_bytes();
}

columnar::Result<ContainerArena> ContainerArena::decode(bytes::ByteView bytes) {
  ColumnarDecoder in(bytes);
  const auto count = in.take_u64();
  if (!count) {
    return fail(count.error());
  }
  ContainerArena arena;
  // The count is read from the input and may be far too large, so the reservation is capped: a
  // count of 1,000,000 reserves 65,536 rows, and the vector grows if more really follow.
  arena.rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, kMaxRowsReserved)));
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto row = read_row(in);
    // Input that ends before the promised number of rows fails here, and the rows read so far are
    // discarded.
    if (!row) {
      return std::unexpected(std::move(row.error()));
    }
    arena.rows.push_back(*row);
  }
  return arena;
}

}  // namespace dorv::internal
