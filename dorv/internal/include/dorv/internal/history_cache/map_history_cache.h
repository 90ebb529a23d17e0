// `MapHistoryCache`: every write of every map key in the history, ordered so
// that the newest write of a key comes first when walked backwards, for the
// question which write of each key wins as of a version.
//
// A record names the write by (peer, counter) and fetches its value from the
// change store only when it wins. Records made from a shallow root's state
// carry the value themselves and are visible at every version. Keys are kept
// as indexes of a register, not as strings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <unordered_map>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/encoding/value_register.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

class OpLog;
class RichOp;

struct MapHistoryCacheEntry {
  ContainerIdx container;
  std::uint32_t key = 0;  // the key's index in the register
  common::Lamport lamport = 0;
  common::PeerID peer = 0;
  common::Counter counter = 0;
  // Only in records of a shallow root's state: the value (none: deleted).
  std::optional<std::optional<common::DorvValue>> root_value;

  // By (container, key, Lamport time, peer), as unsigned numbers.
  friend bool operator<(const MapHistoryCacheEntry& a, const MapHistoryCacheEntry& b);
};

// The winning write of one key: its value (none when it deleted the key),
// its peer and Lamport time.
struct GroupedMapOpInfo {
  std::optional<common::DorvValue> value;
  common::PeerID peer = 0;
  common::Lamport lamport = 0;
  friend bool operator==(const GroupedMapOpInfo&, const GroupedMapOpInfo&) = default;
};

using MapOpsAtVersion = std::unordered_map<common::InternalString, GroupedMapOpInfo,
                                           common::InternalStringHash, std::equal_to<>>;

class MapHistoryCache {
 public:
  // Records a map write; a record of the same container, key, Lamport time
  // and peer stays as it was.
  void insert(const RichOp& op);
  // Records a key of a shallow root's map state with its value.
  void insert_root_value(ContainerIdx container, const common::InternalString& key,
                         std::optional<common::DorvValue> value, common::PeerID peer,
                         common::Lamport lamport);
  // The winning write of every key of `container` that has a write visible
  // at `vv`. A write the history no longer yields is the engine's error.
  std::expected<MapOpsAtVersion, common::DorvError> get_container_latest_op_at_vv(
      ContainerIdx container, const VersionVector& vv, const OpLog& oplog) const;

  std::size_t size() const { return entries_.size(); }

 private:
  KeyRegister keys_;
  std::set<MapHistoryCacheEntry> entries_;
};

}  // namespace dorv::internal
