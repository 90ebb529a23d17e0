// The list calculator: list inserts and deletes replayed into a sequence
// tracker, whose difference becomes a delta of value-list slices.
#include "dorv/internal/diff_calc/list_diff_calc.h"

#include <algorithm>

#include "calc_util.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {

using diff_calc_detail::fail_malformed;
using tracker::Tracker;

namespace {

// The lowest position and length of a deletion run.
std::optional<std::pair<std::size_t, std::size_t>> deletion_range(const DeleteSpan& span) {
  // signed_len carries the direction of the deletion: a negative value means pos is the highest
  // position and the run extends downwards. With pos 5 and signed_len -3 the run covers 3, 4 and
  // 5, so n is 3 and p is 5 - 3 + 1 = 3. With signed_len 3 the run starts at pos itself.
  const std::int64_t n = span.signed_len < 0 ? -span.signed_len : span.signed_len;
  const std::int64_t p = span.signed_len > 0 ? span.pos : span.pos + span.signed_len + 1;
  // A backward run longer than its position allows, such as pos 1 with signed_len -3, gives p =
  // -1. It has to be refused before the cast to size_t, which would turn it into a huge position.
  if (p < 0)
    return std::nullopt;
  return std::pair{static_cast<std::size_t>(p), static_cast<std::size_t>(n)};
}

// Passes on the values that are themselves container ids. A null callback means the caller wants
// no reports.
void report_containers(const std::vector<common::DorvValue>& values, const OnNewContainer* on_new) {
  if (!on_new)
    return;
  for (const common::DorvValue& v : values) {
    if (const auto* child = v.get<common::ContainerID>())
      (*on_new)(*child);
  }
}

// A slice holds either a range into the arena or one value of its own. Placeholder and empty
// ranges are skipped before the arena is read, because they name no stored values.
void report_slice(const SharedArena& arena, const SliceWithId& slice,
                  const OnNewContainer* on_new) {
  if (!on_new)
    return;
  if (const auto* range = std::get_if<SliceRange>(&slice.values)) {
    if (!range->is_placeholder() && range->atom_len() > 0)
      report_containers(arena.get_values({range->start, range->end}), on_new);
  } else {
    report_containers({std::get<common::DorvValue>(slice.values)}, on_new);
  }
}

}  // namespace

// The tracker begins with unknown content that stands for whatever the list held at the start
// version. Parts of it that show up in a difference are resolved later by handle_unknown.
ListDiffCalculator::ListDiffCalculator()
    : tracker_(std::make_unique<Tracker>(Tracker::new_with_unknown())) {}

// The tracker survives from one calculation to the next as long as vv is neither before start_vv_
// nor beyond what the tracker has applied. Otherwise a new one is started at vv, and start_vv_
// must move with it because the next reuse test depends on it.
CalcResult<void> ListDiffCalculator::start_tracking(OpLog&, const VersionVector& vv, DiffMode) {
  has_op_inside_from_ = false;
  if (diff_calc_detail::vv_less(vv, start_vv_) ||
      diff_calc_detail::vv_less(tracker_->applied_vv(), vv)) {
    tracker_ = std::make_unique<Tracker>(Tracker::new_with_unknown());
    start_vv_ = vv;
  }
  // Puts a reused tracker back at vv, so that operations arriving without a version of their own
  // are applied from there.
  tracker_->_checkout(vv, false);
  return {};
}

// A null vv means the operation continues from the version the tracker already stands at, so the
// order of calls matters.
CalcResult<void> ListDiffCalculator::apply_change(OpLog&, const RichOp& op,
                                                  const VersionVector* vv) {
  if (vv)
    tracker_->_checkout(*vv, false);
  return apply_op_to_tracker(*tracker_, op);
}

// Shared by apply_change, the full rebuild and the movable list. The caller must first check the
// tracker out at the version the operation was made against, since positions are read relative to
// it.
CalcResult<void> ListDiffCalculator::apply_op_to_tracker(Tracker& tracker, const RichOp& rich) {
  const OpView op = rich.op();
  const InnerListOp* list = op->content.as_list();
  if (!list)
    return fail_malformed();
  const common::PeerID peer = rich.peer();
  const common::Counter counter = op->counter;
  // The lamport of the rich operation is advanced by the offset at which the applied part starts:
  // lamport 20 with start 3 gives 23. The counter is taken from the op view and gets no such
  // offset here.
  const common::Lamport lamport = rich.lamport() + static_cast<common::Lamport>(rich.start());
  if (const auto* insert = list->get<list_op::Insert>()) {
    if (insert->slice.start > insert->slice.end)
      return fail_malformed();
    // The chunk stores the arena range, not the values; calculate_diff reads the same start and
    // end back from it.
    return tracker.insert({peer, lamport, counter}, insert->pos,
                          tracker::RichtextChunk::text(insert->slice.start, insert->slice.end));
  }
  if (const auto* del = list->get<DeleteSpanWithId>()) {
    const auto range = deletion_range(del->span);
    if (!range)
      return fail_malformed();
    return tracker.delete_range({peer, counter}, del->id_start, range->first, range->second,
                                del->span.signed_len < 0);
  }
  // Moves and sets end here as malformed, which is why the movable list handles those two itself
  // and forwards just inserts and deletes.
  return fail_malformed();
}

// Replays the container from empty up to vv into a separate tracker, so a failure leaves the
// calculator's own tracker as it was.
CalcResult<std::unique_ptr<Tracker>> ListDiffCalculator::build_full_tracker(
    ContainerIdx idx, OpLog& oplog, const VersionVector& vv) {
  auto tracker = std::make_unique<Tracker>(Tracker::new_with_unknown());
  auto replayed = replay_container_ops_from_empty(
      idx, oplog, vv, [&](const VersionVector& at, const RichOp& op) -> CalcResult<void> {
        tracker->_checkout(at, false);
        return apply_op_to_tracker(*tracker, op);
      });
  if (!replayed)
    return std::unexpected(std::move(replayed.error()));
  return tracker;
}

CalcResult<std::pair<InternalDiff, DiffMode>> ListDiffCalculator::calculate_diff(
    ContainerIdx idx, OpLog& oplog, const DiffCalcVersionInfo& info, const OnNewContainer& on_new) {
  // The tracker kept from the replay can answer only if the replay began exactly at from_vv and
  // to_vv contains from_vv. A base of {A:3} with a from_vv of {A:5} therefore forces a rebuild.
  const bool own = diff_calc_detail::vv_within(info.from_vv, info.to_vv) &&
                   info.replay_base_vv == info.from_vv && !has_op_inside_from_;
  if (!own) {
    // The rebuild goes up to the union because either version may hold operations the other lacks:
    // {A:5, B:1} and {A:2, B:4} need {A:5, B:4}.
    auto rebuilt =
        build_full_tracker(idx, oplog, diff_calc_detail::vv_union(info.from_vv, info.to_vv));
    if (!rebuilt)
      return std::unexpected(std::move(rebuilt.error()));
    tracker_ = std::move(*rebuilt);
  }
  Delta<SliceWithId> delta;
  const SharedArena& arena = oplog.arena();
  for (const tracker::CrdtRopeDelta& item : tracker_->diff(info.from_vv, info.to_vv)) {
    if (const auto* retain = std::get_if<tracker::CrdtRopeRetain>(&item)) {
      if (retain->len > 0)
        delta.push(Delta<SliceWithId>::Item::retain(retain->len));
    } else if (const auto* del = std::get_if<tracker::CrdtRopeDeleteItem>(&item)) {
      if (del->len > 0)
        delta.push(Delta<SliceWithId>::Item::delete_n(del->len));
    } else {
      const auto& insert = std::get<tracker::CrdtRopeInsert>(item);
      // Unknown chunks have an id and a length but no arena range, so their content must be
      // fetched from history by id.
      if (insert.chunk.is_unknown()) {
        if (auto r = handle_unknown(idx, insert.id, oplog, insert.chunk.len(), &on_new, delta); !r)
          return std::unexpected(std::move(r.error()));
        continue;
      }
      if (!insert.chunk.is_text() || !insert.lamport)
        return fail_malformed<std::pair<InternalDiff, DiffMode>>();
      const SliceRange range{insert.chunk.start(), insert.chunk.end()};
      if (!range.is_placeholder() && range.atom_len() > 0)
        report_containers(arena.get_values({range.start, range.end}), &on_new);
      delta.push(Delta<SliceWithId>::Item::insert(
          SliceWithId{range, {insert.id.peer, *insert.lamport, insert.id.counter}, std::nullopt}));
    }
  }
  return std::pair<InternalDiff, DiffMode>{InternalDiff::ListRaw{std::move(delta)},
                                           DiffMode::checkout};
}

// Recovers the content of len elements starting at id and appends it to delta in counter order.
// Counters below the shallow root come from the history cache, the rest from the change store. The
// movable list also calls this, with a null on_new.
CalcResult<void> ListDiffCalculator::handle_unknown(ContainerIdx idx, common::ID id, OpLog& oplog,
                                                    std::size_t len, const OnNewContainer* on_new,
                                                    Delta<SliceWithId>& delta) {
  // Placeholder content reported as inserted was never named by a deletion:
  // only a malformed history gets here.
  if (id.peer == std::numeric_limits<common::PeerID>::max())
    return fail_malformed();
  // The bounds are kept in 64 bits so that adding len cannot overflow a counter.
  const std::int64_t first = id.counter;
  const std::int64_t last = first + static_cast<std::int64_t>(len);
  const std::int64_t shallow_start =
      oplog.dag().is_shallow() ? oplog.dag().shallow_root_vv().get(id.peer).value_or(0) : 0;

  // With first 4, len 6 and a shallow start of 7, the cache serves 4 to 7 and the loop below
  // serves 7 to 10, ends excluded.
  if (first < shallow_start) {
    const common::IdSpan span{id.peer,
                              {static_cast<common::Counter>(first),
                               static_cast<common::Counter>(std::min(last, shallow_start))}};
    // The lambda limits the cache lock to the lookup, so it is released before on_new runs.
    auto chunks = [&] {
      auto cache = oplog.history_cache().lock();
      return cache->find_list_chunks_in(idx, span);
    }();
    if (!chunks)
      return std::unexpected(std::move(chunks.error()));
    for (SliceWithId& chunk : *chunks) {
      report_slice(oplog.arena(), chunk, on_new);
      delta.push(Delta<SliceWithId>::Item::insert(std::move(chunk)));
    }
  }

  const std::int64_t from = std::max(first, shallow_start);
  if (from >= last)
    return {};
  // The highest counter reached by an emitted piece. If it ends below last, the call fails.
  std::int64_t covered = from;
  const common::IdSpan span{
      id.peer, {static_cast<common::Counter>(from), static_cast<common::Counter>(last)}};
  for (const BlockChangeRef& ref : oplog.change_store().iter_changes(span)) {
    const Change& change = ref.change();
    for (const Op& op : change.ops) {
      if (op.container != idx || op.end_counter() <= from || op.counter >= last)
        continue;
      // Trims an operation that sticks out of the wanted span. One covering counters 10 to 15,
      // with from 12 and last 14, is cut to offsets 2 to 4.
      const std::size_t cut_from =
          op.counter < from ? static_cast<std::size_t>(from - op.counter) : 0;
      const std::size_t cut_to =
          static_cast<std::size_t>(std::min<std::int64_t>(last, op.end_counter()) - op.counter);
      const Op piece = cut_from == 0 && cut_to == op.atom_len() ? op : op.slice(cut_from, cut_to);
      // Lamports advance in step with counters inside a change: a change at counter 10 and lamport
      // 30 gives a piece at counter 12 lamport 32.
      const common::Lamport lamport =
          change.lamport + static_cast<common::Lamport>(piece.counter - change.id.counter);
      const common::IdFull piece_id{id.peer, lamport, piece.counter};
      const InnerListOp* list = piece.content.as_list();
      if (!list)
        return fail_malformed();
      if (const auto* insert = list->get<list_op::Insert>()) {
        SliceWithId slice{insert->slice, piece_id, std::nullopt};
        report_slice(oplog.arena(), slice, on_new);
        delta.push(Delta<SliceWithId>::Item::insert(std::move(slice)));
      } else if (const auto* move = list->get<list_op::Move>()) {
        // A move also creates a slot. The slot takes the id of the move, while elem_id names the
        // element placed in it; the value is left null because the move carries none.
        const auto elem = common::CompactIdLp::try_from(move->elem_id);
        if (!elem)
          return fail_malformed();
        delta.push(
            Delta<SliceWithId>::Item::insert(SliceWithId{common::DorvValue(), piece_id, *elem}));
      } else {
        return fail_malformed();
      }
      covered = std::max<std::int64_t>(covered, piece.end_counter());
    }
  }
  // History that holds no insertion for every element named.
  if (covered < last)
    return fail_malformed();
  return {};
}

}  // namespace dorv::internal
