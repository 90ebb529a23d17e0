// Writing and reading the body of a FastUpdates blob.
#include "dorv/internal/encoding/fast_updates.h"

#include <algorithm>
#include <limits>
#include <map>

#include "dorv/base/panic.h"
#include "dorv/common/leb128.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/oplog/change_store.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal::fast_snapshot {

using common::Counter;
using common::DorvError;
using common::PeerID;

namespace {

// An in-memory store that shares the history's arena; changes are gathered in it only to be
// written out as blocks.
ChangeStore temporary_store(const OpLog& oplog) {
  return ChangeStore::new_mem(oplog.arena(), oplog.configure().merge_interval());
}

// The offset of `at` in a change of `len` atoms from `first`, kept to 0..len.
std::size_t clamp_offset(std::int64_t at, Counter first, Counter len) {
  // For a change of 5 atoms from counter 10, an `at` of 12 gives 2, 3 gives 0 and 20 gives 5.
  return static_cast<std::size_t>(std::clamp<std::int64_t>(at - first, 0, len));
}

// Inserts into `store` the parts of the changes covering [low, high) of the
// peer; each part must be new to the store.
void copy_range(const OpLog& oplog, PeerID peer, Counter low, Counter high, ChangeStore& store,
                bool empty_is_fault) {
  for (const BlockChangeRef& ref :
       oplog.change_store().iter_changes({peer, common::CounterSpan{low, high}})) {
    const Change& change = ref.change();
    const Counter n = change.atom_len();
    const std::size_t from = clamp_offset(low, change.id.counter, n);
    const std::size_t to = clamp_offset(high, change.id.counter, n);
    // An empty part is a fault when the range was taken from the history's own version, and is
    // skipped when a caller named the range.
    if (from >= to) {
      if (empty_is_fault) {
        base::panic("assertion failed: a change covering the span has atoms inside it");
      }
      continue;
    }
    store.insert_change_inner(change.slice(from, to), false, false, nullptr);
  }
}

std::unexpected<DorvError> decode_error(const char* text) {
  return std::unexpected(DorvError(DorvError::DecodeError{text}));
}

}  // namespace

// Writes, for each peer, the atoms after `from` up to the history's end. If the end is 50, `from`
// has 20 and the shallow start is 30, the range is 30..50, since nothing before the start is held;
// a peer that `from` knows up to 50 or further is left out. The history stays locked until the
// blocks are written.
void encode_updates(DorvDocInner& doc, const VersionVector& from, std::vector<std::uint8_t>& out) {
  auto oplog = doc.oplog->lock();
  ChangeStore store = temporary_store(*oplog);
  const ImVersionVector shallow_start = oplog->change_store().start_vv();
  for (const auto& [peer, end] : oplog->vv()) {
    const std::optional<Counter> asked = from.get(peer);
    if (!asked && end < 1) {
      continue;
    }
    Counter start = std::max<Counter>(asked.value_or(0), 0);
    if (const auto root = shallow_start.get(peer)) {
      start = std::max(start, *root);
    }
    if (end <= start) {
      continue;
    }
    copy_range(*oplog, peer, start, end, store, true);
  }
  encode_blocks_in_store(std::move(store), oplog->arena(), out);
}

void encode_updates_in_range(const OpLog& oplog, std::span<const common::IdSpan> spans,
                             std::vector<std::uint8_t>& out) {
  // Each peer's ranges sorted and joined where they meet or overlap, so no
  // atom is written twice. A temporary store holds one run of each peer's
  // changes, so a gap between two ranges of one peer starts a new one.
  std::map<PeerID, std::vector<std::pair<Counter, Counter>>> ranges;
  for (const common::IdSpan& span : spans) {
    std::int64_t low = span.counter.start;
    std::int64_t high = span.counter.end;
    // A reversed span holds its start but not its end: from 5 down to 2 means 5, 4 and 3, which is
    // low 3 and high 6. The 64-bit arithmetic keeps the added 1 from overflowing.
    if (high < low) {
      low = std::int64_t{span.counter.end} + 1;
      high = std::int64_t{span.counter.start} + 1;
    }
    if (high <= 0 || low == high) {
      continue;
    }
    low = std::max<std::int64_t>(low, 0);
    high = std::min<std::int64_t>(high, std::numeric_limits<Counter>::max());
    ranges[span.peer].emplace_back(static_cast<Counter>(low), static_cast<Counter>(high));
  }
  std::optional<ChangeStore> store;
  for (auto& [peer, list] : ranges) {
    std::sort(list.begin(), list.end());
    std::vector<std::pair<Counter, Counter>> joined;
    for (const auto& range : list) {
      // After sorting, comparing with the last joined range is enough: 2..5, 5..9 and 7..8 become
      // 2..9.
      if (!joined.empty() && range.first <= joined.back().second) {
        joined.back().second = std::max(joined.back().second, range.second);
      } else {
        joined.push_back(range);
      }
    }
    for (std::size_t i = 0; i < joined.size(); ++i) {
      // With ranges 0..3 and 5..8 of one peer and 1..2 of the next, the first store holds 0..3,
      // and the second holds 5..8 together with 1..2, because a new peer can share the store.
      if (store && i > 0) {
        encode_blocks_in_store(std::move(*store), oplog.arena(), out);
        store.reset();
      }
      if (!store) {
        store.emplace(temporary_store(oplog));
      }
      copy_range(oplog, peer, joined[i].first, joined[i].second, *store, false);
    }
  }
  if (store) {
    encode_blocks_in_store(std::move(*store), oplog.arena(), out);
  }
}

// Reads length-prefixed blocks until the body is used up, so an empty body gives no changes. One
// bad block fails the whole call.
std::expected<std::vector<Change>, DorvError> decode_updates(const OpLog& oplog,
                                                             bytes::BytesSlice body) {
  std::vector<Change> changes;
  bytes::ByteView rest = body.bytes();
  while (!rest.empty()) {
    const auto len = common::read_uleb128_u64(rest);
    if (!len) {
      return decode_error("decode_updates: invalid block length");
    }
    // Offset of the payload, behind its length. In a 10-byte body starting with a one-byte length
    // of 4, it is 1, the block is 1..5 and 5 bytes remain.
    const std::uint64_t start = body.size() - rest.size();
    if (*len > std::numeric_limits<std::uint64_t>::max() - start) {
      return decode_error("decode_updates: block length overflow");
    }
    if (*len > rest.size()) {
      return decode_error("decode_updates: truncated block payload");
    }
    const std::size_t n = static_cast<std::size_t>(*len);
    bytes::BytesSlice block = n == 0 ? bytes::BytesSlice() : body.slice(start, start + n);
    auto decoded = ChangeStore::decode_block_bytes(std::move(block), oplog.arena(), oplog.vv());
    if (!decoded) {
      return std::unexpected(std::move(decoded.error()));
    }
    std::move(decoded->begin(), decoded->end(), std::back_inserter(changes));
    rest = rest.subspan(n);
  }
  // Blocks are decoded one by one, so only a sort over all of them puts the changes in Lamport
  // order.
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.lamport < b.lamport; });
  return changes;
}

}  // namespace dorv::internal::fast_snapshot
