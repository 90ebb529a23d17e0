// `ImVersionVector`: a version vector (peer -> exclusive end of its counters)
// held in a persistent hash trie. A copy shares every node; a write copies only
// the path from the root to the entry it touches, so the many versions the
// history keeps side by side (one per graph node, the start of a shallow
// history) cost little. Same meaning and clamping as `VersionVector`: an absent
// peer counts as 0, and so does any value of 0 or less.
//
// The trie branches 32 ways on 5 bits of the peer's hash at a time (the last
// level on 4 bits); the hash is a bijection of the peer, so two peers always
// part at some level within 13 and no level ever needs a collision bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "dorv/common/ids.h"

namespace dorv::internal {

class VersionVector;

namespace detail {
struct ImVvNode;
void visit_im_vv(const ImVvNode& node, void* context,
                 void (*f)(void*, common::PeerID, common::Counter));
}  // namespace detail

class ImVersionVector {
 public:
  ImVersionVector() = default;
  // Every entry copied unchanged.
  static ImVersionVector from_vv(const VersionVector& vv);

  // The stored value, unclamped; none for an absent peer.
  std::optional<common::Counter> get(common::PeerID peer) const;
  // The clamped value: max(value, 0), 0 when absent.
  common::Counter get_clamped(common::PeerID peer) const;
  // Sets the peer's value (inserted when absent).
  void insert(common::PeerID peer, common::Counter counter);
  // For each entry of `other` with counter > 0: this[peer] = max(clamped old
  // value, counter), inserted when absent. Entries of 0 or less are skipped.
  void extend_to_include_vv(const ImVersionVector& other);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Calls f(peer, counter) for every entry, in no meaningful order.
  template <class F>
  void for_each(F&& f) const;

  // Whether both hold the same trie (a copy not written to since).
  bool shares_root_with(const ImVersionVector& other) const { return root_ == other.root_; }

  // Equal when every peer of either side has the same clamped value.
  friend bool operator==(const ImVersionVector& a, const ImVersionVector& b);

 private:
  std::shared_ptr<const detail::ImVvNode> root_;
  std::size_t size_ = 0;
};

template <class F>
void ImVersionVector::for_each(F&& f) const {
  if (!root_) {
    return;
  }
  detail::visit_im_vv(*root_, &f, [](void* context, common::PeerID peer, common::Counter counter) {
    (*static_cast<std::remove_reference_t<F>*>(context))(peer, counter);
  });
}

// "ImVersionVector({peer: counter, ...})", peers ascending.
std::string to_debug_string(const ImVersionVector& vv);

}  // namespace dorv::internal
