// Writing a change block: one pass over the ops builds the op rows, the value
// stream, the delete-start rows and the tables; then the sections are written
// in layout order. The input is the document's own history, so what breaks
// the format's assumptions is a broken invariant and stops the program.
#include <set>
#include <string>
#include <variant>

#include "dorv/base/diagnostics.h"
#include "dorv/base/panic.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"
#include "dorv/common/leb128.h"
#include "dorv/common/utf8.h"
#include "dorv/internal/encoding/container_arena.h"
#include "dorv/internal/encoding/decode_op.h"
#include "dorv/internal/encoding/position_arena.h"
#include "dorv/internal/encoding/value.h"
#include "dorv/internal/oplog/block_encode.h"

namespace dorv::internal {

using common::ContainerType;
using Kind = ContainerType::Kind;

namespace {

// Inherits the call operators of the lambdas it is built from, so std::visit picks the handler by
// the type of the alternative. An alternative that no lambda accepts is a compile error, so a new
// op kind cannot slip through unhandled.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// What one pass over the ops collects.
struct BlockBuilder {
  // The block's own peer has to be the first entry, because decode_changes_header takes entry 0 as
  // the peer of all the changes.
  PeerRegister peers;
  // Shared by map keys, style keys, the value writer and the container table, so it is complete
  // only after all of them have run.
  KeyRegister keys;
  ContainerIdRegister containers;
  PositionRegister positions;
  std::vector<columnar::EncodedOp> rows;
  // One entry per delete op, in op order. The op's row holds no index into this list, so the two
  // are matched by order alone.
  std::vector<columnar::EncodedDeleteStartId> delete_starts;
  // One stream for all ops. The rows are given no offsets into it, so values must be written in
  // exactly the order of the rows.
  ValueWriter values;
};

// The message can name only Map or Tree as the expected type, so a caller with another kind has to
// extend it.
void expect_type(const common::ContainerID& id, Kind expected, const char* what) {
  if (id.container_type().kind() != expected) {
    base::panic(std::string("broken invariant: ") + what + " on a container of type " +
                common::to_string(id.container_type()) + ", not " +
                (expected == Kind::map ? "Map" : "Tree"));
  }
}

// A tree op as the value stream's TreeMoveWithIds; a deletion moves the node
// under kDeletedTreeRoot at position index 0.
void add_tree_op(BlockBuilder& b, const TreeOp& op, columnar::EncodedOp& row) {
  owned_value::TreeMoveWithIds move;
  const auto place = [&](const common::TreeID& target, const std::optional<common::TreeID>& parent,
                         std::uint64_t position_index) {
    // Registering answers the peer's index in the block's table, which is what the stream carries
    // instead of the full peer.
    move.subject_peer_index = b.peers.register_value(target.peer);
    move.subject_counter = target.counter;
    move.position_index = position_index;
    // For a node without a parent only this flag is set; the parent fields keep their initial
    // values and no parent peer is registered.
    move.is_parent_null = !parent;
    if (parent) {
      move.parent_peer_index = b.peers.register_value(parent->peer);
      move.parent_counter = parent->counter;
    }
  };
  std::visit(Overloaded{
                 [&](const TreeOp::Create& c) {
                   // encode_block has registered all positions beforehand in sorted order, so this
                   // call finds an existing index and adds none.
                   place(c.target, c.parent, b.positions.register_value(c.position));
                 },
                 [&](const TreeOp::Move& m) {
                   place(m.target, m.parent, b.positions.register_value(m.position));
                 },
                 [&](const TreeOp::Delete& d) { place(d.target, kDeletedTreeRoot, 0); },
             },
             op.v);
  // The row's type byte is taken from the very value that goes into the stream, so the two cannot
  // disagree.
  const OwnedValue value{move};
  row.value_type = kind_of(value).to_u8();
  b.values.write_owned(value, b.keys);
}

// Fills `prop` and the value type of the row and sends the rest to the value stream or, for
// deletions, to the delete-start rows. The order of the writes inside each branch is part of the
// format.
void add_list_op(BlockBuilder& b, const SharedArena& arena, const common::ContainerID& id,
                 const InnerListOp& op, columnar::EncodedOp& row) {
  const auto kind = [](ValueKind::Tag tag) { return ValueKind::of(tag).to_u8(); };
  std::visit(
      Overloaded{
          [&](const list_op::Insert& insert) {
            const Kind type = id.container_type().kind();
            if (type != Kind::list && type != Kind::movable_list) {
              base::panic(
                  "broken invariant: a list insert on a container that is neither a List nor a "
                  "MovableList");
            }
            row.prop = static_cast<std::int32_t>(insert.pos);
            row.value_type = kind(ValueKind::Tag::nested_value);
            std::vector<common::DorvValue> values;
            // An empty slice does not reach the arena; it is written as an empty list value.
            if (insert.slice.end > insert.slice.start) {
              values = arena.get_values({insert.slice.start, insert.slice.end});
            }
            // The whole slice becomes a single list value: inserting three elements gives one row
            // with length 3 and one list of three in the stream.
            b.values.write_value_type_and_content(common::DorvValue(std::move(values)), b.keys);
          },
          [&](const list_op::InsertText& text) {
            if (!common::is_valid_utf8(text.slice.bytes())) {
              base::panic("broken invariant: an inserted text is not UTF-8");
            }
            row.prop = static_cast<std::int32_t>(text.pos);
            row.value_type = kind(ValueKind::Tag::string);
            b.values.write_binary(text.slice.bytes());
          },
          [&](const DeleteSpanWithId& del) {
            // A deletion puts nothing into the value stream. The row keeps the position, and the
            // start id and signed length go to the delete-start rows.
            row.prop = static_cast<std::int32_t>(del.span.pos);
            row.value_type = kind(ValueKind::Tag::delete_range);
            b.delete_starts.push_back({b.peers.register_value(del.id_start.peer),
                                       del.id_start.counter, del.span.signed_len});
          },
          [&](const list_op::Move& move) {
            // `prop` holds the destination; the source index and the moved element's id follow in
            // the stream.
            row.prop = static_cast<std::int32_t>(move.to);
            row.value_type = kind(ValueKind::Tag::move_elem);
            b.values.write_usize(move.from);
            b.values.write_usize(b.peers.register_value(move.elem_id.peer));
            b.values.write_usize(move.elem_id.lamport);
          },
          [&](const list_op::Set& set) {
            // `prop` is not set here, since the element is found by its peer and lamport rather
            // than by a position.
            row.value_type = kind(ValueKind::Tag::set_elem);
            b.values.write_usize(b.peers.register_value(set.elem_id.peer));
            b.values.write_usize(set.elem_id.lamport);
            b.values.write_value_type_and_content(set.value, b.keys);
          },
          [&](const list_op::StyleStart& style) {
            // A style is stored as a start and a length: one over 3 to 8 gives `prop` 3 and the
            // length 5 in the stream. The matching StyleEnd writes only a null type into its row.
            row.prop = static_cast<std::int32_t>(style.start);
            row.value_type = kind(ValueKind::Tag::mark_start);
            b.values.write_u8(style.info.data);
            b.values.write_usize(style.end - style.start);  // 32-bit, wrapping
            b.values.write_usize(b.keys.register_value(style.key));
            b.values.write_value_type_and_content(style.value, b.keys);
          },
          [&](const list_op::StyleEnd&) { row.value_type = kind(ValueKind::Tag::null); },
      },
      op.variant());
}

void add_op(BlockBuilder& b, const SharedArena& arena, const Op& op) {
  // The arena's container index belongs to this document, so it is turned into the full id first
  // and then into an index local to the block.
  const auto id = arena.get_container_id(op.container);
  if (!id) {
    base::panic("broken invariant: an op's container has no entry in the arena's table");
  }
  columnar::EncodedOp row;
  row.container_index = static_cast<std::uint32_t>(b.containers.register_value(*id));
  // The row gets no counter of its own; it follows from the lengths before it. In a block starting
  // at counter 10, rows of length 3 and 1 stand for ops at 10 and 13.
  row.len = static_cast<std::uint32_t>(op.atom_len());
  std::visit(Overloaded{
                 [&](const InnerListOp& list) { add_list_op(b, arena, *id, list, row); },
                 [&](const MapSet& set) {
                   expect_type(*id, Kind::map, "a map set");
                   row.prop = static_cast<std::int32_t>(b.keys.register_value(set.key));
                   // A set without a value is a deletion of the key; the row alone records it and
                   // the stream gets nothing.
                   if (set.value) {
                     row.value_type = ValueKind::of(ValueKind::Tag::nested_value).to_u8();
                     b.values.write_value_type_and_content(*set.value, b.keys);
                   } else {
                     row.value_type = ValueKind::of(ValueKind::Tag::delete_one).to_u8();
                   }
                 },
                 [&](const std::shared_ptr<const TreeOp>& tree) {
                   expect_type(*id, Kind::tree, "a tree op");
                   add_tree_op(b, *tree, row);
                 },
                 [&](const FutureContent& future) {
                   // Content held as a FutureContent goes out with the `prop` and value it
                   // carries, without a check against the container's type.
                   row.prop = future.prop;
                   row.value_type = kind_of(future.value).to_u8();
                   b.values.write_owned(future.value, b.keys);
                 },
             },
             op.content.variant());
  b.rows.push_back(row);
}

// The length prefix lets an absent section stand as a single zero byte, which is how a block
// without positions or deletions is written.
void put_byte_string(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  common::put_uleb128(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

// Expects changes of one peer in counter order, because the block's spans are computed from the
// first and last change only. The registers fill up step by step, so the order of the steps below
// matters.
std::vector<std::uint8_t> encode_block(std::span<const Change> changes, const SharedArena& arena) {
  if (changes.empty()) {
    base::panic("Empty block");
  }
  BlockBuilder b;
  b.peers.register_value(changes.front().id.peer);

  // The set sorts the positions and drops repeats before any index is given out: ops using B, A, B
  // yield A at index 0 and B at index 1.
  std::set<fractional_index::FractionalIndex> positions;
  for (const Change& change : changes) {
    for (const Op& op : change.ops) {
      if (const TreeOp* tree = op.content.as_tree()) {
        if (const auto* create = std::get_if<TreeOp::Create>(&tree->v)) {
          positions.insert(create->position);
        } else if (const auto* move = std::get_if<TreeOp::Move>(&tree->v)) {
          positions.insert(move->position);
        }
      }
    }
  }
  for (const auto& position : positions) {
    b.positions.register_value(position);
  }

  for (const Change& change : changes) {
    for (const Op& op : change.ops) {
      add_op(b, arena, op);
    }
  }

  // Receives the peer and key registers as well, so it has to run before the keys are serialized
  // and before encode_changes writes the peer table.
  const ContainerArena cids =
      ContainerArena::from_containers(b.containers.values(), b.peers, b.keys);
  // Each key is its byte length followed by its bytes, with no count in front: "ab" takes three
  // bytes. The end of the section ends the list.
  std::vector<std::uint8_t> keys;
  for (const auto& key : b.keys.values()) {
    common::put_uleb128(keys, key.size());
    const auto text = bytes::view_of(key.as_str());
    keys.insert(keys.end(), text.begin(), text.end());
  }
  std::vector<std::uint8_t> position_bytes;
  if (b.positions.size() > 0) {
    position_bytes = PositionArena::from_positions(b.positions.values()).to_vec();
  }
  const std::vector<std::uint8_t> ops = columnar::to_vec(b.rows);
  std::vector<std::uint8_t> delete_starts;
  if (!b.delete_starts.empty()) {
    delete_starts = columnar::to_vec(b.delete_starts);
  }
  // Adds the dependencies' peers and writes the peer table in the same call, so every other user
  // of the peer register must be done by now.
  const EncodedChanges meta = encode_changes(changes, b.peers);
  const std::vector<std::uint8_t> cid_bytes = cids.encode();
  const std::vector<std::uint8_t> values = std::move(b.values).take_bytes();

  const Change& first = changes.front();
  const Change& last = changes.back();
  // Computed in unsigned arithmetic, so the sum wraps instead of overflowing a signed counter. A
  // first change at 10 and a last one at 16 with 4 atoms give a length of 10.
  const auto counter_start = static_cast<std::uint32_t>(first.id.counter);
  const auto counter_length = static_cast<std::uint32_t>(last.id.counter) +
                              static_cast<std::uint32_t>(last.atom_len()) - counter_start;
  // May exceed the counter span, as lamports can jump between changes: a first lamport of 5 and a
  // last of 20 with 4 atoms give 19.
  const std::uint32_t lamport_length =
      last.lamport + static_cast<std::uint32_t>(last.atom_len()) - first.lamport;

  if (base::info_enabled()) {
    base::info("Diagnosing EncodedBlock:\n  header " + std::to_string(meta.header.size()) +
               " bytes\n  change_meta " + std::to_string(meta.change_meta.size()) +
               " bytes\n  cids: " + std::to_string(cid_bytes.size()) +
               " bytes\n  keys: " + std::to_string(keys.size()) +
               " bytes\n  positions: " + std::to_string(position_bytes.size()) +
               " bytes\n  ops: " + std::to_string(ops.size()) +
               " bytes\n  delete_id_starts: " + std::to_string(delete_starts.size()) +
               " bytes\n  values: " + std::to_string(values.size()) + " bytes");
  }

  // Five plain numbers lead the block, and decode_changes_header needs them to read the header
  // section. The eight sections follow, each behind its length.
  std::vector<std::uint8_t> out;
  common::put_uleb128(out, counter_start);
  common::put_uleb128(out, counter_length);
  common::put_uleb128(out, first.lamport);
  common::put_uleb128(out, lamport_length);
  common::put_uleb128(out, changes.size());
  put_byte_string(out, meta.header);
  put_byte_string(out, meta.change_meta);
  put_byte_string(out, cid_bytes);
  put_byte_string(out, keys);
  put_byte_string(out, position_bytes);
  put_byte_string(out, ops);
  put_byte_string(out, delete_starts);
  put_byte_string(out, values);
  return out;
}

}  // namespace dorv::internal
