// `TreeDiffCalculator`: the difference of one tree container.
//
// Every tree operation is ordered by (Lamport time, peer) and applied in that
// order; one that would put a node under itself or a descendant at its turn
// takes no effect. In the `cached` mode the difference comes from the move
// cache (`TreeCacheForDiff`, kept by the history caches), which is walked
// back to the two versions' common ancestor and forward to the target; the
// items are the effects of the operations undone and redone on the way. A
// forward step first takes back every applied operation ordered after the
// earliest one it brings, so that every replica applies all of them in the
// same order whatever order they arrived in. The `linear` and `sorted` modes
// (forward-only calculations) list the fed operations as they are, the
// latter sorted by (Lamport time, peer).
#pragma once

#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/internal/delta/tree.h"
#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/history_cache/tree_history.h"

namespace dorv::internal {

// Which nodes currently hang under each parent, for one calculation.
class TreeParentToChildrenCache {
 public:
  // Moves `target` from under `old_parent` (nowhere when `Unexist`) to under
  // `new_parent`; a target under another parent than `old_parent` is taken
  // from there.
  CalcResult<void> record_change(common::TreeID target, const TreeParentId& old_parent,
                                 const TreeParentId& new_parent);
  void add(const TreeParentId& parent, common::TreeID child) {
    children_[key(parent)].insert(child);
  }
  const std::set<common::TreeID>* children_of(const TreeParentId& parent) const;

 private:
  // (code, node) stands for a parent.
  using Key = std::pair<std::uint8_t, common::TreeID>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  static Key key(const TreeParentId& parent);

  std::unordered_map<Key, std::set<common::TreeID>, KeyHash> children_;
};

// A node's place as the move cache sees it.
struct TreePlace {
  TreeParentId parent = TreeParentId::Unexist{};
  std::optional<fractional_index::FractionalIndex> position;
  common::IdFull last_move;
};

// The algorithms of the move cache; the cache itself is a record of the
// history caches.
class TreeCacheOps {
 public:
  explicit TreeCacheOps(TreeCacheForDiff& cache) : cache_(cache) {}

  // Applies the operation; whether it took effect.
  CalcResult<bool> apply(MoveLamportAndID node);
  CalcResult<void> retreat_op(const MoveLamportAndID& node);
  CalcResult<bool> is_ancestor_of(common::TreeID maybe_ancestor, const TreeParentId& node) const;
  CalcResult<bool> is_parent_deleted(const TreeParentId& parent) const;
  TreePlace get_parent_with_id(common::TreeID id) const;
  std::optional<MoveLamportAndID> get_last_effective_move(common::TreeID id) const;
  // The children of `parent` in sibling order: by position (none first),
  // then by the (Lamport time, peer) of the move that placed them.
  CalcResult<std::vector<
      std::tuple<common::TreeID, std::optional<fractional_index::FractionalIndex>, common::IdFull>>>
  get_children_with_id(const TreeParentId& parent, const TreeParentToChildrenCache& cache) const;

  // Every node with a place, under its parent.
  TreeParentToChildrenCache children_cache() const;

  // Moves the cache to version `vv`, whose operations have Lamport times up
  // to `max_lamport`: every applied operation ordered at or after the
  // earliest one that comes or goes is taken back, newest first, and those
  // of `vv` applied again in order with the ones it adds. With `children`,
  // the effects on the nodes' places are appended to `out`.
  CalcResult<void> move_to(const VersionVector& vv, common::Lamport max_lamport,
                           const HistoryCacheForImporting& history,
                           TreeParentToChildrenCache* children, std::vector<TreeDeltaItem>* out);

 private:
  CalcResult<void> retreat_with_effect(const MoveLamportAndID& node,
                                       TreeParentToChildrenCache& children,
                                       std::vector<TreeDeltaItem>& out);
  CalcResult<void> forward_with_effect(MoveLamportAndID node, TreeParentToChildrenCache& children,
                                       std::vector<TreeDeltaItem>& out);
  CalcResult<void> push_subtree_creations(common::TreeID node,
                                          const TreeParentToChildrenCache& children,
                                          std::vector<TreeDeltaItem>& out) const;

  TreeCacheForDiff& cache_;
};

// The parent an operation names.
TreeParentId tree_op_parent(const TreeOp& op);
common::TreeID tree_op_target(const TreeOp& op);

class TreeDiffCalculator {
 public:
  struct Cached {};
  struct Linear {
    std::vector<TreeDeltaItem> items;
  };
  struct Sorted {
    std::vector<TreeDeltaItem> items;
  };
  using Mode = std::variant<Cached, Linear, Sorted>;

  explicit TreeDiffCalculator(ContainerIdx container) : container_(container) {}

  CalcResult<void> start_tracking(OpLog& oplog, const VersionVector& vv, DiffMode mode);
  CalcResult<void> apply_change(OpLog& oplog, const RichOp& op, const VersionVector* vv);
  CalcResult<std::pair<InternalDiff, DiffMode>> calculate_diff(ContainerIdx idx, OpLog& oplog,
                                                               const DiffCalcVersionInfo& info,
                                                               const OnNewContainer& on_new);
  void finish_this_round();

  const Mode& mode() const { return mode_; }

  // The Lamport time of the last operation of the changes the frontiers
  // name; 4,294,967,295 for empty frontiers.
  static common::Lamport get_max_lamport_by_frontiers(const Frontiers& frontiers,
                                                      const OpLog& oplog);

 private:
  CalcResult<TreeDelta> diff(OpLog& oplog, const DiffCalcVersionInfo& info);

  Mode mode_ = Cached{};
  ContainerIdx container_;
};

}  // namespace dorv::internal
