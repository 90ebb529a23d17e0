// The change store's lookups: a change by id, a peer's change by lamport, the
// changes of a span. The map answers first; stored blocks it lacks are read
// from the key-value store and kept in the map.
#include <algorithm>
#include <limits>

#include "dorv/base/diagnostics.h"
#include "dorv/base/panic.h"
#include "dorv/internal/oplog/block_encode.h"
#include "dorv/internal/oplog/change_store.h"
#include "store_log.h"

namespace dorv::internal {

using common::Counter;
using common::ID;
using common::Lamport;

namespace {

// Finds changes in the map of blocks and falls back on the key-value store, keeping a stored block
// that gives an answer in the map for later calls. Blocks are ordered by peer and first counter,
// so a lookup goes to the nearest key at or below its target and then picks a change inside the
// block. Changes are parsed just before they are needed, and a block that fails to parse yields no
// change. Results hold a shared pointer to their block, so they stay usable after the map's lock
// is released.
constexpr Counter kMaxCounter = std::numeric_limits<Counter>::max();
// The lamport gap up to which the search walks back block by block.
constexpr std::int64_t kWalkGap = 32'768;
// The counter window below which a halving search goes back to walking.
constexpr std::int64_t kWalkWindow = 4096;
// Caps the halving steps of one lamport search; past it the search leaves the loop for the scan of
// phase 2.
constexpr int kMaxSteps = 128;

using BlockMap = std::map<ID, std::shared_ptr<ChangesBlock>>;

// The sum is taken in 64 bits because two large counters can overflow a Counter; the result lies
// between them and fits again.
Counter midpoint(std::int64_t a, std::int64_t b) {
  return static_cast<Counter>((a + b) / 2);
}

bool is_block_key(bytes::ByteView key) {
  return key.size() == 12;
}

// Needs a block whose changes are parsed. The answer is empty when the block has no change at or
// before `lamport`.
std::optional<BlockChangeRef> change_at_or_before(const SharedBlock& block, Lamport lamport) {
  const auto index = block->change_index_at_or_before_lamport(lamport);
  if (!index) {
    return std::nullopt;
  }
  return BlockChangeRef{block, *index};
}

// Walks the blocks of one peer whose first counter lies in [low, high), from
// the greatest key down.
class DownwardCursor {
 public:
  DownwardCursor(const BlockMap& blocks, common::PeerID peer) : blocks_(blocks), peer_(peer) {}

  // Has to run before the first next(), which reads `it_`. Stopping at the first key not below
  // `high` makes the bound exclusive, as next() steps back before it looks.
  void reset(Counter low, Counter high) {
    low_ = low;
    it_ = blocks_.lower_bound(ID{peer_, high});
  }
  const ChangesBlock* next() {
    if (it_ == blocks_.begin()) {
      return nullptr;
    }
    const auto prev = std::prev(it_);
    // Keys sort by peer first, so this one comparison stops the walk both below `low_` and at the
    // blocks of a smaller peer. The position stays put, and a repeated call gives null again.
    if (prev->first < ID{peer_, low_}) {
      return nullptr;
    }
    it_ = prev;
    return prev->second.get();
  }

 private:
  const BlockMap& blocks_;
  common::PeerID peer_;
  Counter low_ = 0;
  BlockMap::const_iterator it_;
};

}  // namespace

std::optional<BlockChangeRef> ChangeStore::get_change(ID id) const {
  if (id.counter < 0) {
    return std::nullopt;
  }
  auto inner = inner_->lock();
  auto& blocks = inner->parsed_blocks;
  std::shared_ptr<ChangesBlock>* found = nullptr;
  auto it = blocks.upper_bound(id);
  if (it != blocks.begin()) {
    --it;
    // The key found is at or below `id`, so with the same peer only the upper end is left to
    // check. If the counter lies past it, the map has a gap here and the store is asked.
    if (it->second->peer == id.peer && id.counter < it->second->counter_end) {
      if (!ensure_parsed(it->second, "failed to parse cached change block")) {
        return std::nullopt;
      }
      found = &it->second;
    }
  }
  if (!found) {
    std::lock_guard kv(external_kv_->mutex);
    auto scan = external_kv_->store->scan(kv_store::Bound::unbounded(),
                                          kv_store::Bound::included(id.to_bytes()));
    std::optional<kv_store::KvPair> entry;
    for (;;) {
      auto next = scan->next_back();
      if (!next || !*next) {
        break;
      }
      if (is_block_key((*next)->first.bytes())) {
        // The scan can meet meta keys on its way down; the first block key is the nearest one at
        // or below `id`.
        entry = **next;
        break;
      }
    }
    if (!entry) {
      return std::nullopt;
    }
    const ID key = *ID::from_bytes(entry->first.bytes());
    auto block = ChangesBlock::from_bytes(entry->second);
    if (!block) {
      store_log::warn_block("failed to decode external change block", key, block.error());
      return std::nullopt;
    }
    // The nearest stored block may belong to another peer or end before `id`. Testing this before
    // parsing means a block that cannot answer is neither parsed nor put in the map.
    if (key.peer != id.peer || id.counter < key.counter || id.counter >= block->counter_end) {
      return std::nullopt;
    }
    auto shared = std::make_shared<ChangesBlock>(std::move(*block));
    if (!ensure_parsed(shared, "failed to parse external change block")) {
      return std::nullopt;
    }
    auto& slot = blocks[key];
    slot = std::move(shared);
    found = &slot;
  }
  // Copying the pointer keeps the block alive for the result once the map's lock is gone.
  const SharedBlock block = *found;
  const auto index = block->change_index_of_counter(id.counter);
  if (!index) {
    base::panic("a block's changes do not cover its counter range");
  }
  return BlockChangeRef{block, *index};
}

// Answers from the block of the last result without taking the store's locks, which suits callers
// that move forward through a peer's changes. An id outside that block goes to get_change, and its
// result, even an empty one, replaces the remembered position.
std::optional<BlockChangeRef> ChangeCursor::get(ID id) {
  if (last_) {
    const ChangesBlock& block = *last_->block;
    if (block.peer == id.peer && block.counter_first <= id.counter &&
        id.counter < block.counter_end) {
      // Mostly the change right after the last one.
      const std::vector<Change>& changes = *block.changes;
      const std::size_t next = last_->change_index + 1;
      if (next < changes.size() && changes[next].id.counter <= id.counter &&
          id.counter < changes[next].end_counter()) {
        last_->change_index = next;
      } else if (const auto index = block.change_index_of_counter(id.counter)) {
        last_->change_index = *index;
      } else {
        base::panic("a block's changes do not cover its counter range");
      }
      return last_;
    }
  }
  last_ = store_->get_change(id);
  return last_;
}

// Finds the peer's last change whose lamport is at or below the target. Phase 1 looks only at
// blocks in the map, walking back when the lamport is near and halving the counter range when it
// is far. If that settles nothing, phase 2 searches map and store below `upper`. It uses `upper`
// alone, as `lower` is raised on the evidence of the map, which may lack stored blocks.
std::optional<BlockChangeRef> ChangeStore::get_change_by_lamport_lte(common::IdLp target) const {
  auto inner = inner_->lock();
  auto& blocks = inner->parsed_blocks;
  const Lamport lamport = target.lamport;
  DownwardCursor cursor(blocks, target.peer);
  std::int64_t lower = 0;
  std::int64_t upper = kMaxCounter;
  bool searching = false;
  int steps = 0;
  cursor.reset(0, kMaxCounter);

  const ChangesBlock* found = nullptr;
  for (;;) {
    const ChangesBlock* block = cursor.next();
    bool step = false;
    if (!block) {
      if (!searching) {
        break;
      }
      // No block in the map starts below the probe, so the search moves to the upper half. Once
      // the window is at most 4096 counters, it walks the blocks in that window instead of halving
      // on.
      lower = midpoint(upper, lower);
      if (upper - lower <= kWalkWindow) {
        searching = false;
        cursor.reset(static_cast<Counter>(lower), static_cast<Counter>(upper));
        continue;
      }
      cursor.reset(0, midpoint(lower, upper));
      step = true;
    } else if (block->lamport_first <= lamport) {
      // While halving, blocks between the probe and `upper` have not been seen, so a block counts
      // as found only when its lamport range contains the target.
      if (searching && lamport < block->lamport_end) {
        found = block;
        break;
      }
      if (searching) {
        // The block ends before the target, so the search moves up. With `lower` 0 and `upper`
        // 100000 the probe was 50000; `lower` becomes 50000 and the next probe is 75000.
        lower = midpoint(upper, lower);
        cursor.reset(0, midpoint(upper, lower));
        step = true;
      } else {
        // While walking, the block must end where the one above it began. A gap may hide a block
        // that is only stored and lies closer to the target, so phase 2 decides.
        if (upper != kMaxCounter && upper != block->counter_end) {
          store_log::warn("There is a hole between the last block and the current block");
          break;
        }
        found = block;
        break;
      }
    } else if (searching) {
      // The block starts after the target, so the answer lies lower. With `lower` 0 and `upper`
      // 100000, `upper` becomes 50000 and the next probe is 25000.
      upper = midpoint(upper, lower);
      cursor.reset(0, midpoint(upper, lower));
      step = true;
    } else if (std::int64_t{block->lamport_first} - lamport <= kWalkGap) {
      upper = block->counter_first;
    } else {
      // The gap is too wide to walk, so the next probe is halfway down: for a block starting at
      // 100000 it asks for the nearest block starting below 50000.
      cursor.reset(0, midpoint(block->counter_first, lower));
      searching = true;
      upper = block->counter_first;
      step = true;
    }
    if (step && ++steps > kMaxSteps) {
      store_log::warn(
          "get_change_by_lamport_lte binary search did not converge; falling back to kv scan");
      break;
    }
  }
  // Takes the map's own slot by reference, so that what parsing does to the pointer is kept in the
  // map.
  const auto answer = [&](std::shared_ptr<ChangesBlock>& block,
                          const char* warning) -> std::optional<BlockChangeRef> {
    if (!ensure_parsed(block, warning)) {
      return std::nullopt;
    }
    return change_at_or_before(block, lamport);
  };
  if (found) {
    return answer(blocks.at(found->key()), "failed to parse change block");
  }

  // Phase 2: the greatest block below `upper` that starts at or before the
  // lamport, in memory or stored; a block already in memory wins ties.
  std::optional<ID> candidate;
  cursor.reset(0, static_cast<Counter>(upper));
  while (const ChangesBlock* block = cursor.next()) {
    if (block->lamport_first <= lamport) {
      candidate = block->key();
      break;
    }
  }
  std::optional<kv_store::KvPair> stored;
  {
    std::lock_guard kv(external_kv_->mutex);
    auto scan = external_kv_->store->scan(
        kv_store::Bound::included(ID{target.peer, 0}.to_bytes()),
        kv_store::Bound::excluded(ID{target.peer, static_cast<Counter>(upper)}.to_bytes()));
    for (;;) {
      auto next = scan->next_back();
      if (!next || !*next) {
        break;
      }
      const auto& [key, value] = **next;
      if (!is_block_key(key.bytes())) {
        continue;
      }
      // Reads just the block's range, so blocks that start after the target are passed over
      // without building them.
      const auto range = decode_block_range(value.bytes());
      if (!range) {
        store_log::warn_block("failed to decode external change block range",
                              *ID::from_bytes(key.bytes()), range.error());
        continue;
      }
      if (range->lamport_start <= lamport) {
        stored = **next;
        break;
      }
    }
  }
  if (stored) {
    const ID key = *ID::from_bytes(stored->first.bytes());
    // On equal counters both are the same block, and the one in memory may have grown since it was
    // stored.
    if (!candidate || key.counter > candidate->counter) {
      auto block = ChangesBlock::from_bytes(stored->second);
      if (!block) {
        store_log::warn_block("failed to decode external change block", key, block.error());
        // The candidate is not used instead: it lies before this block, so its change might not be
        // the latest one at or before the target.
        return std::nullopt;
      }
      auto shared = std::make_shared<ChangesBlock>(std::move(*block));
      if (!ensure_parsed(shared, "failed to parse external change block")) {
        return std::nullopt;
      }
      auto& slot = blocks[key];
      slot = std::move(shared);
      return change_at_or_before(slot, lamport);
    }
  }
  if (candidate) {
    return answer(blocks.at(*candidate), "failed to parse change block");
  }
  return std::nullopt;
}

// Gives whole changes that overlap the span, so the first and last may reach outside it;
// copy_changes_into trims them itself. An empty span gives nothing and a reversed one panics.
std::vector<BlockChangeRef> ChangeStore::iter_changes(common::IdSpan span) const {
  const Counter start = span.counter.start;
  const Counter end = span.counter.end;
  if (start == end) {
    return {};
  }
  if (start > end) {
    base::panic("assertion failed: id_span.counter.start < id_span.counter.end");
  }
  struct Range {
    SharedBlock block;
    std::size_t first, end;
  };
  std::vector<Range> ranges;
  // Loading takes the map's lock, so it has to finish before the lock below is taken.
  ensure_block_loaded_in_range(ID{span.peer, start}, true, ID{span.peer, end}, false);
  {
    auto inner = inner_->lock();
    auto& blocks = inner->parsed_blocks;
    auto it = blocks.upper_bound(ID{span.peer, start});
    if (it == blocks.begin() || std::prev(it)->first.peer != span.peer) {
      return {};
    }
    // Steps back to the block at or below `start`, which may reach into the span, then goes
    // forward until a key is at or past the span's end or belongs to a later peer.
    for (--it; it != blocks.end() && it->first < ID{span.peer, end}; ++it) {
      if (it->second->counter_end < start) {
        continue;
      }
      if (!ensure_parsed(it->second, "failed to parse change block")) {
        continue;
      }
      // Taken after ensure_parsed, which receives the map's pointer by reference and may change
      // it.
      const ChangesBlock& block = *it->second;
      const auto& changes = *block.changes;
      std::size_t first = 0;
      std::size_t last = changes.size();
      // A block that lies wholly inside the span needs no trimming. At the edges, changes [0, 5),
      // [5, 9), [9, 14) and the span 6 to 10 give first 1 and last 3, which keeps the changes at 5
      // and 9.
      if (block.counter_first < start || block.counter_end > end) {
        first = static_cast<std::size_t>(
            std::partition_point(changes.begin(), changes.end(),
                                 [&](const Change& c) { return c.end_counter() <= start; }) -
            changes.begin());
        last = static_cast<std::size_t>(
            std::partition_point(changes.begin(), changes.end(),
                                 [&](const Change& c) { return c.id.counter < end; }) -
            changes.begin());
        if (last == 0) {
          continue;
        }
      }
      if (first != last) {
        ranges.push_back({it->second, first, last});
      }
    }
  }
  // The ranges hold shared pointers, so the list can be built after the lock is released.
  std::vector<BlockChangeRef> out;
  for (const auto& r : ranges) {
    for (std::size_t i = r.first; i < r.end; ++i) {
      out.push_back({r.block, i});
    }
  }
  return out;
}

// Looks for exactly this key, and in the map alone: a counter in the middle of a block, or a block
// that is only stored, gives nothing.
std::optional<SharedBlock> ChangeStore::block_at(ID key) const {
  const auto inner = inner_->lock();
  const auto it = inner->parsed_blocks.find(key);
  if (it == inner->parsed_blocks.end()) {
    return std::nullopt;
  }
  return it->second;
}

}  // namespace dorv::internal
