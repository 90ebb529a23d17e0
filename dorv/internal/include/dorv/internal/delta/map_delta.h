// The difference of a map: per key the winning write at the target version,
// or nothing when the key has no visible value there.
#pragma once

#include <optional>
#include <unordered_map>

#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"

namespace dorv::internal {

// One write of a map key: its value (none: the key was deleted) and the
// Lamport time and peer of the operation that wrote it.
struct MapValue {
  std::optional<common::DorvValue> value;
  common::Lamport lamp = 0;
  common::PeerID peer = 0;

  friend bool operator==(const MapValue&, const MapValue&) = default;
};

struct MapDelta {
  std::unordered_map<common::InternalString, std::optional<MapValue>, common::InternalStringHash,
                     std::equal_to<>>
      updated;

  friend bool operator==(const MapDelta&, const MapDelta&) = default;
};

}  // namespace dorv::internal
