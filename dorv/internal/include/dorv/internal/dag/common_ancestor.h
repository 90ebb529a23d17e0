// The common-ancestor search: for two versions a (where a diff starts) and b
// (where it ends), a version both include, and how b relates to a.
//
// The search reaches history only through a node lookup, so history that is
// not loaded yet is loaded as it goes. The frequent shapes (an empty side,
// two identifiers of one peer) are answered directly. Otherwise both
// histories are walked downwards at once, as runs of operations in a heap
// ordered by lamport, each run marked with the side that reached it; an
// operation both sides reach joins the answer. The answer is then reduced
// to identifiers none of which includes another, and checked: when it does
// not account for every branch walked, a plainer walk gives the latest
// operation at which every walked branch of both sides has met, with the
// mode `checkout`.
//
// `import_greater_updates` and `linear` come only when the search has
// established that b includes a; the answer is then a itself.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/diff_calc/diff_mode.h"
#include "dorv/internal/oplog/dag_node.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {

class AppDag;

// The node holding an identifier, none when the history lacks it.
using NodeLookup = std::function<std::optional<AppDagNode>(common::ID)>;

// A run of consecutive operations of one peer, from the first operation of
// a node.
struct OrdIdSpan {
  // The dependencies of the run's first operation.
  Frontiers deps;
  common::ID id;
  std::size_t len = 1;
  common::Lamport lamport = 0;

  // id.counter + len - 1, saturating.
  common::Counter ctr_last() const;
  common::ID id_last() const { return {id.peer, ctr_last()}; }
  // lamport + len - 1, wrapping.
  common::Lamport last_lamport() const { return lamport + static_cast<common::Lamport>(len) - 1; }
  bool contains_counter(common::Counter counter) const;
  bool contains(common::ID x) const { return x.peer == id.peer && contains_counter(x.counter); }

  // By last lamport; then the greater peer is the greater; then the shorter
  // span is the greater.
  friend std::strong_ordering operator<=>(const OrdIdSpan& a, const OrdIdSpan& b);
  friend bool operator==(const OrdIdSpan& a, const OrdIdSpan& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

// The side from which a walked span was reached.
enum class NodeType : std::uint8_t { a, b, shared };

// The common ancestor of a and b in the graph, and the mode between them.
std::pair<Frontiers, DiffMode> find_common_ancestor(const AppDag& dag, const Frontiers& a,
                                                    const Frontiers& b);
// The same search over any node lookup.
std::pair<Frontiers, DiffMode> find_common_ancestor_new(const NodeLookup& get, const Frontiers& a,
                                                        const Frontiers& b);

// The span of each identifier, from its node's first operation up to it, in
// the frontiers' order; none as soon as one has no node.
std::optional<std::vector<OrdIdSpan>> ids_to_ord_id_spans(const NodeLookup& get,
                                                          const Frontiers& ids);
// The spans of s's dependencies, and of its peer's previous operation when
// the dependencies leave it out; none when a dependency has no node.
std::optional<std::vector<OrdIdSpan>> deps_to_ord_id_spans(const NodeLookup& get,
                                                           const OrdIdSpan& s);
// Whether every tip belongs to from's history (from's own identifiers too).
bool all_tips_covered_by_ancestors(const NodeLookup& get, const Frontiers& from,
                                   const std::vector<common::ID>& tips);
// The latest operation at which every walked branch of a and b has met:
// one identifier, or the empty frontiers.
Frontiers latest_single_head_critical_version(const NodeLookup& get, const Frontiers& a,
                                              const Frontiers& b);
// Whether some identifier has no node, or its node a dependency without one.
bool has_trimmed_history_deps(const NodeLookup& get, const Frontiers& frontiers);

}  // namespace dorv::internal
