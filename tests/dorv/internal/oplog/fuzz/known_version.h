// The known version the update-reader fuzz targets read against: the input's
// first two bytes (little-endian) as the counter every peer 0 to 255 is known
// up to.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/internal/change/change.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::fuzzing {

struct KnownVersion {
  common::Counter known = 0;
  internal::VersionVector vv;

  static KnownVersion read(const std::uint8_t* data) {
    KnownVersion v;
    v.known = data[0] | (data[1] << 8);
    for (common::PeerID peer = 0; peer < 256; ++peer) {
      v.vv.insert(peer, v.known);
    }
    return v;
  }

  // Stops the program when a change kept holds an operation already known.
  void check(const std::vector<internal::Change>& changes) const {
    for (const internal::Change& c : changes) {
      if (c.id.peer < 256 && c.id.counter < known) {
        std::abort();
      }
    }
  }
};

}  // namespace dorv::fuzzing
