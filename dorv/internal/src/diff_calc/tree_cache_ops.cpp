// The move cache of a tree container: every operation applied in (Lamport
// time, peer) order, each taking effect unless it would make a cycle at its
// turn, walked back and forth between versions.
#include <algorithm>
#include <limits>

#include "calc_util.h"
#include "dorv/internal/diff_calc/tree_diff_calc.h"
#include "dorv/internal/encoding/decode_op.h"
#include "dorv/internal/state/tree_state.h"

namespace dorv::internal {

using common::TreeID;
using diff_calc_detail::fail_malformed;
using fractional_index::FractionalIndex;

// Keeps the ordered moves of each tree node and finds a node's place from its latest move that
// took effect; a deletion counts as a move under the Deleted parent. move_to takes the cache to
// another version by undoing moves back to the earliest difference and applying the new version's
// moves from there on. If a delta is wanted, this goes through retreat_with_effect and
// forward_with_effect, which keep the index of children in step with the moves. Whether a move
// makes a cycle depends on the moves before it, so they have to be applied in order.
TreeParentId tree_op_parent(const TreeOp& op) {
  if (const auto* create = std::get_if<TreeOp::Create>(&op.v))
    return state::tree_parent_of(create->parent);
  if (const auto* move = std::get_if<TreeOp::Move>(&op.v))
    return state::tree_parent_of(move->parent);
  return TreeParentId::Deleted{};
}

TreeID tree_op_target(const TreeOp& op) {
  return std::visit([](const auto& o) { return o.target; }, op.v);
}

namespace {

// A deletion has no position. The code that builds visible placements treats an empty result as
// malformed.
std::optional<FractionalIndex> tree_op_position(const TreeOp& op) {
  if (const auto* create = std::get_if<TreeOp::Create>(&op.v))
    return create->position;
  if (const auto* move = std::get_if<TreeOp::Move>(&op.v))
    return move->position;
  return std::nullopt;
}

// A version vector holds the next counter of each peer: an entry of 5 includes counters 0 to 4.
bool included(const VersionVector& vv, const common::IdFull& id) {
  return id.counter >= 0 && id.counter < vv.get_clamped(id.peer);
}

}  // namespace

// --- The children of each parent ---

TreeParentToChildrenCache::Key TreeParentToChildrenCache::key(const TreeParentId& parent) {
  // Parents that are not nodes share the default TreeID, and the code in the first half of the key
  // tells them apart.
  if (const TreeID* node = parent.node())
    return {parent.code(), *node};
  return {parent.code(), TreeID{}};
}

std::size_t TreeParentToChildrenCache::KeyHash::operator()(const Key& k) const {
  return common::IdHash{}(k.second) * 31 + k.first;
}

const std::set<TreeID>* TreeParentToChildrenCache::children_of(const TreeParentId& parent) const {
  auto it = children_.find(key(parent));
  return it == children_.end() ? nullptr : &it->second;
}

CalcResult<void> TreeParentToChildrenCache::record_change(TreeID target,
                                                          const TreeParentId& old_parent,
                                                          const TreeParentId& new_parent) {
  if (!std::holds_alternative<TreeParentId::Unexist>(old_parent.variant())) {
    auto it = children_.find(key(old_parent));
    if (it == children_.end() || it->second.erase(target) == 0) {
      bool found = false;
      // The target is not filed under the parent the caller named, so the other sets are searched
      // for it. If none has it, the index contradicts the moves.
      for (auto& [_, set] : children_) {
        if (set.erase(target) > 0) {
          found = true;
          break;
        }
      }
      if (!found)
        return fail_malformed();
    }
  }
  children_[key(new_parent)].insert(target);
  return {};
}

// --- The cache ---

CalcResult<bool> TreeCacheOps::apply(MoveLamportAndID node) {
  const TreeOp& op = *node.op;
  // Asked before the move is stored, so it is judged by the moves applied so far. With node 2
  // under node 1, moving node 1 below node 2 finds node 1 above its new parent, and the move gets
  // no effect.
  auto ancestor = is_ancestor_of(tree_op_target(op), tree_op_parent(op));
  if (!ancestor)
    return std::unexpected(std::move(ancestor.error()));
  // A move without effect is still stored: when an earlier move is undone later, this one is
  // undone and judged again.
  node.took_effect = !*ancestor;
  if (node.id.counter < 0) {
    cache_.cache_vv.remove(node.id.peer);
  } else {
    // The vector wants the next counter. At the type's maximum, adding one would overflow, so the
    // value stays there.
    const common::Counter next = node.id.counter == std::numeric_limits<common::Counter>::max()
                                     ? node.id.counter
                                     : node.id.counter + 1;
    cache_.cache_vv.insert(node.id.peer, next);
  }
  // Read now, because `node` is moved into the set on the next line.
  const bool took_effect = node.took_effect;
  cache_.moves[tree_op_target(op)].insert(std::move(node));
  return took_effect;
}

CalcResult<void> TreeCacheOps::retreat_op(const MoveLamportAndID& node) {
  auto it = cache_.moves.find(tree_op_target(*node.op));
  if (it == cache_.moves.end() || it->second.erase(node) == 0)
    return fail_malformed();
  // Undoing counter 7 leaves an entry of 7, which means counters 0 to 6; undoing counter 0 removes
  // the peer. This needs a peer's moves to be undone newest first, or the entry would rise again.
  if (node.id.counter > 0) {
    cache_.cache_vv.insert(node.id.peer, node.id.counter);
  } else {
    cache_.cache_vv.remove(node.id.peer);
  }
  return {};
}

// Searches from the newest move back and passes over those that would have made a cycle, so a
// refused move leaves the node where it was.
std::optional<MoveLamportAndID> TreeCacheOps::get_last_effective_move(TreeID id) const {
  if (id == kDeletedTreeRoot)
    return std::nullopt;
  auto it = cache_.moves.find(id);
  if (it == cache_.moves.end())
    return std::nullopt;
  for (auto m = it->second.rbegin(); m != it->second.rend(); ++m) {
    if (m->took_effect)
      return *m;
  }
  return std::nullopt;
}

TreePlace TreeCacheOps::get_parent_with_id(TreeID id) const {
  if (auto last = get_last_effective_move(id))
    return {tree_op_parent(*last->op), tree_op_position(*last->op), last->id};
  // A node without an effective move is Unexist, with no position and a made-up identity under the
  // highest peer value.
  return {TreeParentId::Unexist{}, std::nullopt,
          common::IdFull{std::numeric_limits<common::PeerID>::max(), 0, 0}};
}

CalcResult<bool> TreeCacheOps::is_ancestor_of(TreeID maybe_ancestor,
                                              const TreeParentId& node) const {
  // A node under itself is a cycle even before it has a place (a creation
  // that names its own node as the parent).
  if (node.node() && *node.node() == maybe_ancestor)
    return true;
  if (!cache_.moves.contains(maybe_ancestor))
    return false;
  TreeParentId current = node;
  // A chain longer than the nodes the cache knows has a loop.
  for (std::size_t steps = 0; steps <= cache_.moves.size() + 1; ++steps) {
    const TreeID* id = current.node();
    if (!id)
      return false;
    if (*id == maybe_ancestor)
      return true;
    TreeParentId parent = get_parent_with_id(*id).parent;
    // A node that is its own parent is reported at once; longer loops run into the step limit.
    if (parent == current)
      return fail_malformed<bool>();
    current = parent;
  }
  return fail_malformed<bool>();
}

// Climbs from parent to parent until it meets Deleted. A chain that ends elsewhere gives false,
// and that includes Unexist, so callers have to test for a node without a place themselves.
CalcResult<bool> TreeCacheOps::is_parent_deleted(const TreeParentId& parent) const {
  TreeParentId current = parent;
  for (std::size_t steps = 0; steps <= cache_.moves.size() + 1; ++steps) {
    if (std::holds_alternative<TreeParentId::Deleted>(current.variant()))
      return true;
    const TreeID* id = current.node();
    if (!id)
      return false;
    current = get_parent_with_id(*id).parent;
  }
  return fail_malformed<bool>();
}

CalcResult<std::vector<std::tuple<TreeID, std::optional<FractionalIndex>, common::IdFull>>>
TreeCacheOps::get_children_with_id(const TreeParentId& parent,
                                   const TreeParentToChildrenCache& cache) const {
  std::vector<std::tuple<TreeID, std::optional<FractionalIndex>, common::IdFull>> out;
  const std::set<TreeID>* children = cache.children_of(parent);
  if (!children)
    return out;
  for (const TreeID& child : *children) {
    auto last = get_last_effective_move(child);
    // The index is checked against the moves: a listed child whose current parent is another one
    // means that the two are out of step.
    if (!last || !(tree_op_parent(*last->op) == parent))
      return fail_malformed<decltype(out)>();
    out.emplace_back(child, tree_op_position(*last->op), last->id);
  }
  // Siblings are ordered by position, with a missing position first. Equal positions are settled
  // by the identity of the last move, which gives them a fixed order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const auto& pa = std::get<1>(a);
    const auto& pb = std::get<1>(b);
    if (pa != pb) {
      if (!pa || !pb)
        return !pa;
      return *pa < *pb;
    }
    const common::IdFull& ia = std::get<2>(a);
    const common::IdFull& ib = std::get<2>(b);
    return common::IdLp{ia.peer, ia.lamport} < common::IdLp{ib.peer, ib.lamport};
  });
  return out;
}

// Derives the index from the moves alone. Deleted nodes are filed under Deleted, and nodes without
// an effective move are left out.
TreeParentToChildrenCache TreeCacheOps::children_cache() const {
  TreeParentToChildrenCache out;
  for (const auto& [node, _] : cache_.moves) {
    if (auto last = get_last_effective_move(node))
      out.add(tree_op_parent(*last->op), node);
  }
  return out;
}

// A node that becomes visible again brings its descendants with it, and the delta needs a creation
// for each. The node's own creation must already have been pushed by the caller.
CalcResult<void> TreeCacheOps::push_subtree_creations(TreeID node,
                                                      const TreeParentToChildrenCache& children,
                                                      std::vector<TreeDeltaItem>& out) const {
  std::vector<TreeID> stack{node};
  std::size_t visited = 0;
  while (!stack.empty()) {
    const TreeID t = stack.back();
    stack.pop_back();
    // More nodes than the cache knows: the children cache has a loop.
    if (++visited > cache_.moves.size() + 1)
      return fail_malformed();
    auto kids = get_children_with_id(t, children);
    if (!kids)
      return std::unexpected(std::move(kids.error()));
    for (const auto& [child, position, id] : *kids) {
      if (!position)
        return fail_malformed();
      // Children are written when their parent leaves the stack, so a parent's creation comes
      // before theirs. If node 1 has children 2 and 3, and 4 is under 3, the output is 2, 3, 4.
      out.push_back({child, {TreeInternalDiff::Create{t, *position}}, id});
    }
    for (const auto& kid : *kids)
      stack.push_back(std::get<0>(kid));
  }
  return {};
}

CalcResult<void> TreeCacheOps::retreat_with_effect(const MoveLamportAndID& node,
                                                   TreeParentToChildrenCache& children,
                                                   std::vector<TreeDeltaItem>& out) {
  // Has to come first: with the move gone, get_parent_with_id returns the place the node had
  // before it.
  if (auto r = retreat_op(node); !r)
    return r;
  // A move without effect changed no place, so taking it out of the set is enough.
  if (!node.took_effect)
    return {};
  const TreeID target = tree_op_target(*node.op);
  const TreePlace now = get_parent_with_id(target);
  const TreeParentId old_parent = tree_op_parent(*node.op);
  if (auto r = children.record_change(target, old_parent, now.parent); !r)
    return r;
  // No earlier effective move is left, so this one had brought the node into being, and undoing it
  // removes the node.
  if (std::holds_alternative<TreeParentId::Unexist>(now.parent.variant())) {
    out.push_back({target, {TreeInternalDiff::UnCreate{}}, now.last_move});
    return {};
  }
  auto old_deleted = is_parent_deleted(old_parent);
  auto now_deleted = is_parent_deleted(now.parent);
  if (!old_deleted || !now_deleted)
    return std::unexpected(old_deleted ? now_deleted.error() : old_deleted.error());
  // What is reported depends on whether the parent being left and the one regained lie under
  // Deleted. Hidden to hidden is MoveInDelete, hidden to visible is Create with the subtree,
  // visible to hidden is Delete, and visible to visible is Move.
  if (*old_deleted && *now_deleted) {
    out.push_back(
        {target, {TreeInternalDiff::MoveInDelete{now.parent, now.position}}, now.last_move});
  } else if (*old_deleted) {
    if (!now.position)
      return fail_malformed();
    out.push_back({target, {TreeInternalDiff::Create{now.parent, *now.position}}, now.last_move});
    return push_subtree_creations(target, children, out);
  } else if (*now_deleted) {
    out.push_back({target, {TreeInternalDiff::Delete{now.parent, now.position}}, now.last_move});
  } else {
    if (!now.position)
      return fail_malformed();
    out.push_back({target, {TreeInternalDiff::Move{now.parent, *now.position}}, now.last_move});
  }
  return {};
}

CalcResult<void> TreeCacheOps::forward_with_effect(MoveLamportAndID node,
                                                   TreeParentToChildrenCache& children,
                                                   std::vector<TreeDeltaItem>& out) {
  const TreeOp& op = *node.op;
  const TreeID target = tree_op_target(op);
  // The old place is read before apply, which would make the new move the latest and hide it.
  const TreeParentId old_parent = get_parent_with_id(target).parent;
  const TreeParentId new_parent = tree_op_parent(op);
  auto new_deleted = is_parent_deleted(new_parent);
  auto old_deleted = is_parent_deleted(old_parent);
  if (!old_deleted || !new_deleted)
    return std::unexpected(old_deleted ? new_deleted.error() : old_deleted.error());
  const common::IdFull id = node.id;
  auto took_effect = apply(std::move(node));
  if (!took_effect)
    return std::unexpected(std::move(took_effect.error()));
  if (!*took_effect)
    return {};
  const std::optional<FractionalIndex> position = tree_op_position(op);
  // is_parent_deleted gives false for Unexist, so that case is tested here. A node's first
  // placement thus becomes a Create and not a Move.
  const bool was_hidden =
      std::holds_alternative<TreeParentId::Unexist>(old_parent.variant()) || *old_deleted;
  // A starting value that is replaced in each of the four branches below.
  TreeInternalDiff action{TreeInternalDiff::UnCreate{}};
  bool created = false;
  if (was_hidden && *new_deleted) {
    action = {TreeInternalDiff::MoveInDelete{new_parent, position}};
  } else if (was_hidden) {
    if (!position)
      return fail_malformed();
    action = {TreeInternalDiff::Create{new_parent, *position}};
    created = true;
  } else if (*new_deleted) {
    action = {TreeInternalDiff::Delete{new_parent, position}};
  } else {
    if (!position)
      return fail_malformed();
    action = {TreeInternalDiff::Move{new_parent, *position}};
  }
  if (auto r = children.record_change(target, old_parent, new_parent); !r)
    return r;
  out.push_back({target, std::move(action), id});
  if (created)
    return push_subtree_creations(target, children, out);
  return {};
}

CalcResult<void> TreeCacheOps::move_to(const VersionVector& vv, common::Lamport max_lamport,
                                       const HistoryCacheForImporting& history,
                                       TreeParentToChildrenCache* children,
                                       std::vector<TreeDeltaItem>* out) {
  if (cache_.cache_vv == vv)
    return {};
  // The earliest operation that comes or goes.
  std::optional<common::IdLp> earliest;
  auto note = [&](common::IdLp at) {
    if (!earliest || at < *earliest)
      earliest = at;
  };
  for (const auto& [_, set] : cache_.moves) {
    for (const MoveLamportAndID& m : set) {
      if (!included(vv, m.id))
        note({m.id.peer, m.id.lamport});
    }
  }
  for (const auto& [at, info] : history.ops) {
    if (at.lamport > max_lamport)
      break;
    const common::IdFull id{at.peer, at.lamport, info.counter};
    // The operations come in ascending order, so the first one that is newly included is the
    // earliest and the scan can stop.
    if (!included(cache_.cache_vv, id) && included(vv, id)) {
      note(at);
      break;
    }
  }
  // No move comes or goes, so the places stay as they are and the version alone is taken over.
  if (!earliest) {
    cache_.cache_vv = vv;
    return {};
  }

  // Back, newest first, to before the earliest.
  std::vector<MoveLamportAndID> back;
  for (const auto& [_, set] : cache_.moves) {
    for (auto m = set.rbegin(); m != set.rend(); ++m) {
      // Moves from the earliest difference on are undone even if `vv` keeps them, since their
      // cycle test may now end differently. With moves at Lamport times 3, 5 and 9 and a new one
      // at 6, the move at 9 is undone and applied again after 6.
      if (common::IdLp{m->id.peer, m->id.lamport} < *earliest)
        break;
      back.push_back(*m);
    }
  }
  // The list was gathered node by node, so it needs one order across nodes; each undo then meets
  // the tree as it stood right after that move.
  std::sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return b < a; });
  for (const MoveLamportAndID& m : back) {
    if (auto r = out ? retreat_with_effect(m, *children, *out) : retreat_op(m); !r)
      return r;
  }

  // Forward, in order, everything of `vv` from the earliest on.
  for (auto it = history.ops.lower_bound(*earliest); it != history.ops.end(); ++it) {
    const auto& [at, info] = *it;
    if (at.lamport > max_lamport)
      break;
    const common::IdFull id{at.peer, at.lamport, info.counter};
    // Undoing has lowered cache_vv, so undone moves count as absent here and are applied again if
    // `vv` includes them.
    if (!included(vv, id) || included(cache_.cache_vv, id))
      continue;
    MoveLamportAndID node{info.op, id, false};
    if (out) {
      if (auto r = forward_with_effect(std::move(node), *children, *out); !r)
        return r;
    } else if (auto r = apply(std::move(node)); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  // apply raises a peer's entry just past its last move. Taking `vv` whole also covers counters
  // used by other operations, so the equality test at the top can succeed next time.
  cache_.cache_vv = vv;
  return {};
}

}  // namespace dorv::internal
