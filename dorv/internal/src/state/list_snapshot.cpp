// The snapshot bytes of a list state (the layout is in list_state.h).
#include "dorv/base/panic.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"
#include "dorv/internal/encoding/value_register.h"
#include "dorv/internal/state/decode_readers.h"
#include "dorv/internal/state/list_state.h"
#include "snapshot_parts.h"

namespace dorv::internal::state {

namespace {
constexpr std::string_view kContext = "Decode list state failed";
}  // namespace

// The rows are built before the peer table is written, although they follow it in the bytes,
// because registering each element's peer is what fills that table. Values and rows are both
// gathered through for_each, so row i belongs to value i, and decoding pairs them by position.
void ListState::encode_snapshot_fast(std::vector<std::uint8_t>& out) const {
  const std::vector<common::DorvValue> values = to_vec();
  write_value_section(out, values);
  PeerRegister peers;
  std::vector<columnar::EncodedListId> rows;
  rows.reserve(values.size());
  for_each([&](const Elem& e) {
    rows.push_back({peers.register_value(e.id.peer), e.id.counter,
                    lamport_sub_counter(e.id.lamport, e.id.counter)});
  });
  write_peer_table(out, peers.values());
  const std::vector<std::uint8_t> ids = columnar::to_vec(rows);
  out.insert(out.end(), ids.begin(), ids.end());
}

std::expected<std::pair<common::DorvValue, bytes::ByteView>, common::DorvError>
ListState::decode_value(bytes::ByteView bytes) {
  return read_value_section(bytes);
}

// The caller must pass a list value: another kind panics, while damaged bytes give an error. The
// peer table comes first in the bytes and is needed to turn each row back into a full id.
std::expected<ListState, common::DorvError> ListState::decode_snapshot_fast(
    ContainerIdx idx, const common::DorvValue& value, bytes::ByteView rest) {
  const auto* list = value.get<common::DorvListValue>();
  if (!list)
    base::panic("broken invariant: a list snapshot's value is not a list");
  auto peers = decode_peer_table(rest, kContext);
  if (!peers)
    return std::unexpected(std::move(peers.error()));
  const auto invalid = [](const columnar::ColumnarError& e) {
    return std::unexpected(
        state_decode_error(std::string(kContext) + ": invalid id table: " + e.message()));
  };
  columnar::ColumnarDecoder in(rest);
  const auto fields = in.take_u64();
  if (!fields)
    return invalid(columnar::ColumnarError::serialize(fields.error()));
  if (*fields == 0)
    return invalid(columnar::ColumnarError::serialize(columnar::SerializeErrorKind::decode_custom));
  auto rows = columnar::open_counted_rows<columnar::EncodedListId>(in);
  if (!rows)
    return invalid(rows.error());
  const std::vector<common::DorvValue>& values = list->get();
  // Compared before any row is read, so 3 values with 4 announced ids fail here.
  if (rows->count != values.size())
    return std::unexpected(
        state_decode_error(std::string(kContext) + ": id/value length mismatch"));
  std::vector<Elem> elems;
  elems.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto row = rows->rows.next();
    if (!row)
      return invalid(row.error());
    // The rows can still run out before the announced count is reached, so the end is checked in
    // the loop as well.
    if (!*row)
      return std::unexpected(
          state_decode_error(std::string(kContext) + ": id/value length mismatch"));
    auto id = id_full_of(**row, *peers, kContext);
    if (!id)
      return std::unexpected(std::move(id.error()));
    elems.push_back({values[i], *id});
  }
  ListState state(idx);
  // assign chooses the vector or the tree form by length and indexes the child containers.
  state.assign(std::move(elems));
  return state;
}

}  // namespace dorv::internal::state
