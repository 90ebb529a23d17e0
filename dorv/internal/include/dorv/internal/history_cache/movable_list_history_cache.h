// `MovableListHistoryCache`: every move and every set of every movable-list
// element in the history, ordered so that the newest of an element comes
// first when walked backwards, for the questions where an element was last
// placed and what it was last set to as of a version.
//
// Records name their operation by (peer, counter); a set's value is fetched
// from the change store only for the winner. Records made from a shallow
// root's state carry the value themselves.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <utility>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

class OpLog;
class RichOp;

// A move of `element` by (peer, counter) at Lamport time `lamport`.
struct MovableListInnerDeltaEntry {
  common::IdLp element;
  common::Lamport lamport = 0;
  common::PeerID peer = 0;
  common::Counter counter = 0;

  // By (element, Lamport time, peer); the element by its Lamport time, then
  // its peer.
  friend bool operator<(const MovableListInnerDeltaEntry& a, const MovableListInnerDeltaEntry& b);
};

// A set of `element`; only records of a shallow root's state hold the value.
struct MovableListSetDeltaEntry {
  common::IdLp element;
  common::Lamport lamport = 0;
  common::PeerID peer = 0;
  common::Counter counter = 0;
  std::optional<common::DorvValue> root_value;

  friend bool operator<(const MovableListSetDeltaEntry& a, const MovableListSetDeltaEntry& b);
};

class MovableListHistoryCache {
 public:
  // Records a move or a set; insertions and deletions are not kept.
  void insert(const RichOp& op);
  // Records an element of a shallow root's state: its value and its place.
  void insert_root_element(common::IdLp element, common::IdFull place, common::DorvValue value);

  // The element's value at `vv` and the id of the operation that gave it:
  // its newest visible set, else its insertion when that is visible. An
  // empty `vv` sees only what a shallow root holds. An operation the history
  // no longer yields is the engine's error.
  std::expected<std::optional<std::pair<common::DorvValue, common::IdLp>>, common::DorvError>
  last_value(common::IdLp element, const VersionVector& vv, const OpLog& oplog) const;
  // The operation that last placed the element at `vv`, among moves with a
  // Lamport time up to `max_lamport`: its newest visible move, else its
  // insertion when that is visible. An element the history does not know is
  // the engine's error.
  std::expected<std::optional<common::IdFull>, common::DorvError> last_pos(
      common::IdLp element, const VersionVector& vv, common::Lamport max_lamport,
      const OpLog& oplog) const;

  std::size_t size() const { return moves_.size() + sets_.size(); }

 private:
  std::set<MovableListInnerDeltaEntry> moves_;
  std::set<MovableListSetDeltaEntry> sets_;
};

}  // namespace dorv::internal
