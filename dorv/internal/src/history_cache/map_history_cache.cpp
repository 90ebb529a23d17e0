/*
 * Keeps map writes in one set sorted by container, key, Lamport and peer, and answers the newest
 * visible write of each key for a version. An entry holds the registered index of its key and the
 * id of its write, so a read goes back to the op log for the value, while a shallow root's value
 * sits in the entry itself. The read walks the set backwards and settles one key per round.
 */
#include "dorv/internal/history_cache/map_history_cache.h"

#include <limits>
#include <tuple>

#include "dorv/base/panic.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/oplog/oplog.h"
#include "history_ops.h"

namespace dorv::internal {

// Counter and root value take no part, so entries that agree on the other four compare as equal.
bool operator<(const MapHistoryCacheEntry& a, const MapHistoryCacheEntry& b) {
  return std::tuple(a.container.to_raw(), a.key, a.lamport, a.peer) <
         std::tuple(b.container.to_raw(), b.key, b.lamport, b.peer);
}

void MapHistoryCache::insert(const RichOp& op) {
  const MapSet* set = op.raw_op().content.as_map();
  if (!set)
    base::panic("the map history cache is given an operation that is not a map set: " +
                to_debug_string(op.raw_op()));
  const auto key = static_cast<std::uint32_t>(keys_.register_value(set->key));
  entries_.insert({op.raw_op().container, key,
                   op.lamport() + static_cast<common::Lamport>(op.start()), op.peer(),
                   op.raw_op().counter + static_cast<common::Counter>(op.start()), std::nullopt});
}

void MapHistoryCache::insert_root_value(ContainerIdx container, const common::InternalString& key,
                                        std::optional<common::DorvValue> value, common::PeerID peer,
                                        common::Lamport lamport) {
  const auto index = static_cast<std::uint32_t>(keys_.register_value(key));
  // The 0 stands in for a counter: for an entry with a root value neither the visibility test nor
  // the value lookup reads it.
  entries_.insert({container, index, lamport, peer, 0, std::move(value)});
}

std::expected<MapOpsAtVersion, common::DorvError> MapHistoryCache::get_container_latest_op_at_vv(
    ContainerIdx container, const VersionVector& vv, const OpLog& oplog) const {
  MapOpsAtVersion out;
  // Keys below `bound` are still to be answered; the walk goes from the
  // newest write of the highest key down and takes the first visible one.
  std::uint32_t bound = std::numeric_limits<std::uint32_t>::max();
  while (true) {
    // Lamport 0 and peer 0 sort before the writes of key `bound`, so one step back gives the
    // newest write of the next lower key. With keys 3 and 5, round one starts at key 5 and round
    // two, with bound 5, at key 3.
    auto it = entries_.lower_bound({container, bound, 0, 0, 0, std::nullopt});
    const MapHistoryCacheEntry* winner = nullptr;
    while (it != entries_.begin()) {
      --it;
      if (it->container != container)
        break;
      // An invisible write is skipped for an older one; a key with no visible write is passed over
      // and stays out of the result.
      if (it->root_value || history::visible_at(vv, it->peer, it->counter)) {
        winner = &*it;
        break;
      }
    }
    if (!winner)
      return out;
    GroupedMapOpInfo info{std::nullopt, winner->peer, winner->lamport};
    if (winner->root_value) {
      info.value = *winner->root_value;
    } else {
      const std::optional<history::OpAt> at =
          history::op_at(oplog.change_store(), {winner->peer, winner->counter});
      const MapSet* set = at ? at->op.op().content.as_map() : nullptr;
      if (!set)
        return std::unexpected(history::lost_history());
      info.value = set->value;
    }
    out.insert_or_assign(keys_.values()[winner->key], std::move(info));
    bound = winner->key;
  }
}

}  // namespace dorv::internal
