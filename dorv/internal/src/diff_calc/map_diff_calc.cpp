// The map calculator: the winning write per key among the replayed
// operations, or the values of every key at both versions compared through
// the map history cache.
#include "dorv/internal/diff_calc/map_diff_calc.h"

#include "calc_util.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {

using diff_calc_detail::fail_malformed;

CalcResult<void> MapDiffCalculator::start_tracking(OpLog&, const VersionVector&, DiffMode mode) {
  changed_.clear();
  mode_ = mode;
  return {};
}

CalcResult<void> MapDiffCalculator::apply_change(OpLog&, const RichOp& rich, const VersionVector*) {
  if (mode_ == DiffMode::checkout)
    return {};
  const MapSet* set = rich.raw_op().content.as_map();
  if (!set)
    return fail_malformed();
  MapValue candidate{set->value, rich.lamport() + static_cast<common::Lamport>(rich.start()),
                     rich.peer()};
  auto [it, fresh] = changed_.try_emplace(set->key, candidate);
  if (fresh)
    return {};
  std::optional<MapValue>& held = it->second;
  if (!held || common::IdLp{held->peer, held->lamp} <= common::IdLp{candidate.peer, candidate.lamp})
    held = std::move(candidate);
  return {};
}

CalcResult<std::pair<InternalDiff, DiffMode>> MapDiffCalculator::calculate_diff(
    ContainerIdx idx, OpLog& oplog, const DiffCalcVersionInfo& info, const OnNewContainer& on_new) {
  if (mode_ == DiffMode::import_greater_updates || mode_ == DiffMode::linear) {
    MapDelta delta{std::move(changed_)};
    changed_.clear();
    const DiffMode mode = mode_;
    mode_ = DiffMode::checkout;
    return std::pair<InternalDiff, DiffMode>{std::move(delta), mode};
  }

  MapDelta delta;
  {
    auto cache = oplog.history_cache().lock_with_kind("history cache mutex");
    auto index = cache->get_checkout_index();
    if (!index)
      return std::unexpected(std::move(index.error()));
    auto from = (*index)->map.get_container_latest_op_at_vv(idx, info.from_vv, oplog);
    if (!from)
      return std::unexpected(std::move(from.error()));
    auto to = (*index)->map.get_container_latest_op_at_vv(idx, info.to_vv, oplog);
    if (!to)
      return std::unexpected(std::move(to.error()));
    for (const auto& [key, old] : *from) {
      auto it = to->find(key);
      if (it == to->end()) {
        delta.updated.emplace(key, std::nullopt);
        continue;
      }
      const GroupedMapOpInfo& now = it->second;
      // The same write at both versions. A different write of an equal
      // value still comes through: the state keeps the winner's stamp, and
      // replicas that saw the same writes must hold the same one.
      if (old == now) {
        to->erase(it);
        continue;
      }
      delta.updated.emplace(key, MapValue{now.value, now.lamport, now.peer});
      to->erase(it);
    }
    for (const auto& [key, now] : *to)
      delta.updated.emplace(key, MapValue{now.value, now.lamport, now.peer});
  }
  for (const auto& [key, value] : delta.updated) {
    if (value && value->value) {
      if (const auto* child = value->value->get<common::ContainerID>())
        on_new(*child);
    }
  }
  return std::pair<InternalDiff, DiffMode>{std::move(delta), DiffMode::checkout};
}

void MapDiffCalculator::finish_this_round() {
  changed_.clear();
  mode_ = DiffMode::checkout;
}

}  // namespace dorv::internal
