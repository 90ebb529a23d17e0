// The snapshot bytes of a movable list state (the layout is in
// movable_list_state.h).
#include <string>

#include "dorv/base/panic.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"
#include "dorv/common/leb128.h"
#include "dorv/internal/encoding/value_register.h"
#include "dorv/internal/state/decode_readers.h"
#include "dorv/internal/state/movable_list_state.h"
#include "snapshot_parts.h"

namespace dorv::internal::state {

namespace {

constexpr std::string_view kContext = "Decode movable list state failed";
// The metadata holds four row groups: items, slot ids, element ids and last set ids. The encoder
// writes them in this order and open_metadata opens them in the same one.
constexpr std::uint64_t kFields = 4;

// One row stands for a visible slot and the dead slots that follow it. A true flag means the two
// ids are equal and the second is left out of its row group, so an element that was neither moved
// nor set costs no extra id.
struct EncodedItemForFastSnapshot {
  std::uint64_t invisible_list_item = 0;
  bool pos_id_eq_elem_id = false;
  bool elem_id_eq_last_set_id = false;

  using Columns = std::tuple<columnar::Column<&EncodedItemForFastSnapshot::invisible_list_item,
                                              columnar::ColumnKind::delta_rle>,
                             columnar::Column<&EncodedItemForFastSnapshot::pos_id_eq_elem_id,
                                              columnar::ColumnKind::bool_rle>,
                             columnar::Column<&EncodedItemForFastSnapshot::elem_id_eq_last_set_id,
                                              columnar::ColumnKind::bool_rle>>;
};

using EncodedIdFull = columnar::EncodedListId;

// Serves both element ids and last set ids. peer_idx is a position in the peer table written ahead
// of the metadata, not a peer itself.
struct EncodedId {
  std::uint64_t peer_idx = 0;
  std::uint32_t lamport = 0;

  using Columns =
      std::tuple<columnar::Column<&EncodedId::peer_idx, columnar::ColumnKind::delta_rle>,
                 columnar::Column<&EncodedId::lamport, columnar::ColumnKind::delta_rle>>;
};

common::DorvError failed(std::string_view what) {
  return state_decode_error(std::string(kContext) + ": " + std::string(what));
}

common::DorvError failed(std::string_view what, const columnar::ColumnarError& e) {
  return failed(std::string(what) + ": " + e.message());
}

// A body may stand for more slots than its bytes: dead slots of
// consecutive ids cost a run each. A body that makes more slots than this
// budget (or the width of the tree's counts) allows is refused as they come.
constexpr std::uint64_t kSlotsPerByte = 256;
// The allowance of about a million slots applies however short the body is, so small bodies with
// long runs of dead slots still load.
constexpr std::uint64_t kSlotSlack = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxSlots = 0x7FFF'FFFF;

// The items drive the reading. Each of the other groups is advanced only when an item needs an id
// from it, so the groups generally differ in length.
struct Metadata {
  columnar::RowIter<EncodedItemForFastSnapshot> items;
  columnar::RowIter<EncodedIdFull> list_item_ids;
  columnar::RowIter<EncodedId> elem_ids;
  columnar::RowIter<EncodedId> last_set_ids;
};

// Opens the four groups without walking their rows; a row that does not read can still show up
// later, from next().
std::expected<Metadata, common::DorvError> open_metadata(bytes::ByteView bytes) {
  const auto invalid = [](const columnar::ColumnarError& e) {
    return std::unexpected(failed("invalid metadata", e));
  };
  columnar::ColumnarDecoder in(bytes);
  const auto fields = in.take_u64();
  if (!fields)
    return invalid(columnar::ColumnarError::serialize(fields.error()));
  // More fields than four are accepted and the extra ones are left unread; fewer cannot hold the
  // groups below.
  if (*fields < kFields)
    return invalid(columnar::ColumnarError::serialize(columnar::SerializeErrorKind::decode_custom));
  auto items = columnar::open_rows<EncodedItemForFastSnapshot>(in);
  if (!items)
    return invalid(items.error());
  auto list_item_ids = columnar::open_rows<EncodedIdFull>(in);
  if (!list_item_ids)
    return invalid(list_item_ids.error());
  auto elem_ids = columnar::open_rows<EncodedId>(in);
  if (!elem_ids)
    return invalid(elem_ids.error());
  auto last_set_ids = columnar::open_rows<EncodedId>(in);
  if (!last_set_ids)
    return invalid(last_set_ids.error());
  return Metadata{std::move(*items), std::move(*list_item_ids), std::move(*elem_ids),
                  std::move(*last_set_ids)};
}

// Reads the rows of a body back into a state.
class Reader {
 public:
  // Keeps a reference to peers, so the table must outlive the reader.
  Reader(const std::vector<common::PeerID>& peers, Metadata meta)
      : peers_(peers), meta_(std::move(meta)) {}

  // The next slot id: `missing` when there is none, `invalid` when it does
  // not read.
  std::expected<common::IdFull, common::DorvError> list_item_id(std::string_view missing,
                                                                std::string_view invalid) {
    // next() answers on two levels: an error when the row does not read, and an empty optional
    // when the rows have run out. The callers name both cases, since the same read serves dead and
    // visible slots.
    auto row = meta_.list_item_ids.next();
    if (!row)
      return std::unexpected(failed(invalid, row.error()));
    if (!*row)
      return std::unexpected(failed(missing));
    return id_full_of(**row, peers_, kContext);
  }

  // The caller picks the row group, as element ids and last set ids share one row type. A peer
  // index the table does not hold comes back as an error.
  std::expected<common::IdLp, common::DorvError> id(columnar::RowIter<EncodedId>& rows,
                                                    std::string_view missing,
                                                    std::string_view invalid) {
    auto row = rows.next();
    if (!row)
      return std::unexpected(failed(invalid, row.error()));
    if (!*row)
      return std::unexpected(failed(missing));
    auto peer = peer_at(peers_, (*row)->peer_idx, kContext);
    if (!peer)
      return std::unexpected(std::move(peer.error()));
    return common::IdLp{*peer, (*row)->lamport};
  }

  Metadata& meta() { return meta_; }

 private:
  const std::vector<common::PeerID>& peers_;
  Metadata meta_;
};

// `unused` when the rows hold one more, `invalid` when the next does not
// read.
template <class Row>
std::expected<void, common::DorvError> exhausted(columnar::RowIter<Row>& rows,
                                                 std::string_view unused,
                                                 std::string_view invalid) {
  // Asks for one row past those used. Getting one means the flags and counts of the items called
  // for fewer ids than were stored.
  auto row = rows.next();
  if (!row)
    return std::unexpected(failed(invalid, row.error()));
  if (*row)
    return std::unexpected(failed(unused));
  return {};
}

}  // namespace

// Writes the visible values, the peer table and then the metadata. For the slots dead, A, dead,
// dead, B the items carry the dead counts 1, 2 and 0: the first for the sentinel, the others for A
// and B. There are five slot ids, and the value section holds A and B in the same order as their
// items.
void MovableListState::encode_snapshot_fast(std::vector<std::uint8_t>& out) const {
  write_value_section(out, inner_.visible_values());
  PeerRegister peers;
  // The sentinel carries the dead slots in front of the first visible one and makes items.back()
  // valid from the start. It stands for no slot, and the decoder reads nothing of it but the
  // count.
  std::vector<EncodedItemForFastSnapshot> items{{0, true, true}};
  std::vector<EncodedIdFull> list_item_ids;
  std::vector<EncodedId> elem_ids;
  std::vector<EncodedId> last_set_ids;
  inner_.for_each_item([&](const ListItem& item) {
    // Every slot, dead or visible, contributes its id. The lamport is stored relative to the
    // counter, and id_full_of puts it back together when reading.
    list_item_ids.push_back({peers.register_value(item.id.peer), item.id.counter,
                             lamport_sub_counter(item.id.lamport, item.id.counter)});
    if (!item.pointed_by) {
      ++items.back().invisible_list_item;
      return;
    }
    const Element* e = inner_.element(*item.pointed_by);
    if (!e)
      base::panic("broken invariant: a visible slot's element is not in the element table");
    const common::IdLp elem_id = item.pointed_by->to_idlp();
    // An element takes its id from the insert that made it, so these match until a move gives it
    // another slot or a set gives it another value id. Moving alone adds a row to elem_ids, and
    // setting alone adds one to last_set_ids.
    const bool pos_is_elem = item.idlp() == elem_id;
    const bool set_by_elem = e->value_id == elem_id;
    items.push_back({0, pos_is_elem, set_by_elem});
    if (!pos_is_elem)
      elem_ids.push_back({peers.register_value(elem_id.peer), elem_id.lamport});
    if (!set_by_elem)
      last_set_ids.push_back({peers.register_value(e->value_id.peer), e->value_id.lamport});
  });
  // The table is complete only after the walk above has registered each peer, so it cannot be
  // written earlier even though the rows refer to it.
  write_peer_table(out, peers.values());
  columnar::ColumnarEncoder meta;
  meta.put_varint(kFields);
  columnar::serialize_columns(items, meta);
  columnar::serialize_columns(list_item_ids, meta);
  columnar::serialize_columns(elem_ids, meta);
  columnar::serialize_columns(last_set_ids, meta);
  const std::vector<std::uint8_t>& bytes = meta.bytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::expected<std::pair<common::DorvValue, bytes::ByteView>, common::DorvError>
MovableListState::decode_value(bytes::ByteView bytes) {
  // The bytes handed back start at the peer table, where decode_snapshot_fast picks up.
  return read_value_section(bytes);
}

// Rebuilds the slots from left to right, alternating a run of dead slots with one visible slot.
// All input problems are returned as errors, and the checks come before push_inner because that
// method overwrites index entries without complaint.
std::expected<MovableListState, common::DorvError> MovableListState::decode_snapshot_fast(
    ContainerIdx idx, const common::DorvValue& value, bytes::ByteView rest) {
  auto peers = decode_peer_table(rest, kContext);
  if (!peers)
    return std::unexpected(std::move(peers.error()));
  auto meta = open_metadata(rest);
  if (!meta)
    return std::unexpected(std::move(meta.error()));
  const auto* list = value.get<common::DorvListValue>();
  if (!list)
    return std::unexpected(failed("value is not a list"));
  const std::vector<common::DorvValue>& values = list->get();
  // rest now holds the metadata alone. With 100 bytes and 10 values the budget is 1,048,576 +
  // 25,600 + 10 = 1,074,186 slots, capped at kMaxSlots.
  const std::uint64_t budget =
      std::min(kMaxSlots, kSlotSlack + kSlotsPerByte * rest.size() + values.size());
  Reader reader(*peers, std::move(*meta));
  MovableListState state(idx);
  InnerState& inner = state.inner_;
  std::size_t next_value = 0;

  auto sentinel = reader.meta().items.next();
  if (!sentinel)
    return std::unexpected(failed("invalid item", sentinel.error()));
  if (!*sentinel)
    return std::unexpected(failed("missing sentinel item"));
  std::uint64_t dead = (*sentinel)->invisible_list_item;
  for (;;) {
    // The count comes from the bytes and may be huge, but each round also needs a slot id and room
    // in the budget, so the loop stops with an error when either runs out.
    for (; dead > 0; --dead) {
      auto id =
          reader.list_item_id("missing invisible list item id", "invalid invisible list item id");
      if (!id)
        return std::unexpected(std::move(id.error()));
      // Two slots with one id would share a single entry in the slot index, and the first could no
      // longer be found.
      if (inner.has_list_item({id->peer, id->lamport}))
        return std::unexpected(failed("duplicate list item id"));
      if (inner.op_len() >= budget)
        return std::unexpected(failed("too many list items"));
      inner.push_inner(*id, std::nullopt);
    }
    auto row = reader.meta().items.next();
    if (!row)
      return std::unexpected(failed("invalid item", row.error()));
    // The end of the items is looked for after the dead run, so the dead slots behind the last
    // visible one are already in place.
    if (!*row)
      break;
    auto item_id = reader.list_item_id("missing list item id", "invalid list item id");
    if (!item_id)
      return std::unexpected(std::move(item_id.error()));
    const common::IdLp item_idlp{item_id->peer, item_id->lamport};
    // The missing ids fall back along a chain: the element id defaults to the slot id, and the
    // value id defaults to the element id, not the slot id. An element moved but not set therefore
    // reads one id from elem_ids and uses it for both.
    common::IdLp elem_idlp = item_idlp;
    if (!(*row)->pos_id_eq_elem_id) {
      auto id = reader.id(reader.meta().elem_ids, "missing element id", "invalid element id");
      if (!id)
        return std::unexpected(std::move(id.error()));
      elem_idlp = *id;
    }
    common::IdLp value_id = elem_idlp;
    if (!(*row)->elem_id_eq_last_set_id) {
      auto id = reader.id(reader.meta().last_set_ids, "missing last set id", "invalid last set id");
      if (!id)
        return std::unexpected(std::move(id.error()));
      value_id = *id;
    }
    if (next_value >= values.size())
      return std::unexpected(failed("missing list value"));
    // The element table is keyed by the compact form, which cannot hold every lamport.
    const auto elem_id = common::CompactIdLp::try_from(elem_idlp);
    if (!elem_id)
      return std::unexpected(failed("element id lamport overflow"));
    if (inner.has_list_item(item_idlp))
      return std::unexpected(failed("duplicate list item id"));
    // A second slot for the same element would replace its table entry and leave the earlier slot
    // naming an element whose position lies elsewhere.
    if (inner.element(*elem_id))
      return std::unexpected(failed("duplicate element id"));
    if (inner.op_len() >= budget)
      return std::unexpected(failed("too many list items"));
    // Values are taken in order, one per visible slot, which matches the order visible_values
    // wrote them in.
    inner.push_inner(*item_id,
                     std::pair{*elem_id, Element{values[next_value++], value_id, item_idlp}});
    // These dead slots stand to the right of the slot just added, so they are pushed at the top of
    // the next round.
    dead = (*row)->invisible_list_item;
  }
  // The items decide how much of each group is used, so whatever remains now belongs to no slot
  // and the body is refused.
  if (auto done =
          exhausted(reader.meta().elem_ids, "unused element id", "invalid extra element id");
      !done)
    return std::unexpected(std::move(done.error()));
  if (auto done = exhausted(reader.meta().list_item_ids, "unused list item id",
                            "invalid extra list item id");
      !done)
    return std::unexpected(std::move(done.error()));
  if (auto done =
          exhausted(reader.meta().last_set_ids, "unused last set id", "invalid extra last set id");
      !done)
    return std::unexpected(std::move(done.error()));
  // The loop refuses an item without a value; this covers the opposite case, a value without an
  // item.
  if (next_value < values.size())
    return std::unexpected(failed("unused list value"));
  return state;
}

}  // namespace dorv::internal::state
