// The history caches against a plain scan of every operation: random
// histories of three peers writing map keys and moving and setting
// movable-list elements, the caches built part way and kept current, dropped
// and rebuilt, asked at random versions.
#include <gtest/gtest.h>

#include <random>

#include "history_fixture.h"

namespace dorv::internal {
namespace {

using common::DorvValue;
using common::IdFull;
using common::IdLp;
using testing::HistoryFixture;

// Plays 30 seeded random histories through HistoryFixture while noting each committed operation in
// plain vectors, then puts the same questions to the caches and to those vectors. The naive
// functions are the reference: they walk the whole record, drop what the version does not show and
// keep the greatest operation by `later`. They use none of the caches' indexes, so a wrong index
// shows up as a disagreement, and the printed seed replays it. The third peer id has its top bit
// set, so comparing peers as signed numbers would put it first instead of last.
constexpr common::PeerID kPeers[] = {1, 2, 0x8000'0000'0000'0003ULL};
const char* const kKeys[] = {"a", "b", "c", "d"};

struct MapWrite {
  IdFull id;
  std::string key;
  std::optional<DorvValue> value;
};
struct ElementOp {
  enum Kind { insert, move, set } kind;
  IdFull id;
  IdLp element;
  DorvValue value;
};

// A version holds exclusive ends: an end of 3 shows counters 0 to 2.
bool visible(const VersionVector& vv, const IdFull& id) {
  return vv.get_clamped(id.peer) > id.counter;
}
// Lamport time decides first and the peer breaks a tie; the counter plays no part.
bool later(const IdFull& a, const IdFull& b) {
  return IdLp{a.peer, a.lamport} > IdLp{b.peer, b.lamport};
}

MapOpsAtVersion naive_map(const std::vector<MapWrite>& writes, const VersionVector& vv) {
  std::map<std::string, const MapWrite*> best;
  for (const MapWrite& w : writes) {
    if (!visible(vv, w.id))
      continue;
    // A reference into the map: a key seen for the first time starts as null, and the assignment
    // below fills its slot.
    const MapWrite*& b = best[w.key];
    if (!b || later(w.id, b->id))
      b = &w;
  }
  MapOpsAtVersion out;
  // A winning deletion stays in the answer as a key without a value, as the caches report it.
  for (const auto& [key, w] : best)
    out.emplace(common::InternalString(key), GroupedMapOpInfo{w->value, w->id.peer, w->id.lamport});
  return out;
}

// The greatest visible set wins, and moves do not count. A visible set answers even where the
// insertion is not visible; without one, the inserted value comes back under the element's own id.
std::optional<std::pair<DorvValue, IdLp>> naive_value(const std::vector<ElementOp>& ops,
                                                      IdLp element, const VersionVector& vv) {
  const ElementOp* best = nullptr;
  const ElementOp* created = nullptr;
  for (const ElementOp& op : ops) {
    if (op.element != element || !visible(vv, op.id))
      continue;
    if (op.kind == ElementOp::set && (!best || later(op.id, best->id)))
      best = &op;
    if (op.kind == ElementOp::insert)
      created = &op;
  }
  if (best)
    return std::pair{best->value, IdLp{best->id.peer, best->id.lamport}};
  if (created)
    return std::pair{created->value, element};
  return std::nullopt;
}

// `max_lamport` limits moves only. An element inserted at Lamport 4 and asked for up to 2 still
// answers with its insertion, as long as the version shows that.
std::optional<IdFull> naive_place(const std::vector<ElementOp>& ops, IdLp element,
                                  const VersionVector& vv, common::Lamport max_lamport) {
  const ElementOp* best = nullptr;
  const ElementOp* created = nullptr;
  for (const ElementOp& op : ops) {
    if (op.element != element || !visible(vv, op.id))
      continue;
    if (op.kind == ElementOp::move && op.id.lamport <= max_lamport &&
        (!best || later(op.id, best->id)))
      best = &op;
    if (op.kind == ElementOp::insert)
      created = &op;
  }
  if (best)
    return best->id;
  if (created)
    return created->id;
  return std::nullopt;
}

TEST(HistoryCacheModel, RandomHistoriesAgreeWithAScanOfEveryOperation) {
  for (std::uint64_t seed = 0; seed < 30; ++seed) {
    std::mt19937_64 rng(seed);
    // `n` must not be zero, which is why the default case below checks `made` before drawing from
    // it.
    const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    HistoryFixture h;
    std::vector<MapWrite> writes;
    std::vector<ElementOp> elements;
    std::vector<IdLp> made;
    const std::size_t steps = 60 + pick(120);
    for (std::size_t step = 0; step < steps; ++step) {
      const common::PeerID peer = kPeers[pick(3)];
      // A sync commits nothing and also skips the cache block at the end of the loop, so a history
      // whose step `steps / 3` is a sync gets no build there.
      if (pick(4) == 0) {
        h.sync(peer, kPeers[pick(3)]);
        continue;
      }
      // The step number serves as the value, so no two operations write the same one and a wrong
      // winner cannot pass as the right one.
      const DorvValue value(static_cast<std::int64_t>(step));
      switch (pick(5)) {
        case 0:
        case 1: {
          const char* key = kKeys[pick(4)];
          std::optional<DorvValue> v;
          if (pick(5) != 0)
            v = value;
          writes.push_back({h.set(peer, key, v), key, v});
          break;
        }
        case 2: {
          const IdFull id = h.insert(peer, value);
          made.push_back({id.peer, id.lamport});
          elements.push_back({ElementOp::insert, id, made.back(), value});
          break;
        }
        default: {
          if (made.empty())
            break;
          // The element may be one this peer has not seen, so a move or set can have a lower
          // Lamport time than the insertion it refers to.
          const IdLp element = made[pick(made.size())];
          if (pick(2) == 0)
            elements.push_back({ElementOp::move, h.move(peer, element), element, DorvValue()});
          else
            elements.push_back(
                {ElementOp::set, h.set_element(peer, element, value), element, value});
          break;
        }
      }
      // The caches appear part way, and are dropped now and then.
      if (step == steps / 3) {
        ASSERT_TRUE(h.oplog->history_cache().lock()->get_checkout_index());
      } else if (pick(40) == 0) {
        // Once freed after the build, the caches stay absent until the questions below, which then
        // meet a full rebuild instead of an index kept current.
        h.oplog->history_cache().lock()->free_all();
      }
    }
    const VersionVector full = h.oplog->vv();
    auto cache = h.oplog->history_cache().lock();
    auto index = cache->get_checkout_index();
    ASSERT_TRUE(index);
    for (int round = 0; round < 25; ++round) {
      VersionVector vv;
      // One peer in six is left out; the others get an end from 0 to one past their real end, so
      // versions ahead of the history are asked too.
      for (const auto& [peer, end] : full)
        if (pick(6) != 0)
          vv.insert(peer, static_cast<common::Counter>(pick(static_cast<std::size_t>(end) + 2)));
      auto got = (*index)->map.get_container_latest_op_at_vv(h.map, vv, *h.oplog);
      ASSERT_TRUE(got);
      ASSERT_EQ(*got, naive_map(writes, vv)) << "seed " << seed << " at " << to_debug_string(vv);
      for (const IdLp element : made) {
        const auto value = (*index)->movable_list.last_value(element, vv, *h.oplog);
        ASSERT_TRUE(value);
        ASSERT_EQ(*value, naive_value(elements, element, vv))
            << "seed " << seed << " element " << common::to_debug_string(element);
        // A third of the questions use a bound that may cut off moves; the rest use one that no
        // Lamport time here comes near.
        const common::Lamport bound =
            pick(3) == 0 ? static_cast<common::Lamport>(pick(steps)) : 0xFFFF'FFFF;
        const auto place = (*index)->movable_list.last_pos(element, vv, bound, *h.oplog);
        ASSERT_TRUE(place);
        ASSERT_EQ(*place, naive_place(elements, element, vv, bound))
            << "seed " << seed << " element " << common::to_debug_string(element);
      }
    }
  }
}

}  // namespace
}  // namespace dorv::internal
