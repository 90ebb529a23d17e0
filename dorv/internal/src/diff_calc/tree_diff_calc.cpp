// The tree calculator: the fed operations as they come (linear), sorted
// (forward imports), or the effects of walking the move cache from the
// source version to the target.
#include "dorv/internal/diff_calc/tree_diff_calc.h"

#include <algorithm>
#include <limits>

#include "calc_util.h"
#include "dorv/internal/oplog/oplog.h"
#include "dorv/internal/state/tree_state.h"

namespace dorv::internal {

using diff_calc_detail::fail_malformed;

// Picks how the round works and starts it with an empty store. apply_change fills the list held in
// Sorted or Linear, calculate_diff hands that list over, and finish_this_round empties whatever is
// left. Every other mode selects Cached, where fed operations are ignored and the result comes
// from moving the history cache's tree between two versions.
CalcResult<void> TreeDiffCalculator::start_tracking(OpLog&, const VersionVector&, DiffMode mode) {
  switch (mode) {
    case DiffMode::import_greater_updates:
      mode_ = Sorted{};
      break;
    case DiffMode::linear:
      mode_ = Linear{};
      break;
    default:
      mode_ = Cached{};
      break;
  }
  return {};
}

CalcResult<void> TreeDiffCalculator::apply_change(OpLog&, const RichOp& rich,
                                                  const VersionVector*) {
  std::vector<TreeDeltaItem>* items = nullptr;
  if (auto* linear = std::get_if<Linear>(&mode_)) {
    items = &linear->items;
  } else if (auto* sorted = std::get_if<Sorted>(&mode_)) {
    items = &sorted->items;
  } else {
    // Cached mode returns before looking at the operation, so content that is not a tree operation
    // is rejected only in the two list modes.
    return {};
  }
  const TreeOp* op = rich.raw_op().content.as_tree();
  if (!op)
    return fail_malformed();
  // UnCreate is only a starting value; each of the three branches below replaces it.
  TreeInternalDiff action{TreeInternalDiff::UnCreate{}};
  if (const auto* create = std::get_if<TreeOp::Create>(&op->v)) {
    action = {TreeInternalDiff::Create{state::tree_parent_of(create->parent), create->position}};
  } else if (const auto* move = std::get_if<TreeOp::Move>(&op->v)) {
    action = {TreeInternalDiff::Move{state::tree_parent_of(move->parent), move->position}};
  } else {
    // Whatever is neither a create nor a move is recorded as a delete, with the Deleted parent and
    // no position.
    action = {TreeInternalDiff::Delete{TreeParentId::Deleted{}, std::nullopt}};
  }
  items->push_back({tree_op_target(*op), std::move(action), rich.id_full()});
  return {};
}

common::Lamport TreeDiffCalculator::get_max_lamport_by_frontiers(const Frontiers& frontiers,
                                                                 const OpLog& oplog) {
  // Empty frontiers have no head to take a lamport from, so the largest value is used and sets no
  // upper limit. Otherwise the highest lamport wins: heads at 7 and 12 give 12.
  if (frontiers.empty())
    return std::numeric_limits<common::Lamport>::max();
  common::Lamport out = 0;
  frontiers.for_each([&](common::ID id) { out = std::max(out, oplog.get_max_lamport_at(id)); });
  return out;
}

CalcResult<TreeDelta> TreeDiffCalculator::diff(OpLog& oplog, const DiffCalcVersionInfo& info) {
  auto cache = oplog.history_cache().lock();
  auto importing = cache->get_importing_cache(container_);
  if (!importing)
    return std::unexpected(std::move(importing.error()));
  const HistoryCacheForImporting& history = **importing;
  auto tree = (*importing)->tree.lock();
  TreeCacheOps ops(*tree);
  // The first move only brings the cached tree to the source version, so it is given nowhere to
  // record effects.
  if (auto r = ops.move_to(info.from_vv, get_max_lamport_by_frontiers(info.from_frontiers, oplog),
                           history, nullptr, nullptr);
      !r)
    return std::unexpected(std::move(r.error()));
  // The children must be collected between the two moves: the second move starts from them as they
  // stand at the source version and writes its effects to out.diff.
  TreeParentToChildrenCache children = ops.children_cache();
  TreeDelta out;
  if (auto r = ops.move_to(info.to_vv, get_max_lamport_by_frontiers(info.to_frontiers, oplog),
                           history, &children, &out.diff);
      !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

CalcResult<std::pair<InternalDiff, DiffMode>> TreeDiffCalculator::calculate_diff(
    ContainerIdx, OpLog& oplog, const DiffCalcVersionInfo& info, const OnNewContainer& on_new) {
  using Result = std::pair<InternalDiff, DiffMode>;
  if (auto* linear = std::get_if<Linear>(&mode_)) {
    TreeDelta out{std::move(linear->items)};
    linear->items.clear();
    return Result{std::move(out), DiffMode::linear};
  }
  if (auto* sorted = std::get_if<Sorted>(&mode_)) {
    TreeDelta out{std::move(sorted->items)};
    sorted->items.clear();
    // Items arrive in feeding order. The key is built from peer and lamport alone, so the counter
    // plays no part, and items with equal keys keep the order in which they were fed.
    std::stable_sort(out.diff.begin(), out.diff.end(), [](const auto& a, const auto& b) {
      const common::IdFull& x = a.last_effective_move_op_id;
      const common::IdFull& y = b.last_effective_move_op_id;
      return common::IdLp{x.peer, x.lamport} < common::IdLp{y.peer, y.lamport};
    });
    return Result{std::move(out), DiffMode::import_greater_updates};
  }
  auto delta = diff(oplog, info);
  if (!delta)
    return std::unexpected(std::move(delta.error()));
  // Only this cached path reports containers: each node the walk creates has its metadata
  // container passed to on_new before the delta is returned.
  for (const TreeDeltaItem& item : delta->diff) {
    if (std::holds_alternative<TreeInternalDiff::Create>(item.action.v))
      on_new(state::tree_node_meta(item.target));
  }
  return Result{std::move(*delta), DiffMode::checkout};
}

void TreeDiffCalculator::finish_this_round() {
  if (auto* linear = std::get_if<Linear>(&mode_))
    linear->items.clear();
  if (auto* sorted = std::get_if<Sorted>(&mode_))
    sorted->items.clear();
}

}  // namespace dorv::internal
