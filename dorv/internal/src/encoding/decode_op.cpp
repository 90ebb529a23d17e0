// Turning one decoded op row into stored op content, by container type and
// value kind; every table index is checked before anything enters the arena.
#include "dorv/internal/encoding/decode_op.h"

#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "dorv/columnar/to_dorv_error.h"
#include "dorv/fractional_index/fractional_index.h"

namespace dorv::internal {

using common::ContainerType;
using common::DorvError;
using Kind = ContainerType::Kind;

namespace {

std::unexpected<DorvError> corrupt() {
  return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
}

// Answers a copy of the element, or nullopt when the index is past the end. The comparison is made
// in 64 bits before the cast, so a large index cannot be narrowed into the table's range.
template <class T>
std::optional<T> entry(std::span<const T> table, std::uint64_t index) {
  if (index >= table.size()) {
    return std::nullopt;
  }
  return table[static_cast<std::size_t>(index)];
}

// Takes the next row of the delete table, as the op itself brings only the position in `prop`.
// Rows are matched to deletions purely by order, so ops must be decoded in the order their rows
// were written; a skipped or repeated call would give later deletions another one's target.
std::expected<InnerContent, DorvError> decode_delete(DeleteStarts& delete_starts,
                                                     std::span<const common::PeerID> peers,
                                                     std::int32_t prop) {
  auto next = delete_starts.next();
  if (!next) {
    return std::unexpected(std::move(next.error()));
  }
  if (!*next) {
    return corrupt();
  }
  const auto* row = &**next;
  const auto peer = entry(peers, row->peer_index);
  // A deletion's length must be a change's counter range: below 2^31 either way.
  constexpr std::int64_t kMaxLen = std::numeric_limits<std::int32_t>::max();
  if (!peer || row->len > kMaxLen || row->len < -kMaxLen) {
    return corrupt();
  }
  return InnerContent(InnerListOp(
      DeleteSpanWithId{{*peer, row->counter}, DeleteSpan{std::int64_t{prop}, row->len}}));
}

// Peers and positions arrive as table indexes, while `peer` and `counter` are the id of the op
// being decoded and serve to tell a creation from a move.
std::expected<InnerContent, DorvError> decode_tree_move(
    const owned_value::TreeMoveWithIds& move, std::span<const common::PeerID> peers,
    std::span<const std::vector<std::uint8_t>> positions, common::PeerID peer,
    common::Counter counter) {
  const auto subject = entry(peers, move.subject_peer_index);
  if (!subject) {
    return corrupt();
  }
  const common::TreeID target{*subject, move.subject_counter};
  std::optional<common::TreeID> parent;
  if (!move.is_parent_null) {
    const auto parent_peer = entry(peers, move.parent_peer_index);
    if (!parent_peer) {
      return corrupt();
    }
    parent = common::TreeID{*parent_peer, move.parent_counter};
    // A parent equal to the deleted root means deletion. This is settled before the position
    // lookup, so a deletion's position index is not checked.
    if (*parent == kDeletedTreeRoot) {
      return InnerContent(std::make_shared<const TreeOp>(TreeOp{TreeOp::Delete{target}}));
    }
  }
  const auto position = entry(positions, move.position_index);
  if (!position) {
    return corrupt();
  }
  auto index = fractional_index::FractionalIndex::from_bytes(*position);
  // A node takes the id of the op that creates it. If the op is counter 7 of its peer, a target
  // with that peer and counter 7 is a creation, and one with counter 3 is a move.
  if (target == common::TreeID{peer, counter}) {
    return InnerContent(
        std::make_shared<const TreeOp>(TreeOp{TreeOp::Create{target, parent, std::move(index)}}));
  }
  return InnerContent(
      std::make_shared<const TreeOp>(TreeOp{TreeOp::Move{target, parent, std::move(index)}}));
}

}  // namespace

columnar::Result<DeleteStarts> DeleteStarts::open(bytes::ByteView section) {
  // An empty section is a table without rows, not an error; next() then answers nullopt from the
  // start.
  if (section.empty()) {
    return DeleteStarts(std::nullopt);
  }
  auto rows = columnar::iter_from_bytes<columnar::EncodedDeleteStartId>(section);
  if (!rows) {
    return std::unexpected(std::move(rows.error()));
  }
  return DeleteStarts(std::move(*rows));
}

std::expected<std::optional<columnar::EncodedDeleteStartId>, DorvError> DeleteStarts::next() {
  if (!rows_) {
    return std::nullopt;
  }
  auto row = rows_->next();
  if (!row) {
    return std::unexpected(columnar::to_dorv_error(row.error()));
  }
  return std::move(*row);
}

// Reads one more row to find out, so it uses that row up and belongs after the last deletion. With
// three rows and two deletions it gets the third row and answers false; a row that fails to decode
// also gives false.
bool DeleteStarts::all_used() {
  auto row = next();
  return row.has_value() && !row->has_value();
}

// This arena does not resolve an IndexedTreeMove, so an op of that form is refused as corrupt
// here.
std::expected<TreeOp, DorvError> ValueDecodeArena::decode_tree_op(
    std::span<const std::vector<std::uint8_t>>, const owned_value::IndexedTreeMove&, common::PeerID,
    common::Counter) const {
  return corrupt();
}

// The container type decides which value kinds are allowed, and a pair not listed is corrupt.
// `prop` is a position for text and lists and a key index for maps; trees do not use it.
std::expected<InnerContent, DorvError> decode_op(
    const common::ContainerID& container, Value value, DeleteStarts& delete_starts,
    SharedArena& arena, const ValueDecodedArenasTrait& arenas,
    std::span<const std::vector<std::uint8_t>> positions, std::int32_t prop, common::PeerID peer,
    common::Counter counter) {
  const ContainerType type = container.container_type();
  const auto position = static_cast<std::uint32_t>(prop);
  auto& v = value.v;
  switch (type.kind()) {
    case Kind::text:
      if (std::holds_alternative<owned_value::Null>(v)) {
        return InnerContent(InnerListOp(list_op::StyleEnd{}));
      }
      if (const auto* text = std::get_if<value::String>(&v)) {
        // The op refers to the text through its place in the arena, so the text must be stored
        // first; a failed allocation is reported as corruption.
        auto stored = arena.try_alloc_str_with_slice(text->text);
        if (!stored) {
          return corrupt();
        }
        return InnerContent(InnerListOp(
            list_op::InsertText{stored->bytes, stored->unicode.start,
                                stored->unicode.end - stored->unicode.start, position}));
      }
      if (std::holds_alternative<owned_value::DeleteRange>(v)) {
        return decode_delete(delete_starts, arenas.peers(), prop);
      }
      if (auto* mark = std::get_if<owned_value::MarkStart>(&v)) {
        return InnerContent(InnerListOp(
            list_op::StyleStart{position, position + mark->len, std::move(mark->key),
                                std::move(mark->value), TextStyleInfoFlag{mark->info}}));
      }
      return corrupt();
    case Kind::map: {
      // A negative `prop` becomes a huge unsigned index, as -1 becomes 2^64 - 1, and so misses the
      // table as well.
      const auto key = entry(arenas.keys(), static_cast<std::uint64_t>(prop));
      if (prop < 0 || !key) {
        return corrupt();
      }
      if (std::holds_alternative<owned_value::DeleteOne>(v)) {
        // An absent value marks the key as deleted, whereas a null carried in a NestedValue is
        // still a set value.
        return InnerContent(MapSet{*key, std::nullopt});
      }
      if (auto* nested = std::get_if<owned_value::NestedValue>(&v)) {
        return InnerContent(MapSet{*key, std::move(nested->value)});
      }
      return corrupt();
    }
    case Kind::list:
    case Kind::movable_list:
      if (std::holds_alternative<owned_value::DeleteRange>(v)) {
        return decode_delete(delete_starts, arenas.peers(), prop);
      }
      if (const auto* nested = std::get_if<owned_value::NestedValue>(&v)) {
        // An insertion carries its elements as one list value, even for a single element; they go
        // into the arena and the op keeps only their range.
        const auto* list = nested->value.get<common::DorvListValue>();
        if (list == nullptr) {
          return corrupt();
        }
        auto range = arena.try_alloc_values(**list);
        if (!range) {
          return corrupt();
        }
        return InnerContent(
            InnerListOp(list_op::Insert{SliceRange{range->start, range->end}, position}));
      }
      if (type.kind() == Kind::movable_list) {
        if (const auto* move = std::get_if<owned_value::MoveElem>(&v)) {
          const auto elem_peer = entry(arenas.peers(), move->elem_peer_index);
          if (!elem_peer) {
            return corrupt();
          }
          return InnerContent(InnerListOp(
              list_op::Move{move->from, common::IdLp{*elem_peer, move->elem_lamport}, position}));
        }
        if (auto* set = std::get_if<owned_value::SetElem>(&v)) {
          const auto elem_peer = entry(arenas.peers(), set->elem_peer_index);
          if (!elem_peer) {
            return corrupt();
          }
          return InnerContent(InnerListOp(
              list_op::Set{common::IdLp{*elem_peer, set->elem_lamport}, std::move(set->value)}));
        }
      }
      return corrupt();
    case Kind::tree:
      if (const auto* move = std::get_if<owned_value::TreeMoveWithIds>(&v)) {
        return decode_tree_move(*move, arenas.peers(), positions, peer, counter);
      }
      if (const auto* indexed = std::get_if<owned_value::IndexedTreeMove>(&v)) {
        auto op = arenas.decode_tree_op(positions, *indexed, peer, counter);
        if (!op) {
          return std::unexpected(std::move(op.error()));
        }
        return InnerContent(std::make_shared<const TreeOp>(std::move(*op)));
      }
      return corrupt();
    case Kind::unknown:
      // An unknown container's op is kept, not refused, with `prop` and the value as they came.
      return InnerContent(FutureContent{prop, std::move(value).into_owned()});
  }
  return corrupt();
}

}  // namespace dorv::internal
