/*
 * Moves a change block between its two forms, encoded bytes and parsed changes, and finds changes
 * and ops inside a parsed one. from_bytes decodes the header alone and takes the block's ranges
 * from it; ensure_changes parses the ops when they are needed, and to_bytes goes back to bytes and
 * lets the parsed changes go. Blocks are shared, so both of these copy a block that has other
 * holders before altering it, and the caller's pointer then names the copy. The lookups, change
 * references and op iterator read the parsed form, so ensure_changes has to come before them.
 */
#include "dorv/internal/oplog/changes_block.h"

#include <algorithm>
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/internal/oplog/block_encode.h"
#include "dorv/internal/oplog/op_convert.h"

namespace dorv::internal {

using common::Counter;
using common::Lamport;

namespace {

// Binary search over changes ordered by `start`: a change is greater when it
// starts above the target, less when it ends at or below it, equal otherwise.
// Answers the match, or the insertion point with found = false.
template <class Start>
std::pair<std::size_t, bool> search(const std::vector<Change>& changes, std::int64_t target,
                                    Start start) {
  // The match lies in [lo, hi) if there is one. With changes covering 0..5, 5..8 and 9..13, target
  // 6 answers {1, true}, while target 8 falls in the gap and answers {2, false}.
  std::size_t lo = 0, hi = changes.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::int64_t s = start(changes[mid]);
    if (s > target) {
      hi = mid;
    } else if (s + changes[mid].atom_len() <= target) {
      lo = mid + 1;
    } else {
      return {mid, true};
    }
  }
  return {lo, false};
}

common::DorvError decode_error(const char* text) {
  return common::DorvError(common::DorvError::DecodeError{text});
}

// Makes `block` private to its holder before it changes.
void make_private(std::shared_ptr<ChangesBlock>& block) {
  // A sole holder is changed in place. Otherwise the caller's pointer moves to a copy and the
  // other holders go on seeing the old block unchanged.
  if (block.use_count() > 1) {
    block = std::make_shared<ChangesBlock>(*block);
  }
}

}  // namespace

std::expected<void, common::DorvError> ChangesBlockBytes::ensure_header() const {
  // The decoded header stays in the cell, from which decoded_header and parse read it afterwards.
  auto filled = header->get_or_try_fill([&] { return decode_header(bytes.bytes()); });
  if (!filled) {
    return std::unexpected(std::move(filled.error()));
  }
  return {};
}

// Null until ensure_header has succeeded.
const ChangesBlockHeader* ChangesBlockBytes::decoded_header() const {
  const SharedBlockHeader* cell = header->get();
  return cell ? cell->get() : nullptr;
}

std::expected<std::vector<Change>, common::DorvError> ChangesBlockBytes::parse(
    SharedArena& arena) const {
  if (auto ok = ensure_header(); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // The cell can be dereferenced here only because ensure_header has just succeeded.
  auto changes = decode_block(bytes.bytes(), arena, *header->get());
  if (!changes) {
    return std::unexpected(std::move(changes.error()));
  }
  // Children created by the ops get their parent links as part of parsing. When the arena refuses
  // one, the whole parse fails, and links made before that stay in the arena; a caller that may
  // reject the block should pass an arena it can throw away, as check_image does.
  for (const Change& change : *changes) {
    for (const Op& op : change.ops) {
      if (!try_link_created_children(arena, op)) {
        return std::unexpected(common::DorvError(common::DorvError::DecodeDataCorruptionError{}));
      }
    }
  }
  return changes;
}

std::expected<ChangesBlock, common::DorvError> ChangesBlock::from_bytes(bytes::BytesSlice bytes) {
  ChangesBlockBytes encoded(std::move(bytes));
  if (auto ok = encoded.ensure_header(); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  const ChangesBlockHeader* header = encoded.decoded_header();
  if (!header) {
    base::panic("header should be initialized after ensure_header");
  }
  // `counters` holds the start of each change and then the end of the last one, so even a single
  // change needs two entries. The length computed below reads the last two.
  if (header->counters.size() < 2) {
    return std::unexpected(decode_error("Decode block error: missing counters"));
  }
  if (header->lamports.empty()) {
    return std::unexpected(decode_error("Decode block error: missing lamports"));
  }
  const auto& counters = header->counters;
  const Lamport last = header->lamports.back();
  // The last change's length is the difference of the last two counters: with counters 0, 4, 10
  // and lamports 7, 20 the block ends at lamport 20 + 6 = 26. A sum beyond 32 bits wraps to a
  // smaller number, which the next test catches: 4294967293 + 6 becomes 3.
  const Lamport end = last + static_cast<Lamport>(static_cast<std::uint32_t>(counters.back()) -
                                                  static_cast<std::uint32_t>(counters.end()[-2]));
  if (end < last) {
    return std::unexpected(decode_error("Decode block error: lamport overflow"));
  }
  ChangesBlock block;
  block.peer = header->peer;
  block.counter_first = header->counter;
  block.counter_end = counters.back();
  block.lamport_first = header->lamports.front();
  block.lamport_end = end;
  // Has to be read before `encoded` is moved into the block.
  block.estimated_size = encoded.bytes.size();
  block.flushed = true;
  block.bytes = std::move(encoded);
  return block;
}

std::expected<void, common::DorvError> ChangesBlock::ensure_changes(
    std::shared_ptr<ChangesBlock>& block, SharedArena& arena) {
  if (block->changes) {
    return {};
  }
  // Parsing comes before make_private, so a failure leaves the caller's block as it was. A block
  // without changes must have bytes. They are kept beside the parsed changes, which lets to_bytes
  // answer later without encoding again.
  auto parsed = block->bytes->parse(arena);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  make_private(block);
  block->changes = std::make_shared<const std::vector<Change>>(std::move(*parsed));
  return {};
}

ChangesBlockBytes ChangesBlock::to_bytes(std::shared_ptr<ChangesBlock>& block,
                                         const SharedArena& arena) {
  // Existing bytes are returned as they stand and only the parsed changes are let go; other
  // holders of the old block keep theirs, since make_private splits off a copy first.
  if (block->bytes) {
    if (block->changes) {
      make_private(block);
      block->changes.reset();
    }
    return *block->bytes;
  }
  ChangesBlockBytes encoded(bytes::BytesSlice::from_vector(encode_block(*block->changes, arena)));
  // Fills the header cell before the bytes are stored, so decoded_header works on the stored block
  // at once. A failure here means the encoder and decoder disagree, which no caller could handle.
  if (!encoded.ensure_header()) {
    base::panic("a block just encoded does not decode its header");
  }
  make_private(block);
  block->changes.reset();
  block->bytes = encoded;
  return encoded;
}

std::optional<std::size_t> ChangesBlock::change_index_of_counter(Counter counter) const {
  const auto [index, found] =
      search(*changes, counter, [](const Change& c) { return std::int64_t{c.id.counter}; });
  return found ? std::optional(index) : std::nullopt;
}

std::optional<std::size_t> ChangesBlock::change_index_at_or_before_lamport(Lamport lamport) const {
  const auto [index, found] =
      search(*changes, lamport, [](const Change& c) { return std::int64_t{c.lamport}; });
  if (found) {
    return index;
  }
  // Without a match, `index` is the first change starting above the lamport, so the one before it
  // is the nearest below. With changes at lamports 0..5 and 10..13, lamport 7 gives index 0; a
  // lamport below the first change gives nothing.
  return index == 0 ? std::nullopt : std::optional(index - 1);
}

const Change& BlockChangeRef::change() const {
  if (!block->changes) {
    base::panic("a change reference into a block that holds only bytes");
  }
  return block->changes->at(change_index);
}

std::optional<OpInBlockRef> BlockChangeRef::get_op_with_counter(Counter counter) const {
  const Change& c = change();
  // Only the upper end is tested here; a counter below the change's start is not refused.
  if (counter >= c.end_counter()) {
    return std::nullopt;
  }
  return OpInBlockRef{block, change_index, c.ops.search_atom_index(counter)};
}

// Picks up at the op after the one returned last, skipping ops outside [start_, end_), and returns
// the remaining ops one by one with the part of each that lies inside.
std::optional<RichOp> RichOpBlockIter::next() {
  const Change& change = change_.change();
  while (op_index_ < change.ops.size()) {
    const Op& op = change.ops[op_index_++];
    const auto len = op.atom_len();
    if (len > static_cast<std::size_t>(std::numeric_limits<Counter>::max())) {
      base::panic("an op's atom length does not fit a 32-bit counter");
    }
    // Turns a counter into an offset within the op, held to 0..len. For an op at counter 10 of
    // length 5, bounds 12 and 100 give the part 2..5. An op wholly before the bounds gets 5 and 5,
    // one wholly after gets 0 and 0, and both are skipped.
    const auto clamp = [&](Counter c) {
      return static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t{c} - op.counter, 0,
                                                               static_cast<std::int64_t>(len)));
    };
    const std::size_t start = clamp(start_);
    const std::size_t end = clamp(end_);
    if (start == end) {
      continue;
    }
    // This is the lamport of the op's own first atom, not of the trimmed part: a change at counter
    // 8 and lamport 20 gives its op at counter 10 lamport 22, whatever `start` is.
    const auto lamport =
        static_cast<Lamport>(change.lamport + static_cast<Lamport>(op.counter - change.id.counter));
    return RichOp::owned(op, change.id.peer, lamport, change.timestamp, start, end);
  }
  return std::nullopt;
}

}  // namespace dorv::internal
