// The container wrapper: the record's header, the staged decoding of its
// value part and state, reads that need only the value part, and encoding.
#include "dorv/internal/state/container_wrapper.h"

#include "dorv/base/panic.h"
#include "dorv/common/leb128.h"
#include "dorv/common/wire.h"
#include "dorv/internal/container/richtext/text_chunk.h"
#include "dorv/internal/state/decode_readers.h"

namespace dorv::internal::state {

namespace {

constexpr std::string_view kRecordError = "Decode container state failed";

common::DorvValue map_of(const MapValueTable& entries) {
  common::DorvMap map;
  map.reserve(entries.size());
  for (const auto& [key, value] : entries)
    map.emplace(std::string(key.as_str()), value);
  return common::DorvValue(std::move(map));
}

}  // namespace

// Builds the full map on the first call and keeps it in the table, so later calls copy the
// finished map. Text and plain values are already complete and take the other path.
common::DorvValue LazyDecodedValue::to_dorv_value() {
  if (auto* table = std::get_if<EntryTable>(&v_)) {
    if (!table->full)
      table->full = map_of(table->entries);
    return *table->full;
  }
  return to_dorv_value_ephemeral();
}

// The const variant uses a map built earlier but does not store a new one, so repeated calls on an
// unexpanded table build it each time.
common::DorvValue LazyDecodedValue::to_dorv_value_ephemeral() const {
  if (const auto* plain = std::get_if<PlainValue>(&v_))
    return plain->value;
  if (const auto* text = std::get_if<TextValue>(&v_))
    return text->value;
  const auto& table = std::get<EntryTable>(v_);
  return table.full ? *table.full : map_of(table.entries);
}

// The state's index must be registered in the arena. A missing parent link and a link that says
// there is no parent both leave the parent empty, and an unknown depth counts as 0. The wrapper
// starts unflushed because its state has not been written as a record.
ContainerWrapper ContainerWrapper::make(State state, const SharedArena& arena) {
  const ContainerIdx idx = state.container_idx();
  const std::optional<common::ContainerID> id = arena.get_container_id(idx);
  if (!id)
    base::panic("broken invariant: a container state's index is not in the arena");
  std::optional<common::ContainerID> parent;
  if (const auto link = arena.try_get_parent(idx); link && *link)
    parent = arena.get_container_id(**link);
  const std::uint64_t depth = arena.get_depth(idx).value_or(0);
  return ContainerWrapper(id->container_type(), depth, std::move(parent), std::move(state), false);
}

// Reads only the header: a kind byte, the depth as LEB128, a parent flag of 0 or 1 and, for 1, the
// parent's id. What follows stays as bytes, so damage in the value or state part surfaces only
// when that part is decoded.
std::expected<ContainerWrapper, common::DorvError> ContainerWrapper::try_new_from_bytes(
    bytes::BytesSlice record) {
  const auto refuse = [] { return std::unexpected(state_decode_error(kRecordError)); };
  bytes::ByteView in = record.bytes();
  if (in.empty())
    return refuse();
  const auto kind = common::ContainerType::from_byte_code(in[0]);
  if (!kind)
    return refuse();
  in = in.subspan(1);
  const auto depth = common::read_uleb128_u64(in);
  // The depth must leave at least one byte, since the parent flag is read right after it.
  if (!depth || in.empty())
    return refuse();
  const std::uint8_t has_parent = in[0];
  in = in.subspan(1);
  std::optional<common::ContainerID> parent;
  if (has_parent == 1) {
    common::WireReader reader(in);
    auto id = common::ContainerID::read_from(reader);
    if (!id)
      return refuse();
    parent = std::move(*id);
    in = reader.rest();
  } else if (has_parent != 0) {
    return refuse();
  }
  // The offset follows from what is left unread: a record of 40 bytes with 33 remaining has a
  // header of 7. It is worked out before the record is moved into the wrapper.
  const std::size_t snapshot_offset = record.size() - in.size();
  return ContainerWrapper(*kind, *depth, std::move(parent),
                          LazyContainerData{std::move(record), snapshot_offset, {}, {}}, true);
}

bool ContainerWrapper::has_value() const {
  const auto* lazy = std::get_if<LazyContainerData>(&data_);
  return !lazy || lazy->value.has_value();
}

// A record still held as bytes is returned unchanged, even if its value part has been decoded
// meanwhile. Only a decoded state is written anew, in the same header order that
// try_new_from_bytes reads.
std::vector<std::uint8_t> ContainerWrapper::encode() const {
  if (const auto* lazy = std::get_if<LazyContainerData>(&data_)) {
    if (!flushed_)
      base::panic("broken invariant: a container record still held as bytes is not flushed");
    return std::vector<std::uint8_t>(lazy->bytes.begin(), lazy->bytes.end());
  }
  std::vector<std::uint8_t> out;
  out.push_back(kind_.to_byte_code());
  common::put_uleb128(out, depth_);
  if (parent_) {
    out.push_back(1);
    parent_->write_to(out);
  } else {
    out.push_back(0);
  }
  std::get<State>(data_).encode_snapshot_fast(out);
  return out;
}

// First decoding stage: reads the value part and notes where the state part begins. A second call
// does nothing. A tree is the exception, as its whole state is decoded at once and replaces the
// bytes, so callers must look at data_ again afterwards.
std::expected<void, common::DorvError> ContainerWrapper::decode_value(ContainerIdx idx,
                                                                      const Configure& configure,
                                                                      common::PeerID peer) {
  auto* lazy = std::get_if<LazyContainerData>(&data_);
  if (!lazy || lazy->value)
    return {};
  const bytes::ByteView snapshot = lazy->bytes.bytes().subspan(lazy->snapshot_offset);
  const auto finish = [&](LazyDecodedValue::Variant value, bytes::ByteView rest) {
    lazy->value = LazyDecodedValue(std::move(value));
    // The decoder returns the unread rest, and the state part starts there. The offset counts from
    // the start of the record, not from the snapshot: with 100 bytes in the record and 30 left it
    // is 70.
    lazy->state_offset = lazy->bytes.size() - rest.size();
  };
  switch (kind_.kind()) {
    case common::ContainerType::Kind::text: {
      auto read = RichtextState::decode_value(snapshot);
      if (!read)
        return std::unexpected(std::move(read.error()));
      const auto* text = read->first.get<common::DorvStringValue>();
      if (!text)
        base::panic("broken invariant: a text's value part is not a string");
      const bytes::ByteView utf8 = bytes::view_of(text->get());
      // utf8 looks into the string owned by the value being moved. Braced initialisers run from
      // left to right, so both counts are finished before the move; the move has to stay last.
      finish(LazyDecodedValue::TextValue{count_unicode_chars(utf8), count_utf16_len(utf8),
                                         std::move(read->first)},
             read->second);
      return {};
    }
    case common::ContainerType::Kind::map: {
      auto read = MapState::decode_value_as_btree_map(snapshot);
      if (!read)
        return std::unexpected(std::move(read.error()));
      finish(LazyDecodedValue::EntryTable{std::move(read->first), std::nullopt}, read->second);
      return {};
    }
    case common::ContainerType::Kind::list: {
      auto read = ListState::decode_value(snapshot);
      if (!read)
        return std::unexpected(std::move(read.error()));
      finish(LazyDecodedValue::PlainValue{std::move(read->first)}, read->second);
      return {};
    }
    case common::ContainerType::Kind::movable_list: {
      auto read = MovableListState::decode_value(snapshot);
      if (!read)
        return std::unexpected(std::move(read.error()));
      finish(LazyDecodedValue::PlainValue{std::move(read->first)}, read->second);
      return {};
    }
    case common::ContainerType::Kind::tree: {
      auto tree =
          TreeState::decode_snapshot_fast(idx, snapshot, StateDecodeContext{configure, peer});
      if (!tree)
        return std::unexpected(std::move(tree.error()));
      data_ = State(std::move(*tree));
      return {};
    }
    case common::ContainerType::Kind::unknown:
      // No bytes are consumed for an unknown kind: the value is a default one and the state offset
      // equals the snapshot offset.
      finish(LazyDecodedValue::PlainValue{common::DorvValue()}, snapshot);
      return {};
  }
  return {};
}

// Second stage: makes sure the value part is decoded, then builds the state from it and the
// remaining bytes. If this stage fails, the wrapper keeps its bytes and the decoded value, so
// reads of the value still work.
std::expected<void, common::DorvError> ContainerWrapper::decode_state(ContainerIdx idx,
                                                                      const Configure& configure,
                                                                      common::PeerID peer) {
  if (!is_lazy())
    return {};
  if (auto decoded = decode_value(idx, configure, peer); !decoded)
    return decoded;
  // Fetched again because decoding a tree's value part has already put a full state into data_,
  // which leaves nothing more to do.
  auto* lazy = std::get_if<LazyContainerData>(&data_);
  if (!lazy)
    return {};
  // This view points into the bytes held by data_, so it may be used only until data_ is replaced
  // at the end.
  const bytes::ByteView rest = lazy->bytes.bytes().subspan(*lazy->state_offset);
  const common::DorvValue value = lazy->value->to_dorv_value();
  const StateDecodeContext ctx{configure, peer};
  // Starts out as an error, so a kind that no case handles is refused instead of yielding a state.
  std::expected<State, common::DorvError> state = std::unexpected(state_decode_error(kRecordError));
  const auto take = [&](auto decoded) {
    if (!decoded)
      state = std::unexpected(std::move(decoded.error()));
    else
      state = State(std::move(*decoded));
  };
  switch (kind_.kind()) {
    case common::ContainerType::Kind::text:
      take(RichtextState::decode_snapshot_fast(idx, value, rest, ctx));
      break;
    case common::ContainerType::Kind::map:
      take(MapState::decode_snapshot_fast(idx, value, rest));
      break;
    case common::ContainerType::Kind::list:
      take(ListState::decode_snapshot_fast(idx, value, rest));
      break;
    case common::ContainerType::Kind::movable_list:
      take(MovableListState::decode_snapshot_fast(idx, value, rest));
      break;
    case common::ContainerType::Kind::tree:
      base::panic("broken invariant: a tree's value part is its whole state");
    case common::ContainerType::Kind::unknown:
      state = State(UnknownState{idx});
      break;
  }
  if (!state)
    return std::unexpected(std::move(state.error()));
  // The bytes, the cached value and the offsets are dropped here, and lazy is no longer valid. The
  // flushed mark is untouched, as decoding alone changes no content.
  data_ = std::move(*state);
  return {};
}

// Needs only the first decoding stage, so apart from trees the state part stays undecoded. The
// decoded value is kept for later reads.
std::expected<common::DorvValue, common::DorvError> ContainerWrapper::try_get_value(
    ContainerIdx idx, const Configure& configure, common::PeerID peer) {
  if (auto decoded = decode_value(idx, configure, peer); !decoded)
    return std::unexpected(std::move(decoded.error()));
  if (const State* s = state())
    return s->get_value();
  return std::get<LazyContainerData>(data_).value->to_dorv_value();
}

// Leaves the wrapper as it is. Where nothing is decoded yet, the work happens in a temporary
// wrapper that is thrown away, so each such call pays for the decoding again; in return no decoded
// value stays in memory.
std::expected<common::DorvValue, common::DorvError> ContainerWrapper::try_get_value_ephemeral(
    ContainerIdx idx, const Configure& configure, common::PeerID peer) const {
  if (const State* s = state())
    return s->get_value();
  const auto& lazy = std::get<LazyContainerData>(data_);
  if (lazy.value)
    return lazy.value->to_dorv_value_ephemeral();
  ContainerWrapper temporary(kind_, depth_, parent_,
                             LazyContainerData{lazy.bytes, lazy.snapshot_offset, {}, {}}, true);
  return temporary.try_get_value(idx, configure, peer);
}

// Before the state is decoded the key is looked up in the entry table directly, without building
// the full map. A container that is not a map gives nullopt, the same as a missing key.
std::expected<std::optional<common::DorvValue>, common::DorvError> ContainerWrapper::map_get(
    ContainerIdx idx, const Configure& configure, common::PeerID peer, std::string_view key) {
  if (auto decoded = decode_value(idx, configure, peer); !decoded)
    return std::unexpected(std::move(decoded.error()));
  if (const State* s = state()) {
    const MapState* map = s->as_map();
    if (!map)
      return std::nullopt;
    return map->get(key);
  }
  const auto& value = *std::get<LazyContainerData>(data_).value;
  const auto* table = std::get_if<LazyDecodedValue::EntryTable>(&value.variant());
  if (!table)
    return std::nullopt;
  const auto found = table->entries.find(key);
  if (found == table->entries.end())
    return std::nullopt;
  return found->second;
}

// Answers from the state if there is one, otherwise from the value part. For a text of "a" and one
// character outside the basic plane, the units give 5 bytes in UTF-8, 3 in UTF-16 and 2
// characters. A container that is not a text gives nullopt.
std::expected<std::optional<std::size_t>, common::DorvError> ContainerWrapper::text_len(
    ContainerIdx idx, const Configure& configure, common::PeerID peer, TextUnit unit) {
  if (auto decoded = decode_value(idx, configure, peer); !decoded)
    return std::unexpected(std::move(decoded.error()));
  if (const State* s = state()) {
    const RichtextState* text = s->as_richtext();
    if (!text)
      return std::nullopt;
    switch (unit) {
      case TextUnit::utf8:
        return text->len(PosType::Bytes);
      case TextUnit::utf16:
        return text->len(PosType::Utf16);
      case TextUnit::unicode:
        return text->len(PosType::Unicode);
    }
  }
  const auto& value = *std::get<LazyContainerData>(data_).value;
  const auto* text = std::get_if<LazyDecodedValue::TextValue>(&value.variant());
  if (!text)
    return std::nullopt;
  switch (unit) {
    case TextUnit::utf8:
      // Only this length is read from the string itself; the other two were counted when the value
      // part was decoded.
      return text->value.get<common::DorvStringValue>()->get().size();
    case TextUnit::utf16:
      return text->utf16_len;
    case TextUnit::unicode:
      return text->unicode_len;
  }
  return std::nullopt;
}

std::expected<std::optional<std::size_t>, common::DorvError> ContainerWrapper::text_utf8_len(
    ContainerIdx idx, const Configure& configure, common::PeerID peer) {
  return text_len(idx, configure, peer, TextUnit::utf8);
}

std::expected<std::optional<std::size_t>, common::DorvError> ContainerWrapper::text_utf16_len(
    ContainerIdx idx, const Configure& configure, common::PeerID peer) {
  return text_len(idx, configure, peer, TextUnit::utf16);
}

std::expected<std::optional<std::size_t>, common::DorvError> ContainerWrapper::text_unicode_len(
    ContainerIdx idx, const Configure& configure, common::PeerID peer) {
  return text_len(idx, configure, peer, TextUnit::unicode);
}

// Triggers no decoding: nullopt means the value part has not been read yet, not that the container
// is empty. It can still fill the cached full map of an entry table, which is why it is not const.
std::optional<common::DorvValue> ContainerWrapper::known_value() {
  if (const State* s = state())
    return s->get_value();
  auto& lazy = std::get<LazyContainerData>(data_);
  if (!lazy.value)
    return std::nullopt;
  return lazy.value->to_dorv_value();
}

}  // namespace dorv::internal::state
