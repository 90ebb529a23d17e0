/*
 * Checks an image in one pass over its blocks followed by checks of the whole. The pass holds each
 * block against the point its peer has reached so far, and collects the change spans and the
 * dependencies. The ends reached are then compared with the claimed version, and only after that
 * are the dependencies' lamports looked up, because a dependency may sit in a block scanned later
 * than its dependant. Every refusal gives the same corruption error.
 */
#include "image_check.h"

#include <map>
#include <vector>

#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/oplog/changes_block.h"

namespace dorv::internal {

using common::Counter;
using common::DorvError;
using common::ID;
using common::Lamport;
using common::PeerID;

namespace {

std::unexpected<DorvError> corrupted() {
  return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
}

// Counters [start, end) of one change; `lamport` belongs to the operation at `start`.
struct ChangeSpan {
  Counter start = 0;
  Counter end = 0;
  Lamport lamport = 0;
};

// A dependency inside the image, kept until all spans are known.
struct PendingDep {
  ID dep;
  Lamport dependant_lamport = 0;
};

}  // namespace

std::expected<void, DorvError> check_image(const kv_store::KvStore& store, const VersionVector& vv,
                                           const Frontiers& frontiers,
                                           const VersionVector& start_vv,
                                           const Frontiers& start_frontiers) {
  for (const auto& [peer, counter] : vv) {
    if (counter < 0 || start_vv.get_clamped(peer) > counter) {
      return corrupted();
    }
  }
  for (const auto& [peer, counter] : start_vv) {
    if (counter < 0) {
      return corrupted();
    }
  }
  // Each peer's changes in counter order, to find a dependency's lamport.
  std::map<PeerID, std::vector<ChangeSpan>> changes;
  std::map<PeerID, Counter> next_start;
  std::vector<PendingDep> deps;
  // Every block is read whole into an arena of its own, so that a block
  // whose ops do not parse is refused now rather than missing from every
  // later lookup; the document's arena is not touched by a refused image.
  SharedArena scratch;
  auto scan = store.scan(kv_store::Bound::unbounded(), kv_store::Bound::unbounded());
  for (;;) {
    auto entry = scan->next();
    if (!entry) {
      return corrupted();
    }
    if (!*entry) {
      break;
    }
    const auto& [key, value] = **entry;
    // Blocks are stored under 12-byte keys; entries with keys of other lengths are passed over.
    if (key.size() != 12) {
      continue;
    }
    const ID id = *ID::from_bytes(key.bytes());
    auto block = ChangesBlock::from_bytes(value);
    if (!block) {
      return corrupted();
    }
    const ChangesBlockHeader& header = *block->bytes->decoded_header();
    // The size tests have to precede the loop below, which indexes all three lists by change and
    // reads counters[i + 1] as the change's end.
    if (header.peer != id.peer || header.counter != id.counter || id.counter < 0 ||
        block->counter_end <= block->counter_first || header.change_count == 0 ||
        header.counters.size() != header.change_count + 1 ||
        header.lamports.size() != header.change_count ||
        header.deps.size() != header.change_count) {
      return corrupted();
    }
    if (!block->bytes->parse(scratch)) {
      return corrupted();
    }
    // A peer's first block must begin at its start entry, and each later one where the block
    // before it ended: after 0..10 the next must start at 10, and 12 is refused as a gap. This
    // counts on the scan giving a peer's blocks in counter order.
    const auto [expected, fresh] = next_start.try_emplace(id.peer, start_vv.get_clamped(id.peer));
    if (expected->second != id.counter) {
      return corrupted();
    }
    expected->second = block->counter_end;
    auto& spans = changes[id.peer];
    for (std::size_t i = 0; i < header.change_count; ++i) {
      const Counter counter = header.counters[i];
      // Each operation takes one lamport, so after a change covering counters 5..8 at lamport 10
      // the next needs at least 13. A gap upwards is allowed.
      if (!spans.empty() && std::int64_t{header.lamports[i]} < std::int64_t{spans.back().lamport} +
                                                                   spans.back().end -
                                                                   spans.back().start) {
        return corrupted();  // the peer's lamports do not rise
      }
      spans.push_back({counter, header.counters[i + 1], header.lamports[i]});
      // The visitor cannot leave the function or stop the walk, so it notes the failure for the
      // test after it.
      bool bad = false;
      header.deps[i].for_each([&](ID dep) {
        if (dep.counter < 0 || dep.counter >= vv.get(dep.peer).value_or(0) ||
            (dep.peer == id.peer && dep.counter != counter - 1)) {
          bad = true;
        } else if (dep.counter >= start_vv.get_clamped(dep.peer)) {
          deps.push_back({dep, header.lamports[i]});
        }
      });
      if (bad) {
        return corrupted();
      }
    }
  }
  // Also refuses blocks of a peer that `vv` does not name: it reads as 0, while every end reached
  // here is above 0. The loop after this one covers the opposite case, a peer with a claimed
  // history but no blocks.
  for (const auto& [peer, end] : next_start) {
    if (vv.get(peer).value_or(0) != end) {
      return corrupted();
    }
  }
  for (const auto& [peer, end] : vv) {
    if (end > start_vv.get_clamped(peer) && !next_start.contains(peer)) {
      return corrupted();
    }
  }
  // The lamport of a held operation, none outside the image's changes.
  const auto lamport_of = [&](ID id) -> std::optional<Lamport> {
    const auto it = changes.find(id.peer);
    if (it == changes.end()) {
      return std::nullopt;
    }
    const auto& spans = it->second;
    // Finds the first span starting above the counter; the one before it is the only candidate.
    // With spans 0..4 at lamport 2 and 4..9 at lamport 11, counter 6 gives 11 + 2 = 13. The spans
    // are sorted because the scan demanded that blocks join up.
    const auto span = std::upper_bound(spans.begin(), spans.end(), id.counter,
                                       [](Counter c, const ChangeSpan& s) { return c < s.start; });
    if (span == spans.begin() || id.counter >= std::prev(span)->end) {
      return std::nullopt;
    }
    return std::prev(span)->lamport + static_cast<Lamport>(id.counter - std::prev(span)->start);
  };
  for (const PendingDep& d : deps) {
    const auto lamport = lamport_of(d.dep);
    // Equal lamports are refused too: a dependency at lamport 13 needs a dependant at 14 or later.
    if (!lamport || *lamport >= d.dependant_lamport) {
      return corrupted();
    }
  }
  bool inside = true;
  frontiers.for_each([&](ID id) {
    inside = inside && id.counter >= start_vv.get_clamped(id.peer) &&
             id.counter < vv.get(id.peer).value_or(0);
  });
  if (!inside || start_frontiers.size() > 1) {
    return corrupted();
  }
  if (const auto start = start_frontiers.as_single()) {
    // A peer absent from `start_vv` reads as -1, which no held operation has as its counter. The
    // second test requires the operation to be in the image itself.
    if (start->counter != start_vv.get(start->peer).value_or(-1) || !lamport_of(*start)) {
      return corrupted();
    }
  }
  return {};
}

}  // namespace dorv::internal
