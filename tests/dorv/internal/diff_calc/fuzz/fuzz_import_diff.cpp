// Fuzz target: batches of well-formed changes with arbitrary operations
// (positions, lengths, ids, parents, styles taken from the input) imported
// into a document the way the document does: the history takes them under a
// rollback record, the difference from the version before is calculated and
// applied. Nothing may stop the program, and a refused batch leaves the
// history's version and every container's value and snapshot bytes as they
// were.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../replica.h"

namespace {

using namespace dorv::internal;
using dorv::common::DorvValue;

// Turns fuzzer bytes into changes of peers 1 to 3 and checks that a refused import can be undone.
// Input hands the bytes out in order, push_random_op spends some of them on one pick of an
// operation, and LLVMFuzzerTestOneInput gathers changes into a batch, imports it, then commits or
// rolls back. One world, one document and one list of element ids last for the whole input, so
// later batches build on earlier ones.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  // Past the end it gives 0 instead of failing, so a change already begun can be completed. An
  // operation read wholly from there inserts "é" at position 0 of the text.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Mostly small numbers, now and then a large one.
  std::uint32_t number() {
    // A first byte below 0xF0 gives 0 to 15: 0x25 is 37, so 5. From 0xF0 up, two more bytes fill
    // bits 24 to 31 and 8 to 15: F0 01 01 gives 0x01000100.
    const std::uint8_t b = byte();
    if (b < 0xF0)
      return b % 16;
    return static_cast<std::uint32_t>(byte()) << 24 | static_cast<std::uint32_t>(byte()) << 8;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void push_random_op(Input& in, diff_test::World& w, diff_test::Replica& r, Change& c,
                    std::vector<dorv::common::IdLp>& elements) {
  // The counter the next operation starts at, needed before the push by tree creations and by the
  // list of elements.
  const std::uint32_t counter =
      c.ops.empty() ? c.id.counter : static_cast<std::uint32_t>(c.ops.back().end_counter());
  const dorv::common::ID some_id{1 + in.byte() % 3u,
                                 static_cast<dorv::common::Counter>(in.number())};
  switch (in.byte() % 12) {
    case 0: {
      const AllocatedStr s = w.arena.alloc_str_with_slice(in.byte() % 2 ? "ab" : "é");
      r.push_op(c, w.text,
                InnerListOp(list_op::InsertText{s.bytes, s.unicode.start,
                                                s.unicode.end - s.unicode.start, in.number()}));
      break;
    }
    case 1:
      // The signed length runs from -3 to 3: a byte of 6 gives 3, a byte of 7 gives -3, and 3
      // gives an empty span.
      r.push_op(
          c, w.text,
          InnerListOp(DeleteSpanWithId{
              some_id, DeleteSpan{in.number(), static_cast<std::int8_t>(in.byte() % 7) - 3}}));
      break;
    case 2:
      r.push_op(c, w.text,
                InnerListOp(list_op::StyleStart{in.number(), in.number(),
                                                dorv::common::InternalString("bold"),
                                                DorvValue(true), TextStyleInfoFlag{in.byte()}}));
      // One byte value in four leaves the style start without its end.
      if (in.byte() % 4)
        r.push_op(c, w.text, InnerListOp(list_op::StyleEnd{}));
      break;
    case 3:
      r.push_op(c, w.text, InnerListOp(list_op::StyleEnd{}));
      break;
    case 4: {
      const DorvValue values[] = {DorvValue(1), DorvValue(2)};
      const auto range = w.arena.alloc_values(values);
      r.push_op(c, in.byte() % 2 ? w.list : w.movable,
                InnerListOp(list_op::Insert{{range.start, range.end}, in.number()}));
      // Notes the first of the two values by peer and lamport: with change lamport 10 and start
      // counter 4, an insert at counter 6 gets 12. Inserts into the plain list are noted too, so a
      // later move or set may name an element the movable list lacks.
      elements.push_back({c.id.peer, c.lamport + (counter - c.id.counter)});
      break;
    }
    case 5:
      r.push_op(
          c, in.byte() % 2 ? w.list : w.movable,
          InnerListOp(DeleteSpanWithId{
              some_id, DeleteSpan{in.number(), static_cast<std::int8_t>(in.byte() % 5) - 2}}));
      break;
    case 6: {
      // The empty check comes first, since a modulo by a size of 0 is undefined.
      const dorv::common::IdLp elem = elements.empty() || in.byte() % 4 == 0
                                          ? dorv::common::IdLp{some_id.peer, in.number()}
                                          : elements[in.byte() % elements.size()];
      r.push_op(c, w.movable, InnerListOp(list_op::Move{in.number(), elem, in.number()}));
      break;
    }
    case 7: {
      const dorv::common::IdLp elem = elements.empty()
                                          ? dorv::common::IdLp{some_id.peer, in.number()}
                                          : elements[in.byte() % elements.size()];
      r.push_op(c, w.movable, InnerListOp(list_op::Set{elem, DorvValue(in.byte())}));
      break;
    }
    case 8:
      r.push_op(c, w.map,
                MapSet{dorv::common::InternalString(in.byte() % 2 ? "a" : "b"),
                       in.byte() % 3 ? std::optional(DorvValue(in.byte())) : std::nullopt});
      break;
    default: {
      const dorv::common::TreeID node{some_id.peer, some_id.counter};
      std::optional<dorv::common::TreeID> parent;
      if (in.byte() % 2)
        parent = dorv::common::TreeID{1 + in.byte() % 3u,
                                      static_cast<dorv::common::Counter>(in.number())};
      const auto position = dorv::fractional_index::FractionalIndex::from_bytes({in.byte()});
      // Stays a deletion when kind is 2.
      TreeOp op{TreeOp::Delete{node}};
      const std::uint8_t kind = in.byte() % 3;
      if (kind == 0)
        op = TreeOp{TreeOp::Create{
            {c.id.peer, static_cast<dorv::common::Counter>(counter)}, parent, position}};
      else if (kind == 1)
        op = TreeOp{TreeOp::Move{node, parent, position}};
      r.push_op(c, w.tree, std::make_shared<const TreeOp>(std::move(op)));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  diff_test::World w;
  diff_test::Replica doc(w, 9);
  std::vector<dorv::common::IdLp> elements;
  while (!in.done()) {
    // One batch of one to three changes of peers 1 to 3.
    std::vector<Change> batch;
    // Indexed by peer, so slot 0 is unused. Read anew for each batch, because a rollback takes the
    // counters back.
    std::vector<dorv::common::Counter> next(4, 0);
    for (dorv::common::PeerID p = 1; p <= 3; ++p)
      next[p] = doc.oplog().next_id(p).counter;
    for (std::size_t n = 1 + in.byte() % 3; n > 0 && !in.done(); --n) {
      const dorv::common::PeerID peer = 1 + in.byte() % 3;
      Change c;
      c.id = {peer, next[peer]};
      // What the document holds (or nothing), and the peer's own last
      // operation.
      if (in.byte() % 3)
        c.deps = doc.oplog().frontiers();
      for (const dorv::common::ID id : c.deps.ids()) {
        if (id.peer == peer)
          c.deps.remove(id);
      }
      // At counter 5 the change depends on the peer's counter 4, which may sit earlier in this
      // batch, where the document's frontiers do not show it yet.
      if (c.id.counter > 0)
        c.deps.push({peer, c.id.counter - 1});
      // Set before the operations are made, because push_random_op reads it. The document stands
      // still while the batch is built, hence the steps of 8: 20, 28, 36 if the next lamport is
      // 20.
      c.lamport = doc.oplog().dag().frontiers_to_next_lamport(doc.oplog().frontiers()) +
                  static_cast<dorv::common::Lamport>(batch.size() * 8);
      for (std::size_t k = 1 + in.byte() % 3; k > 0; --k)
        push_random_op(in, w, doc, c, elements);
      next[peer] = static_cast<dorv::common::Counter>(c.end_counter());
      if (!OpLog::check_importable(c))
        return 0;
      batch.push_back(std::move(c));
    }
    if (batch.empty())
      break;
    const VersionVector vv_before = doc.oplog().vv();
    const auto values_before = doc.values();
    const auto bytes_before = doc.snapshot_bytes();
    // Opened after the batch is built, so the arena checkpoint already counts the strings and
    // values its operations refer to.
    doc.oplog().begin_import_rollback_with_arena(w.arena.checkpoint_for_rollback());
    if (auto imported = doc.import(std::move(batch)); imported) {
      doc.oplog().commit_import_rollback();
      continue;
    }
    doc.oplog().rollback_import();
    if (!(doc.oplog().vv() == vv_before) || doc.values() != values_before ||
        doc.snapshot_bytes() != bytes_before)
      std::abort();
  }
  return 0;
}
