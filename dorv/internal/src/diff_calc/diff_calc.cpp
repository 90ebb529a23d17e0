// The diff calculation driver: the replay from the common ancestor, the
// affected containers, the feeding of operations to their calculators and
// the rounds in which the calculators, parents first, answer their
// differences.
#include "dorv/internal/diff_calc/diff_calc.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "calc_util.h"
#include "dorv/base/panic.h"
#include "dorv/internal/diff_calc/container_diff_calc.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {

namespace {

using common::Counter;
using Depth = std::optional<std::uint16_t>;
using IdxSet = std::unordered_set<ContainerIdx, ContainerIdxHash>;

// The index of the first op of `change` whose last counter is at or after
// `start`.
std::size_t first_op_at(const Change& change, Counter start) {
  // Needs the ops in counter order. For ops covering 0-2, 3-4 and 5-8 and start 4, the last
  // counters 2, 4 and 8 lead to index 1. When all ops end before start, the result is ops.size().
  const auto& ops = change.ops;
  std::size_t lo = 0;
  std::size_t hi = ops.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (ops[mid].end_counter() - 1 < start) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The op as a rich op cut to start .. end of its change.
RichOp rich_op_in(const Change& change, const Op& op, Counter start, Counter end) {
  const std::int64_t lamport_offset = std::int64_t{op.counter} - change.id.counter;
  // An op wholly inside the limits is passed on without slicing.
  if (op.counter >= start && op.end_counter() <= end) {
    return RichOp::borrowed(op, change.id.peer,
                            change.lamport + static_cast<common::Lamport>(lamport_offset),
                            change.timestamp);
  }
  // An op at counter 10 with 5 atoms, cut to 12 .. 14, gives from 2 and to 4 and keeps counters 12
  // and 13. The lamport moves by the same 2, or it would no longer match the first kept atom.
  const std::size_t from = op.counter < start ? static_cast<std::size_t>(start - op.counter) : 0;
  const std::size_t to = std::min<std::int64_t>(end - std::int64_t{op.counter}, op.atom_len());
  Op sliced = op.slice(from, to);
  const std::size_t len = sliced.atom_len();
  const auto lamport = change.lamport + static_cast<common::Lamport>(
                                            lamport_offset + static_cast<std::int64_t>(from));
  return RichOp::owned(std::move(sliced), change.id.peer, lamport, change.timestamp, 0, len);
}

// vv takes everything of `peer` before `counter`.
void extend_before(VersionVector& vv, common::PeerID peer, Counter counter) {
  // Taking the larger value means a counter the version already holds is not lowered, and counter
  // 0 adds no entry.
  if (counter > 0)
    vv.insert(peer, std::max(vv.get_clamped(peer), counter));
}

// The containers of the operations in the counter ranges one version holds
// beyond the other.
IdxSet affected_containers(const OpLog& oplog, const VersionVector& from, const VersionVector& to) {
  IdxSet out;
  auto collect = [&](const std::vector<common::IdSpan>& spans) {
    for (const common::IdSpan& span : spans) {
      // The ends are put in order first, so a span running backwards is tested like a forward one.
      const Counter lo = std::min(span.counter.start, span.counter.end);
      const Counter hi = std::max(span.counter.start, span.counter.end);
      for (const BlockChangeRef& ref : oplog.change_store().iter_changes(span)) {
        for (const Op& op : ref.change().ops) {
          // A change can reach past either end of the span, so each op is tested for overlap by
          // itself.
          if (op.end_counter() > lo && op.counter < hi)
            out.insert(op.container);
        }
      }
    }
  };
  // Both directions count: going from one version to the other can undo operations as well as add
  // them.
  collect(from.sub_iter(to));
  collect(to.sub_iter(from));
  return out;
}

}  // namespace

DiffCalculator::DiffCalculator(RetainMode retain_mode) : retain_mode_(retain_mode) {}
// The moves and the destructor are defaulted here, where the calculator type is complete, because
// the entries own calculators through unique_ptr.
DiffCalculator::DiffCalculator(DiffCalculator&&) noexcept = default;
DiffCalculator& DiffCalculator::operator=(DiffCalculator&&) noexcept = default;
DiffCalculator::~DiffCalculator() = default;

// The given depth is used just for a new entry. The replay keeps pointers to entries while it
// creates more, so the map must not move its entries when it grows.
DiffCalculator::Entry& DiffCalculator::get_or_create_calc(ContainerIdx idx, Depth depth) {
  auto it = calculators_.find(idx);
  if (it == calculators_.end()) {
    Entry entry{depth, std::make_unique<ContainerDiffCalculator>(
                           ContainerDiffCalculator::for_container(idx))};
    it = calculators_.emplace(idx, std::move(entry)).first;
  }
  return it->second;
}

// Gives the containers a checkout can use without feeding operations, or none as soon as one of
// them needs a replay. A remembered range of counters 0 to 10 of a peer covers a request for 3 to
// 7; the list may then name containers the smaller range does not touch.
std::optional<std::vector<ContainerIdx>> DiffCalculator::held_without_replay(
    const OpLog& oplog, const VersionVector& base, const VersionVector& merged) const {
  // The containers touched from `base` up to `merged` are among those of a
  // replay of a range that holds this one.
  if (!replayed_ || !diff_calc_detail::vv_within(replayed_->base, base) ||
      !diff_calc_detail::vv_within(merged, replayed_->merged))
    return std::nullopt;
  for (ContainerIdx container : replayed_->containers) {
    const auto it = calculators_.find(container);
    if (it == calculators_.end() || !it->second.calc->holds_without_replay(oplog, base, merged))
      return std::nullopt;
  }
  return replayed_->containers;
}

// A range that overlaps the remembered one without lying inside it replaces it; the two are not
// joined.
void DiffCalculator::remember_replayed(const VersionVector& base, const VersionVector& merged,
                                       std::vector<ContainerIdx> touched) {
  // The widest range is kept: one inside it tells nothing more.
  if (replayed_ && diff_calc_detail::vv_within(replayed_->base, base) &&
      diff_calc_detail::vv_within(merged, replayed_->merged))
    return;
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  replayed_ = Replayed{base, merged, std::move(touched)};
}

// Works in three stages: choose the replay range and the containers concerned, feed the replayed
// operations to their calculators in causal order, then collect the differences in rounds. Each
// container starts tracking once, before its first operation, and results are asked for after the
// whole replay.
CalcResult<CalcDiffOutput> DiffCalculator::calc_diff_internal(
    OpLog& oplog, const VersionVector& from_vv, const Frontiers& from_frontiers,
    const VersionVector& to_vv, const std::optional<Frontiers>& to_frontiers_arg,
    const ContainerFilter& filter) {
  if (from_vv == to_vv)
    return CalcDiffOutput{{}, DiffMode::linear};

  const Frontiers to_frontiers =
      to_frontiers_arg ? *to_frontiers_arg : oplog.dag().vv_to_frontiers(to_vv);
  ReplayStart replay =
      oplog.iter_from_replay_base_causally(from_vv, from_frontiers, to_vv, to_frontiers);
  const VersionVector& base = replay.base;
  // Persisting calculators work in checkout mode whatever the replay says; the output still
  // reports the replay's own mode.
  const DiffMode calc_mode = retain_mode_ == RetainMode::persist ? DiffMode::checkout : replay.mode;

  // A checkout between versions whose operations every calculator they
  // touch holds already feeds none of them: each would be passed over.
  const VersionVector merged = diff_calc_detail::vv_union(from_vv, to_vv);
  // With a filter the remembered list is not used, since it can name containers the filter
  // rejects.
  std::optional<std::vector<ContainerIdx>> held;
  if (retain_mode_ == RetainMode::persist && !filter)
    held = held_without_replay(oplog, base, merged);

  // None means no restriction. When the base lies before from_vv, the replay also passes
  // operations both versions share, and containers holding nothing else must stay out.
  std::optional<IdxSet> affected;
  if (!held && !(base == from_vv))
    affected = affected_containers(oplog, from_vv, to_vv);

  // A failure leaves the kept calculators in the middle of a replay: a
  // persisting calculator starts over on its next use.
  auto failed = [&](common::DorvError e) -> CalcResult<CalcDiffOutput> {
    // This leaves the entry pointers in seen dangling, so a caller of failed has to return at
    // once.
    calculators_.clear();
    replayed_.reset();
    return std::unexpected(std::move(e));
  };

  SharedArena arena = oplog.arena();
  std::vector<ContainerIdx> started;
  // Per container of this calculation: its entry, its depth, read from the
  // arena until it is known (a known depth never changes, since a container
  // keeps its parent), and the replayed piece it last had an operation in.
  // Consecutive operations mostly name the container of the one before.
  struct Seen {
    Entry* entry;
    bool depth_known;
    std::size_t piece;
  };
  std::unordered_map<ContainerIdx, Seen, ContainerIdxHash> seen;
  std::optional<ContainerIdx> last_container;
  Seen* last_seen = nullptr;
  auto seen_for = [&](ContainerIdx container) -> CalcResult<Seen*> {
    if (last_container == container)
      return last_seen;
    // References into an unordered_map survive its growth, which is what allows last_seen to be
    // kept between calls.
    auto [it, fresh] = seen.try_emplace(container, Seen{nullptr, false, SIZE_MAX});
    Seen& s = it->second;
    if (fresh) {
      const Depth depth = arena.get_depth(container);
      s.entry = &get_or_create_calc(container, depth);
      s.entry->depth = depth;
      s.depth_known = depth.has_value();
      started.push_back(container);
      if (auto r = s.entry->calc->start_tracking(oplog, base, calc_mode); !r)
        return std::unexpected(std::move(r.error()));
    } else if (!s.depth_known) {
      const Depth depth = arena.get_depth(container);
      s.entry->depth = depth;
      s.depth_known = depth.has_value();
    }
    last_container = container;
    last_seen = &s;
    return &s;
  };
  // The container of every replayed operation, whether fed or not.
  bool replayed_all = false;
  IdxSet touched;
  std::optional<ContainerIdx> last_touched;
  if (held) {
    // Held containers start tracking too, though no operation is fed to them; this puts them on
    // the list of those asked for a difference.
    for (ContainerIdx container : *held) {
      auto s = seen_for(container);
      if (!s)
        return failed(std::move(s.error()));
    }
  } else if (!affected || !affected->empty()) {
    replayed_all = true;
    for (std::size_t piece = 0; auto item = replay.iter.next(); ++piece) {
      const Change& change = item->change.change();
      VersionVector& vv = *item->vv;
      for (std::size_t i = first_op_at(change, item->start);
           i < change.ops.size() && change.ops[i].counter < item->end; ++i) {
        const Op& op = change.ops[i];
        if (op.end_counter() - 1 < item->start)
          continue;
        if (last_touched != op.container) {
          // Noted before the two checks below, because the remembered range must list the
          // containers of skipped operations as well.
          touched.insert(op.container);
          last_touched = op.container;
        }
        if (affected && !affected->contains(op.container))
          continue;
        if (filter && !filter(op.container))
          continue;
        const RichOp rich = rich_op_in(change, op, item->start, item->end);
        // The version must also hold the peer's own operations before this one, counted from the
        // cut op rather than from the start of its change.
        extend_before(vv, change.id.peer, rich.raw_op().counter);

        auto s = seen_for(op.container);
        if (!s)
          return failed(std::move(s.error()));
        Entry& entry = *(*s)->entry;
        // A version strictly below from_vv is reported to the calculator before the operation
        // itself is applied.
        if (diff_calc_detail::vv_less(vv, from_vv))
          entry.calc->mark_op_inside_from();
        // The version goes along with a container's first operation in each piece, and null with
        // the later ones. The starting SIZE_MAX equals no real piece, so the very first operation
        // gets it too: two operations in piece 0 and one in piece 1 give version, null, version.
        const bool first_in_change = std::exchange((*s)->piece, piece) != piece;
        if (auto r = entry.calc->apply_change(oplog, rich, first_in_change ? &vv : nullptr); !r)
          return failed(std::move(r.error()));
      }
    }
  }

  // A filtered replay is not remembered, since the calculators it skipped hold nothing of the
  // range.
  if (retain_mode_ == RetainMode::persist && replayed_all && !filter)
    remember_replayed(base, merged, {touched.begin(), touched.end()});

  // Parents before children: rounds by depth, an unknown depth first.
  std::vector<std::pair<Depth, ContainerIdx>> work;
  for (ContainerIdx idx : started)
    work.emplace_back(calculators_.at(idx).depth, idx);

  // A child that a parent brought into view stays pending until its own calculator has taken its
  // turn.
  struct Noted {
    Depth depth;
    bool pending = true;
  };
  std::unordered_map<common::ContainerID, Noted, common::ContainerIDHash> new_containers;
  std::vector<common::ContainerID> new_order;
  std::unordered_map<ContainerIdx, std::size_t, ContainerIdxHash> result_at;
  std::vector<InternalContainerDiff> results;

  const DiffCalcVersionInfo info{from_vv, to_vv, from_frontiers, to_frontiers, base};
  while (!work.empty()) {
    // An empty optional sorts before all depths, and the stable sort keeps containers of equal
    // depth in the order they started.
    std::stable_sort(work.begin(), work.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<Depth, ContainerIdx>> next;
    for (auto [depth, idx] : work) {
      if (result_at.contains(idx))
        continue;
      Entry& entry = calculators_.at(idx);
      // Parents handled earlier may have registered what was missing. A container whose depth has
      // just become known waits for the next round, to be sorted in by it; one still unknown is
      // calculated now.
      if (!entry.depth) {
        const Depth now = arena.get_depth(idx);
        if (now != entry.depth) {
          entry.depth = now;
          next.emplace_back(now, idx);
          continue;
        }
      }
      const Depth own_depth = entry.depth;
      const auto id = arena.get_container_id(idx);
      if (!id)
        base::panic("a replayed container has no id: " + to_debug_string(idx));
      bool brought_back = false;
      // This works because a parent runs before its child and has already noted it. The flag makes
      // the child appear in the results even when its own difference is empty.
      if (auto it = new_containers.find(*id); it != new_containers.end() && it->second.pending) {
        it->second.pending = false;
        brought_back = true;
      }
      const OnNewContainer on_new = [&](const common::ContainerID& child) {
        // At 65535 one more would wrap to 0 and sort the child before its parents, so the depth
        // becomes unknown instead.
        const Depth child_depth = own_depth && *own_depth < 65535
                                      ? Depth(static_cast<std::uint16_t>(*own_depth + 1))
                                      : std::nullopt;
        auto [it, fresh] = new_containers.try_emplace(child, Noted{child_depth});
        if (fresh) {
          new_order.push_back(child);
        } else {
          // Noted again, the child is pending again but keeps its first place in new_order.
          it->second = Noted{child_depth};
        }
        arena.register_container(child);
      };
      auto calculated = entry.calc->calculate_diff(idx, oplog, info, on_new);
      if (!calculated)
        return failed(std::move(calculated.error()));
      // Called after each successful calculation, also when the difference is empty and gives no
      // result.
      entry.calc->finish_this_round();
      auto& [diff, mode] = *calculated;
      if (!diff.is_empty() || brought_back) {
        result_at.emplace(idx, results.size());
        results.push_back(InternalContainerDiff{idx, brought_back, mode, std::move(diff)});
      }
    }
    // The rounds come to an end because a container is put off at most once: after that its depth
    // is known.
    work = std::move(next);
  }

  // Children no calculator of their own reported on come into view as they
  // are.
  for (const common::ContainerID& id : new_order) {
    // A child noted again after its calculator ran is still pending here; the check of result_at
    // below keeps it from getting a second result.
    if (!new_containers.at(id).pending)
      continue;
    const ContainerIdx idx = arena.register_container(id);
    if (result_at.contains(idx))
      continue;
    result_at.emplace(idx, results.size());
    results.push_back(InternalContainerDiff{idx, true, DiffMode::checkout, std::monostate{}});
  }
  return CalcDiffOutput{std::move(results), replay.mode};
}

// Visits one container's operations from the empty version up to vv, in causal order, without
// touching any calculator. The version handed over covers the peer's operations before the visited
// one, and the first error from the visitor ends the walk and is returned.
CalcResult<void> replay_container_ops_from_empty(ContainerIdx container, OpLog& oplog,
                                                 const VersionVector& vv,
                                                 const RebuildOpVisitor& visitor) {
  const Frontiers to = oplog.dag().vv_to_frontiers(vv);
  ReplayStart replay = oplog.iter_from_replay_base_causally(VersionVector(), Frontiers(), vv, to);
  while (auto item = replay.iter.next()) {
    const Change& change = item->change.change();
    VersionVector& item_vv = *item->vv;
    // The first and last op of a piece can stick out of its limits; rich_op_in cuts them, so the
    // visitor sees no atom outside the piece.
    for (std::size_t i = first_op_at(change, item->start);
         i < change.ops.size() && change.ops[i].counter < item->end; ++i) {
      const Op& op = change.ops[i];
      if (op.container != container || op.end_counter() - 1 < item->start)
        continue;
      const RichOp rich = rich_op_in(change, op, item->start, item->end);
      extend_before(item_vv, change.id.peer, rich.raw_op().counter);
      if (auto r = visitor(item_vv, rich); !r)
        return r;
    }
  }
  return {};
}

}  // namespace dorv::internal
