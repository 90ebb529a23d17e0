// `VersionVector`: a version of a document as, for every peer, the exclusive
// end of the counters it holds (value n: counters 0 .. n-1 of that peer). An
// absent peer counts as 0, and so does a value of 0 or less: comparisons, the
// difference and the extension clamp each value with max(value, 0), while the
// entry itself stays in the map. Iteration order carries no meaning.
//
// Serial form (the change store's meta values): the number of entries as
// unsigned LEB128, then per entry the peer as unsigned LEB128 and the counter
// as zigzag LEB128, peers ascending. A reader takes any order and keeps
// the value read last for a repeated peer.
#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/ids.h"
#include "dorv/common/wire.h"
#include "dorv/internal/version/im_version_vector.h"
#include "dorv/internal/version/peer_hash.h"

namespace dorv::internal {

using PeerMap = std::unordered_map<common::PeerID, common::Counter, PeerHash>;

// What each side holds that the other lacks, per peer; a peer is in at most
// one of the two maps.
struct VersionVectorDiff {
  std::unordered_map<common::PeerID, common::CounterSpan, PeerHash> only_in_self;
  std::unordered_map<common::PeerID, common::CounterSpan, PeerHash> only_in_other;
};

class VersionVector {
 public:
  VersionVector() = default;
  VersionVector(std::initializer_list<std::pair<const common::PeerID, common::Counter>> entries)
      : map_(entries) {}
  // Every entry copied unchanged.
  static VersionVector from_im_vv(const ImVersionVector& vv);

  // The stored value, unclamped; none for an absent peer.
  std::optional<common::Counter> get(common::PeerID peer) const;
  // max(value, 0), 0 when absent.
  common::Counter get_clamped(common::PeerID peer) const;
  void insert(common::PeerID peer, common::Counter counter) { map_[peer] = counter; }
  void remove(common::PeerID peer) { map_.erase(peer); }
  // Removes every entry, keeping the room they took.
  void clear() { map_.clear(); }

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  const PeerMap& entries() const { return map_; }
  PeerMap::const_iterator begin() const { return map_.begin(); }
  PeerMap::const_iterator end() const { return map_.end(); }

  // Equal, greater, less, or unordered when the versions are concurrent.
  std::partial_ordering partial_cmp(const VersionVector& other) const;
  VersionVectorDiff diff(const VersionVector& other) const;
  // For each peer of this vector with value c where other's clamped value o
  // is below c: the span (peer, o .. c).
  std::vector<common::IdSpan> sub_iter(const VersionVector& other) const;
  // The number of operations this vector holds beyond other.
  std::uint64_t sub_len(const VersionVector& other) const;
  // For each entry of `other` with counter > 0: this[peer] = max(clamped old
  // value, counter), inserted when absent.
  void extend_to_include_vv(const ImVersionVector& other);

  void write_to(std::vector<std::uint8_t>& out) const;
  std::vector<std::uint8_t> encode() const;
  static common::WireResult<VersionVector> read_from(common::WireReader& in);
  static common::WireResult<VersionVector> decode(bytes::ByteView bytes);

  friend bool operator==(const VersionVector& a, const VersionVector& b);

 private:
  PeerMap map_;
};

// "VersionVector({peer: counter, ...})", peers ascending.
std::string to_debug_string(const VersionVector& vv);

}  // namespace dorv::internal
