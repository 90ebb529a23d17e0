// The persistent hash trie behind `ImVersionVector`. A node holds a 32-bit
// map of the occupied branches and, in branch order, one slot per occupied
// branch: an entry (peer, counter) or a child node. Nodes are immutable once
// shared; an insertion copies the nodes on its path and reuses the rest.
#include "dorv/internal/version/im_version_vector.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/base/panic.h"
#include "dorv/internal/version/peer_hash.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

using common::Counter;
using common::PeerID;

namespace detail {

struct ImVvEntry {
  PeerID peer;
  Counter counter;
};

// The number of slots equals the number of set bits in the bitmap, so whoever sets a bit must also
// insert its slot at position().
struct ImVvNode {
  std::uint32_t bitmap = 0;
  std::vector<std::variant<ImVvEntry, std::shared_ptr<const ImVvNode>>> slots;

  bool has(unsigned branch) const { return (bitmap & (1u << branch)) != 0; }
  // Counts the occupied branches below this one. With branches 2, 3 and 5 occupied, branch 5 has
  // two below it and sits in slot 2.
  std::size_t position(unsigned branch) const {
    return static_cast<std::size_t>(std::popcount(bitmap & ((1u << branch) - 1)));
  }
};

// Goes depth first in branch order, so entries come out by the bits of their hash and not by peer.
void visit_im_vv(const ImVvNode& node, void* context, void (*f)(void*, PeerID, Counter)) {
  for (const auto& slot : node.slots) {
    if (const auto* entry = std::get_if<ImVvEntry>(&slot)) {
      f(context, entry->peer, entry->counter);
    } else {
      visit_im_vv(*std::get<std::shared_ptr<const ImVvNode>>(slot), context, f);
    }
  }
}

}  // namespace detail

namespace {

using detail::ImVvEntry;
using detail::ImVvNode;
using NodePtr = std::shared_ptr<const ImVvNode>;

// Five bits select one of 32 branches, which is exactly what the 32-bit bitmap can hold.
constexpr unsigned kBits = 5;
constexpr unsigned kHashBits = 64;

// Takes the five bits that start at `shift`: hash 69 gives branch 5 at shift 0 and branch 2 at
// shift 5.
unsigned branch_of(std::uint64_t hash, unsigned shift) {
  return static_cast<unsigned>((hash >> shift) & ((1u << kBits) - 1));
}

// A node at `shift` holding two entries of different peers.
NodePtr make_pair_node(unsigned shift, const ImVvEntry& a, const ImVvEntry& b) {
  // The last usable shift is 60, where four bits remain. Past it, equal hashes have nothing left
  // to tell them apart, and the recursion must end.
  if (shift >= kHashBits) {
    base::panic("ImVersionVector: two peers with one hash");
  }
  const unsigned branch_a = branch_of(mix_peer(a.peer), shift);
  const unsigned branch_b = branch_of(mix_peer(b.peer), shift);
  auto node = std::make_shared<ImVvNode>();
  // Both entries fall into one branch, so this node gets a single child, and the split is tried
  // again with the next five bits.
  if (branch_a == branch_b) {
    node->bitmap = 1u << branch_a;
    node->slots.emplace_back(make_pair_node(shift + kBits, a, b));
    return node;
  }
  node->bitmap = (1u << branch_a) | (1u << branch_b);
  // Slots must follow branch order, because position() finds them by counting lower branches.
  if (branch_a < branch_b) {
    node->slots.emplace_back(a);
    node->slots.emplace_back(b);
  } else {
    node->slots.emplace_back(b);
    node->slots.emplace_back(a);
  }
  return node;
}

// A copy of `node` with the entry set; `added` tells whether it is new.
NodePtr insert_at(const ImVvNode* node, unsigned shift, const ImVvEntry& entry, bool& added) {
  const unsigned branch = branch_of(mix_peer(entry.peer), shift);
  // The copy is shallow: child nodes stay shared with the old trie, which other vectors may still
  // hold.
  auto copy = node ? std::make_shared<ImVvNode>(*node) : std::make_shared<ImVvNode>();
  const std::size_t pos = copy->position(branch);
  if (!copy->has(branch)) {
    copy->bitmap |= 1u << branch;
    copy->slots.emplace(copy->slots.begin() + static_cast<std::ptrdiff_t>(pos), entry);
    added = true;
    return copy;
  }
  auto& slot = copy->slots[pos];
  if (auto* present = std::get_if<ImVvEntry>(&slot)) {
    if (present->peer == entry.peer) {
      // Overwrites even with a lower counter; callers that only want to raise it compare first.
      // `added` stays false, so the size does not change.
      present->counter = entry.counter;
      return copy;
    }
    // `present` points into this slot, so the pair node is finished before the assignment destroys
    // the old entry.
    slot = make_pair_node(shift + kBits, *present, entry);
    added = true;
    return copy;
  }
  slot = insert_at(std::get<NodePtr>(slot).get(), shift + kBits, entry, added);
  return copy;
}

}  // namespace

std::optional<Counter> ImVersionVector::get(PeerID peer) const {
  const std::uint64_t hash = mix_peer(peer);
  const ImVvNode* node = root_.get();
  for (unsigned shift = 0; node; shift += kBits) {
    const unsigned branch = branch_of(hash, shift);
    if (!node->has(branch)) {
      return std::nullopt;
    }
    const auto& slot = node->slots[node->position(branch)];
    if (const auto* entry = std::get_if<ImVvEntry>(&slot)) {
      // Reaching an entry only proves that the leading hash bits agree, so the peer itself must
      // still be compared.
      return entry->peer == peer ? std::optional(entry->counter) : std::nullopt;
    }
    node = std::get<NodePtr>(slot).get();
  }
  return std::nullopt;
}

// A missing peer and a negative counter both read as 0.
Counter ImVersionVector::get_clamped(PeerID peer) const {
  return std::max(get(peer).value_or(0), Counter{0});
}

void ImVersionVector::insert(PeerID peer, Counter counter) {
  bool added = false;
  root_ = insert_at(root_.get(), 0, ImVvEntry{peer, counter}, added);
  if (added) {
    ++size_;
  }
}

// Raises counters and never lowers them. Entries of zero or less are skipped, since they would add
// a peer without adding anything to its range.
void ImVersionVector::extend_to_include_vv(const ImVersionVector& other) {
  other.for_each([this](PeerID peer, Counter counter) {
    if (counter <= 0) {
      return;
    }
    const auto old = get(peer);
    if (!old || std::max(*old, Counter{0}) < counter) {
      insert(peer, counter);
    }
  });
}

bool operator==(const ImVersionVector& a, const ImVersionVector& b) {
  if (a.shares_root_with(b)) {
    return true;
  }
  // Both walks are needed: {1: 5} against {1: 5, 2: 3} differs only at peer 2, which the first
  // walk does not meet. Clamping makes {1: 0} equal to an empty vector.
  bool equal = true;
  a.for_each(
      [&](PeerID peer, Counter) { equal = equal && a.get_clamped(peer) == b.get_clamped(peer); });
  b.for_each(
      [&](PeerID peer, Counter) { equal = equal && a.get_clamped(peer) == b.get_clamped(peer); });
  return equal;
}

// The plain vector's form, named for this one: "ImVersionVector({peer: counter, ...})".
std::string to_debug_string(const ImVersionVector& vv) {
  // Going through the plain vector also lists the peers in ascending order, which a walk of the
  // trie would not.
  return "Im" + to_debug_string(VersionVector::from_im_vv(vv));
}

}  // namespace dorv::internal
