// `shrink_frontiers`: reduces a set of identifiers to the true frontiers of
// the version they name, dropping every identifier that another member
// includes causally.
//
// It works over any causal graph that answers two requests:
//   get_lamport(ID) -> std::optional<Lamport>
//       the lamport of an operation, none when the graph does not know it;
//   travel_ancestors(ID, visitor)
//       walks the nodes of the identifier's ancestry (its own node first),
//       latest last lamport first, handing each to visitor(const AncestorNode&),
//       which answers AncestorWalk::stop to end the walk.
// Answers the frontiers, or the first identifier the graph does not know.
#pragma once

#include <algorithm>
#include <expected>
#include <map>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {

// A node of the causal graph as the ancestor walk shows it: a run of `len`
// operations of one peer from counter `cnt`, the first at `lamport`.
struct AncestorNode {
  common::PeerID peer = 0;
  common::Counter cnt = 0;
  common::Lamport lamport = 0;
  common::Counter len = 0;

  common::Lamport last_lamport() const { return lamport + static_cast<common::Lamport>(len) - 1; }
};

enum class AncestorWalk { go_on, stop };

template <class Dag>
std::expected<Frontiers, common::ID> shrink_frontiers(const Frontiers& frontiers, const Dag& dag) {
  if (frontiers.size() <= 1) {
    return frontiers;
  }
  // The greatest counter per peer.
  std::map<common::PeerID, common::Counter> per_peer;
  frontiers.for_each([&](common::ID id) {
    auto [it, inserted] = per_peer.try_emplace(id.peer, id.counter);
    if (!inserted) {
      it->second = std::max(it->second, id.counter);
    }
  });
  std::vector<common::IdFull> candidates;
  candidates.reserve(per_peer.size());
  for (const auto& [peer, counter] : per_peer) {
    const auto lamport = dag.get_lamport(common::ID{peer, counter});
    if (!lamport) {
      return std::unexpected(common::ID{peer, counter});
    }
    candidates.push_back({peer, *lamport, counter});
  }
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const common::IdFull& a, const common::IdFull& b) { return a.lamport < b.lamport; });

  std::vector<common::ID> kept;
  for (auto x = candidates.rbegin(); x != candidates.rend(); ++x) {
    bool keep = true;
    for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
      dag.travel_ancestors(*k, [&](const AncestorNode& node) {
        if (node.peer == x->peer && node.cnt <= x->counter && x->counter < node.cnt + node.len) {
          keep = false;
          return AncestorWalk::stop;
        }
        if (node.last_lamport() < x->lamport) {
          return AncestorWalk::stop;
        }
        return AncestorWalk::go_on;
      });
    }
    if (keep) {
      kept.push_back(x->id());
    }
  }
  return Frontiers::from_ids(kept);
}

}  // namespace dorv::internal
