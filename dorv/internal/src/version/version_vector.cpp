/*
 * Compares, subtracts, merges and serialises counters kept per peer. Comparisons and differences
 * treat a missing peer, a zero and a negative counter alike, as nothing seen. Conversions to and
 * from ImVersionVector, and the byte form, carry the stored counters unclamped. Where two vectors
 * are compared, one pass over a single map is not enough, so peers known only to the other side
 * are handled separately.
 */
#include "dorv/internal/version/version_vector.h"

#include <algorithm>
#include <map>

#include "dorv/common/leb128.h"

namespace dorv::internal {

using common::Counter;
using common::PeerID;

namespace {
Counter clamp(Counter c) {
  return std::max(c, Counter{0});
}
}  // namespace

VersionVector VersionVector::from_im_vv(const ImVersionVector& vv) {
  VersionVector out;
  out.map_.reserve(vv.size());
  vv.for_each([&](PeerID peer, Counter counter) { out.map_.emplace(peer, counter); });
  return out;
}

ImVersionVector ImVersionVector::from_vv(const VersionVector& vv) {
  ImVersionVector out;
  for (const auto& [peer, counter] : vv) {
    out.insert(peer, counter);
  }
  return out;
}

std::optional<Counter> VersionVector::get(PeerID peer) const {
  const auto it = map_.find(peer);
  return it == map_.end() ? std::nullopt : std::optional(it->second);
}

Counter VersionVector::get_clamped(PeerID peer) const {
  return clamp(get(peer).value_or(0));
}

// Starts with all three relations possible and strikes out those a peer disproves. For {1: 5}
// against {1: 3, 2: 2}, peer 1 rules out less and peer 2 rules out greater, so the result is
// unordered.
std::partial_ordering VersionVector::partial_cmp(const VersionVector& other) const {
  bool all_equal = true;
  bool greater_or_equal = true;
  bool less_or_equal = true;
  for (const auto& [peer, b_raw] : other.map_) {
    const Counter a = get_clamped(peer);
    const Counter b = clamp(b_raw);
    all_equal = all_equal && a == b;
    greater_or_equal = greater_or_equal && !(a < b);
    less_or_equal = less_or_equal && !(a > b);
  }
  // Peers held only here can make this vector larger, but only with a positive counter.
  for (const auto& [peer, a_raw] : map_) {
    if (!other.map_.contains(peer) && clamp(a_raw) > 0) {
      all_equal = false;
      less_or_equal = false;
    }
  }
  // Must be tested first, because equal vectors leave the other two flags true as well.
  if (all_equal) {
    return std::partial_ordering::equivalent;
  }
  if (greater_or_equal) {
    return std::partial_ordering::greater;
  }
  if (less_or_equal) {
    return std::partial_ordering::less;
  }
  return std::partial_ordering::unordered;
}

bool operator==(const VersionVector& a, const VersionVector& b) {
  for (const auto& [peer, counter] : a.map_) {
    if (clamp(counter) != b.get_clamped(peer)) {
      return false;
    }
  }
  for (const auto& [peer, counter] : b.map_) {
    if (clamp(counter) != a.get_clamped(peer)) {
      return false;
    }
  }
  return true;
}

// Gives, per peer, the counters one side has beyond the other, with the end excluded. {1: 5}
// against {1: 3, 2: 4} puts 3 to 5 of peer 1 in only_in_self and 0 to 4 of peer 2 in
// only_in_other.
VersionVectorDiff VersionVector::diff(const VersionVector& other) const {
  VersionVectorDiff out;
  for (const auto& [peer, a_raw] : map_) {
    const Counter a = clamp(a_raw);
    if (const auto b_raw = other.get(peer)) {
      const Counter b = clamp(*b_raw);
      if (b < a) {
        out.only_in_self.emplace(peer, common::CounterSpan{b, a});
      } else if (a < b) {
        out.only_in_other.emplace(peer, common::CounterSpan{a, b});
      }
    } else if (a > 0) {
      out.only_in_self.emplace(peer, common::CounterSpan{0, a});
    }
  }
  for (const auto& [peer, b] : other.map_) {
    // Peers present in both maps were settled by the first loop, so only the unmatched ones are
    // left.
    if (b > 0 && !map_.contains(peer)) {
      out.only_in_other.emplace(peer, common::CounterSpan{0, b});
    }
  }
  return out;
}

std::vector<common::IdSpan> VersionVector::sub_iter(const VersionVector& other) const {
  std::vector<common::IdSpan> out;
  for (const auto& [peer, c] : map_) {
    // The start is never below 0, so a zero or negative counter here yields no span. Peers known
    // only to `other` are not reported.
    const Counter o = other.get_clamped(peer);
    if (o < c) {
      out.push_back({peer, {o, c}});
    }
  }
  return out;
}

std::uint64_t VersionVector::sub_len(const VersionVector& other) const {
  // A 64-bit sum, since the 32-bit spans of several peers can together exceed the range of one
  // counter.
  std::uint64_t total = 0;
  for (const auto& span : sub_iter(other)) {
    total += static_cast<std::uint64_t>(span.counter.end - span.counter.start);
  }
  return total;
}

// Takes the larger counter per peer: {1: 5} extended by {1: 3, 2: 4, 3: 0} becomes {1: 5, 2: 4},
// with no entry for peer 3.
void VersionVector::extend_to_include_vv(const ImVersionVector& other) {
  other.for_each([this](PeerID peer, Counter counter) {
    if (counter <= 0) {
      return;
    }
    auto [it, inserted] = map_.try_emplace(peer, counter);
    if (!inserted) {
      it->second = std::max(clamp(it->second), counter);
    }
  });
}

void VersionVector::write_to(std::vector<std::uint8_t>& out) const {
  // Peers ascending, so equal vectors write equal bytes whatever order the
  // map keeps them in.
  std::vector<std::pair<common::PeerID, common::Counter>> entries(map_.begin(), map_.end());
  std::sort(entries.begin(), entries.end());
  common::put_uleb128(out, entries.size());
  for (const auto& [peer, counter] : entries) {
    common::put_uleb128(out, peer);
    // Counters are signed, and zigzag coding keeps small negative ones short.
    common::put_zigzag32(out, counter);
  }
}

std::vector<std::uint8_t> VersionVector::encode() const {
  std::vector<std::uint8_t> out;
  write_to(out);
  return out;
}

common::WireResult<VersionVector> VersionVector::read_from(common::WireReader& in) {
  // An entry takes at least two bytes: the peer and the counter.
  const auto count = in.count(2);
  if (!count) {
    return std::unexpected(count.error());
  }
  VersionVector out;
  out.map_.reserve(*count);
  for (std::size_t i = 0; i < *count; ++i) {
    const auto peer = in.u64();
    if (!peer) {
      return std::unexpected(peer.error());
    }
    const auto counter = in.i32();
    if (!counter) {
      return std::unexpected(counter.error());
    }
    // If the input repeats a peer, the last counter read replaces the earlier one, even when it is
    // lower.
    out.map_[*peer] = *counter;
  }
  return out;
}

common::WireResult<VersionVector> VersionVector::decode(bytes::ByteView bytes) {
  common::WireReader in(bytes);
  return read_from(in);
}

std::string to_debug_string(const VersionVector& vv) {
  // The ordered map makes the text independent of the vector's own order, as in "VersionVector({1:
  // 5, 2: 3})".
  const std::map<PeerID, Counter> sorted(vv.begin(), vv.end());
  std::string out = "VersionVector({";
  const char* sep = "";
  for (const auto& [peer, counter] : sorted) {
    out += sep + std::to_string(peer) + ": " + std::to_string(counter);
    sep = ", ";
  }
  return out + "})";
}

}  // namespace dorv::internal
