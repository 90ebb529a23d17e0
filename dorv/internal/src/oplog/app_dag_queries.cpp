// Questions about versions asked of the causal graph: the version before a
// node, of an identifier and of a frontiers, the frontiers of a version,
// lamports, the ancestor walk and the tests against a shallow history's
// start.
#include <algorithm>
#include <queue>
#include <unordered_set>

#include "dorv/base/panic.h"
#include "dorv/internal/op/saturating.h"
#include "dorv/internal/oplog/app_dag.h"
#include "inline_stack.h"

namespace dorv::internal {

using common::Counter;
using common::ID;
using common::Lamport;

// Computes the version before the node's first operation and caches it in each node it works out
// on the way. An explicit stack replaces recursion, so a long chain of uncached ancestors does not
// use up the call stack.
ImVersionVector AppDag::ensure_vv_for(const AppDagNode& node) const {
  if (const ImVersionVector* vv = node->vv.get()) {
    return *vv;
  }
  // A dependency may be absent only if the shallow history cut it off. Any other gap means the
  // graph is broken.
  const auto check_cut_off = [&](ID dep) {
    if (!covered_by_shallow_root(dep)) {
      base::panic("deps should be in the dag");
    }
  };
  InlineStack<AppDagNode, 4> stack;
  stack.push(node);
  while (!stack.empty()) {
    AppDagNode x = stack.pop();
    // Two dependents can push the same node, so a later copy may find the version already set.
    if (x->vv.get()) {
      continue;
    }
    // A node with the root's own dependencies starts right at the cut, so the root's version is
    // the version before it.
    if (x->deps == shallow_root_frontiers_deps_) {
      x->vv.set(shallow_root_vv_);
      continue;
    }
    bool ready = true;
    x->deps.for_each([&](ID dep) {
      auto m = get(dep);
      if (!m) {
        check_cut_off(dep);
      } else if (!(*m)->vv.get()) {
        // The node goes back on the stack once, below its unfinished dependencies, and is popped
        // again after they have their versions.
        if (ready) {
          stack.push(x);
          ready = false;
        }
        stack.push(std::move(*m));
      }
    });
    if (!ready) {
      continue;
    }
    ImVersionVector v;
    // Each dependency adds the version before its node plus its own peer up to itself: a
    // dependency on counter 4 of peer 1, in a node whose version is {2: 6}, gives {1: 5, 2: 6}.
    x->deps.for_each([&](ID dep) {
      auto m = get(dep);
      if (!m) {
        check_cut_off(dep);
        v.extend_to_include_vv(shallow_root_vv_);
        return;
      }
      if (v.empty()) {
        v = *(*m)->vv.get();
      } else {
        v.extend_to_include_vv(*(*m)->vv.get());
      }
      // A dependency that another one already includes must not lower the
      // peer's end.
      v.insert(dep.peer, std::max(v.get_clamped(dep.peer), saturating_add(dep.counter, 1)));
    });
    x->vv.set(std::move(v));
  }
  // The copies on the stack share this node's cache, so the loop has filled it by now.
  return *node->vv.get();
}

std::optional<ImVersionVector> AppDag::get_vv(ID id) const {
  const auto node = get(id);
  if (!node) {
    return std::nullopt;
  }
  ImVersionVector vv = ensure_vv_for(*node);
  // The node's version stops before its first operation, so the peer's end is raised to include
  // `id` itself: counter 7 gives an end of 8.
  vv.insert(id.peer, saturating_add(id.counter, 1));
  return vv;
}

std::optional<Lamport> AppDag::get_lamport(ID id) const {
  const auto node = get(id);
  if (!node) {
    return std::nullopt;
  }
  if (id.counter < (*node)->cnt) {
    base::panic("assertion failed: id.counter >= node.cnt");
  }
  // Lamports rise by one per operation within a node: from counter 10 at lamport 40, counter 13
  // has lamport 43.
  return (*node)->lamport + static_cast<Lamport>(id.counter - (*node)->cnt);
}

// Merges the versions of all the identifiers and returns nothing as soon as one is unknown. The
// shallow root's dependencies are answered from the stored root version without a search.
std::optional<VersionVector> AppDag::frontiers_to_vv(const Frontiers& frontiers) const {
  if (frontiers == shallow_root_frontiers_deps_) {
    return VersionVector::from_im_vv(shallow_root_vv_);
  }
  VersionVector vv;
  bool known = true;
  frontiers.for_each([&](ID id) {
    if (!known) {
      return;
    }
    const auto node = get(id);
    if (!node) {
      known = false;
      return;
    }
    vv.extend_to_include_vv(ensure_vv_for(*node));
    const Counter end = saturating_add(id.counter, 1);
    if (end > 0) {
      // Another identifier may already have brought this peer further, so the greater end is kept.
      vv.insert(id.peer, std::max(vv.get_clamped(id.peer), end));
    }
  });
  if (!known) {
    return std::nullopt;
  }
  return vv;
}

// Names each peer's last operation and lets shrink_frontiers reduce the list. Every operation
// named this way must be in the graph, otherwise the call panics.
Frontiers AppDag::vv_to_frontiers(const VersionVector& vv) const {
  if (vv.empty()) {
    return {};
  }
  std::vector<ID> last_ids;
  for (const auto& [peer, end] : vv) {
    if (end <= 0) {
      continue;
    }
    const auto cut = shallow_root_vv_.get(peer);
    // A peer that ends inside the cut-off part has no operation left to name: with a root end of
    // 10, an end of 10 is skipped and an end of 11 gives counter 10.
    if (cut && *cut >= end) {
      continue;
    }
    last_ids.push_back(ID{peer, end - 1});
  }
  if (last_ids.empty()) {
    return shallow_root_frontiers_;
  }
  auto shrunk = shrink_frontiers(Frontiers::from_ids(last_ids), *this);
  if (!shrunk) {
    base::panic("broken invariant: a version names an operation the graph does not know: " +
                common::to_debug_string(shrunk.error()));
  }
  return std::move(*shrunk);
}

// Gives one more than the greatest lamport in the frontiers: lamports 7 and 11 give 12, and empty
// frontiers give 0. An unknown identifier panics here, while get_change_lamport_from_deps returns
// nothing.
Lamport AppDag::frontiers_to_next_lamport(const Frontiers& frontiers) const {
  Lamport next = 0;
  frontiers.for_each([&](ID id) {
    const auto node = get(id);
    if (!node) {
      base::panic("internal error: entered unreachable code");
    }
    if (id.counter < (*node)->cnt) {
      base::panic("assertion failed: id.counter >= x.cnt");
    }
    next = std::max(next, (*node)->lamport + static_cast<Lamport>(id.counter - (*node)->cnt) + 1);
  });
  return next;
}

// An empty result tells the caller that a dependency is missing. A change without dependencies
// starts at lamport 0.
std::optional<Lamport> AppDag::get_change_lamport_from_deps(const Frontiers& deps) const {
  Lamport lamport = 0;
  bool known = true;
  deps.for_each([&](ID dep) {
    if (!known) {
      return;
    }
    const auto dep_lamport = get_lamport(dep);
    if (!dep_lamport) {
      known = false;
      return;
    }
    lamport = std::max(lamport, *dep_lamport + 1);
  });
  if (!known) {
    return std::nullopt;
  }
  return lamport;
}

// Walks whole nodes from the greatest last lamport down, so a node is visited after the nodes that
// depend on it. The first node is passed in full even when `id` lies in its middle, and a stop
// from the visitor ends the whole walk.
void AppDag::travel_ancestors(
    ID id, const std::function<AncestorWalk(const AncestorNode&)>& visitor) const {
  const auto start = get(id);
  if (!start) {
    base::panic("broken invariant: the ancestor walk starts at an operation the graph lacks: " +
                common::to_debug_string(id));
  }
  // The standard priority queue puts the greatest element on top, so this order yields the latest
  // node first. The peer breaks ties, which keeps the order the same from run to run.
  const auto later = [](const AppDagNode& a, const AppDagNode& b) {
    if (a->last_lamport() != b->last_lamport()) {
      return a->last_lamport() < b->last_lamport();
    }
    return a->peer < b->peer;
  };
  std::priority_queue<AppDagNode, std::vector<AppDagNode>, decltype(later)> heap(later);
  std::unordered_set<ID, common::IdHash> visited;
  heap.push(*start);
  while (!heap.empty()) {
    const AppDagNode node = heap.top();
    heap.pop();
    const AncestorNode seen{node->peer, node->cnt, node->lamport, static_cast<Counter>(node->len)};
    if (visitor(seen) == AncestorWalk::stop) {
      return;
    }
    node->deps.for_each([&](ID dep) {
      auto m = get(dep);
      // Several dependencies can lead to one node, so its start is used to queue it once. A
      // dependency the graph lacks ends that branch quietly.
      if (m && visited.insert((*m)->id_start()).second) {
        heap.push(std::move(*m));
      }
    });
  }
}

bool AppDag::is_before_shallow_root(const Frontiers& frontiers) const {
  if (!is_shallow()) {
    return false;
  }
  // Empty frontiers stand for the start of all history, which a shallow graph has cut off.
  if (frontiers.empty()) {
    return true;
  }
  bool covered = false;
  bool touches_root = false;
  frontiers.for_each([&](ID id) {
    covered = covered || covered_by_shallow_root(id);
    touches_root = touches_root || shallow_root_frontiers_.contains(id);
  });
  if (covered) {
    return true;
  }
  // Naming some of the root's identifiers without being the root itself counts as before it: if
  // the root is {A5, B3} and neither is covered, {A5} alone gives true.
  return touches_root && !(frontiers == shallow_root_frontiers_);
}

// Empty frontiers pass the range test, so for them the answer depends on is_before_shallow_root
// alone: true for a full history and false for a shallow one.
bool AppDag::can_export_shallow_snapshot_on(const Frontiers& frontiers) const {
  bool inside = true;
  frontiers.for_each([&](ID id) {
    inside = inside && id.counter >= 0 && id.counter < vv_.get(id.peer).value_or(0);
  });
  return inside && !is_before_shallow_root(frontiers);
}

bool AppDag::import_deps_before_shallow_root(const Frontiers& deps) const {
  if (!is_shallow()) {
    return false;
  }
  if (deps.empty()) {
    return true;
  }
  // When all dependencies are known, their versions decide, and an equal or concurrent version is
  // not before the root.
  if (const auto vv = frontiers_to_vv(deps)) {
    return vv->partial_cmp(VersionVector::from_im_vv(shallow_root_vv_)) ==
           std::partial_ordering::less;
  }
  // With an unknown dependency no version can be compared, so a covered identifier decides, unless
  // a root identifier is also named.
  bool touches_root = false;
  bool covered = false;
  deps.for_each([&](ID id) {
    touches_root = touches_root || shallow_root_frontiers_.contains(id);
    covered = covered || covered_by_shallow_root(id);
  });
  return !touches_root && covered;
}

}  // namespace dorv::internal
