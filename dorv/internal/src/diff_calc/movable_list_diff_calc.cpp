// The movable list calculator: list slots through a sequence tracker, and
// per element the winning move and set, either from the replayed operations
// (forward-only calculations) or from the movable-list history cache.
#include "dorv/internal/diff_calc/movable_list_diff_calc.h"

#include <limits>

#include "calc_util.h"
#include "dorv/internal/diff_calc/list_diff_calc.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {

using diff_calc_detail::fail_malformed;
using tracker::Tracker;

namespace {

// Passed to last_pos as a lamport limit that excludes nothing, which leaves the version vector to
// decide what is visible.
constexpr common::Lamport kAnyLamport = std::numeric_limits<common::Lamport>::max();

// An entry with no position, value or stamp yet. The history pass in calculate_diff fills it in or
// erases it.
ElementDelta fresh_element() {
  return ElementDelta{std::nullopt, common::DorvValue(), std::nullopt};
}

}  // namespace

MovableListDiffCalculator::MovableListDiffCalculator()
    : list_(std::make_unique<ListPart>(
          ListPart{{}, std::make_unique<Tracker>(Tracker::new_with_unknown()), false})),
      inner_(std::make_unique<Inner>()) {}

// Reuses the slot tracker under the same rule as the plain list: it is replaced when base lies
// before its start or beyond what it has applied. The mode is stored because it later decides
// whether elements are read from the replay or from the history cache.
CalcResult<void> MovableListDiffCalculator::start_tracking(OpLog&, const VersionVector& base,
                                                           DiffMode mode) {
  list_->has_op_inside_from = false;
  if (diff_calc_detail::vv_less(base, list_->start_vv) ||
      diff_calc_detail::vv_less(list_->tracker->applied_vv(), base)) {
    list_->tracker = std::make_unique<Tracker>(Tracker::new_with_unknown());
    list_->start_vv = base;
  }
  list_->tracker->_checkout(base, false);
  inner_->mode = mode;
  return {};
}

// Each operation is recorded twice: first in the element table, which keeps the winning position
// and value per element, then in the tracker, which keeps the slots. The table compares stamps
// alone, so it can be updated before the tracker is checked out.
CalcResult<void> MovableListDiffCalculator::apply_change(OpLog& oplog, const RichOp& rich,
                                                         const VersionVector* vv) {
  const OpView op = rich.op();
  const InnerListOp* list = op->content.as_list();
  if (!list)
    return fail_malformed();
  const common::PeerID peer = rich.peer();
  const common::Lamport lamport = rich.lamport() + static_cast<common::Lamport>(rich.start());
  const common::IdLp candidate{peer, lamport};
  auto& elements = inner_->elements;

  if (const auto* insert = list->get<list_op::Insert>()) {
    const std::size_t n = insert->slice.atom_len();
    // A placeholder range has no values in the arena, so it has to be refused before the lookup.
    if (insert->slice.is_placeholder())
      return fail_malformed();
    const auto values = oplog.arena().get_values({insert->slice.start, insert->slice.end});
    if (values.size() != n)
      return fail_malformed();
    // An element is named by the peer and lamport of its insertion, so three values inserted at
    // lamport 40 become elements 40, 41 and 42. The same stamp serves as the first position and
    // the first value id.
    for (std::size_t k = 0; k < n; ++k) {
      const common::IdLp at{peer, lamport + static_cast<common::Lamport>(k)};
      const auto elem = common::CompactIdLp::try_from(at);
      if (!elem)
        return fail_malformed();
      elements.insert_or_assign(*elem, ElementDelta{at, values[k], at});
    }
  } else if (const auto* move = list->get<list_op::Move>()) {
    const auto elem = common::CompactIdLp::try_from(move->elem_id);
    if (!elem)
      return fail_malformed();
    // An element first met through a move gets a position but no value id, which marks its value
    // as not known from this replay.
    auto [it, fresh] =
        elements.try_emplace(*elem, ElementDelta{candidate, common::DorvValue(), std::nullopt});
    // The greater stamp wins whatever the order of arrival: a held position at lamport 12 is kept
    // when a move by the same peer at lamport 9 comes in.
    if (!fresh && !(it->second.pos && *it->second.pos > candidate))
      it->second.pos = candidate;
  } else if (const auto* set = list->get<list_op::Set>()) {
    const auto elem = common::CompactIdLp::try_from(set->elem_id);
    if (!elem)
      return fail_malformed();
    // The mirror case of a move: a set supplies the value and its stamp and leaves the position
    // empty.
    auto [it, fresh] =
        elements.try_emplace(*elem, ElementDelta{std::nullopt, set->value, candidate});
    // Value and stamp must be replaced together, or later comparisons would judge the value by
    // another write's stamp.
    if (!fresh && !(it->second.value_id && *it->second.value_id > candidate)) {
      it->second.value_id = candidate;
      it->second.value = set->value;
    }
  } else if (!list->get<DeleteSpanWithId>()) {
    // Deletions pass this point without touching the element table; they affect just the slots.
    return fail_malformed();
  }

  if (vv)
    list_->tracker->_checkout(*vv, false);
  // Only checkout mode looks up the sources of moves in the history cache here. calculate_diff
  // also reads elements from history in import mode, so the two tests differ.
  return apply_op_to_tracker(*list_->tracker, inner_->moved, oplog, rich,
                             inner_->mode == DiffMode::checkout);
}

// Inserts and deletes go to the plain list's version of this function. The tracker must already
// stand at the version the operation was made against, because both the skip test and the source
// lookup read current_vv.
CalcResult<void> MovableListDiffCalculator::apply_op_to_tracker(Tracker& tracker, MovedItems& moved,
                                                                OpLog& oplog, const RichOp& rich,
                                                                bool from_history) {
  const OpView op = rich.op();
  const InnerListOp* list = op->content.as_list();
  if (!list)
    return fail_malformed();
  if (list->get<list_op::Insert>() || list->get<DeleteSpanWithId>())
    return ListDiffCalculator::apply_op_to_tracker(tracker, rich);
  // A set changes the value of an element but not its slot, so the tracker has nothing to record.
  if (list->get<list_op::Set>())
    return {};
  const auto* move = list->get<list_op::Move>();
  if (!move)
    return fail_malformed();
  const common::ID id{rich.peer(), op->counter};
  const common::Lamport lamport = rich.lamport() + static_cast<common::Lamport>(rich.start());
  // Recorded before the early return below, so that calculate_diff can map this slot to its
  // element even when the tracker already has the move.
  moved.insert_or_assign(id, move->elem_id);
  // A move the tracker's current version already includes must not be applied again: if that
  // version holds counters below 8 for the peer, a move at counter 7 stops here.
  if (id.counter < tracker.current_vv().get_clamped(id.peer))
    return {};
  // Outside the history path the source slot is not looked up, and this placeholder id stands in
  // its place.
  common::ID target{kMoveSourcePlaceholderPeer, 0};
  if (from_history) {
    auto cache = oplog.history_cache().lock();
    auto index = cache->get_checkout_index();
    if (!index)
      return std::unexpected(std::move(index.error()));
    // Finds the slot the element occupied at the tracker's current version, which is the one this
    // move empties. The lock ends with the block, before the tracker is changed.
    auto pos =
        (*index)->movable_list.last_pos(move->elem_id, tracker.current_vv(), kAnyLamport, oplog);
    if (!pos)
      return std::unexpected(std::move(pos.error()));
    // A moved element without a visible source position.
    if (!*pos)
      return fail_malformed();
    target = (*pos)->id();
  }
  return tracker.move_item({id.peer, lamport, id.counter}, target, move->from, move->to);
}

// Tracker and moved map are built as locals and stored together at the end, so a failed replay
// leaves the old pair intact and consistent. Sources of moves are read from history here whatever
// the current mode.
CalcResult<void> MovableListDiffCalculator::rebuild_full_tracker(ContainerIdx idx, OpLog& oplog,
                                                                 const VersionVector& vv) {
  auto tracker = std::make_unique<Tracker>(Tracker::new_with_unknown());
  MovedItems moved;
  auto replayed = replay_container_ops_from_empty(
      idx, oplog, vv, [&](const VersionVector& at, const RichOp& op) -> CalcResult<void> {
        tracker->_checkout(at, false);
        return apply_op_to_tracker(*tracker, moved, oplog, op, true);
      });
  if (!replayed)
    return replayed;
  list_->tracker = std::move(tracker);
  inner_->moved = std::move(moved);
  return {};
}

CalcResult<std::pair<InternalDiff, DiffMode>> MovableListDiffCalculator::calculate_diff(
    ContainerIdx idx, OpLog& oplog, const DiffCalcVersionInfo& info, const OnNewContainer& on_new) {
  using Result = std::pair<InternalDiff, DiffMode>;
  // The replayed tracker is usable only when the replay started at from_vv and to_vv contains it.
  // Otherwise both versions are covered by replaying up to their union.
  if (!diff_calc_detail::vv_within(info.from_vv, info.to_vv) ||
      !(info.replay_base_vv == info.from_vv) || list_->has_op_inside_from) {
    if (auto r =
            rebuild_full_tracker(idx, oplog, diff_calc_detail::vv_union(info.from_vv, info.to_vv));
        !r)
      return std::unexpected(std::move(r.error()));
  }

  // The slots, as a list's difference.
  Delta<SliceWithId> slots;
  for (const tracker::CrdtRopeDelta& item : list_->tracker->diff(info.from_vv, info.to_vv)) {
    if (const auto* retain = std::get_if<tracker::CrdtRopeRetain>(&item)) {
      if (retain->len > 0)
        slots.push(Delta<SliceWithId>::Item::retain(retain->len));
      continue;
    }
    if (const auto* del = std::get_if<tracker::CrdtRopeDeleteItem>(&item)) {
      if (del->len > 0)
        slots.push(Delta<SliceWithId>::Item::delete_n(del->len));
      continue;
    }
    const auto& insert = std::get<tracker::CrdtRopeInsert>(item);
    const tracker::RichtextChunk& chunk = insert.chunk;
    // A move anchor holds no content, so it is resolved by id like unknown content, as a single
    // slot. No callback is passed, because the history pass below decides which child containers
    // are new.
    if (chunk.is_unknown() || chunk.is_move_anchor()) {
      if (auto r = ListDiffCalculator::handle_unknown(
              idx, insert.id, oplog, chunk.is_unknown() ? chunk.len() : 1, nullptr, slots);
          !r)
        return std::unexpected(std::move(r.error()));
      continue;
    }
    if (!chunk.is_text() || !insert.lamport)
      return fail_malformed<Result>();
    slots.push(Delta<SliceWithId>::Item::insert(
        SliceWithId{SliceRange{chunk.start(), chunk.end()},
                    {insert.id.peer, *insert.lamport, insert.id.counter},
                    std::nullopt}));
  }

  // In these two modes the replayed elements serve only as a list of candidates, and positions and
  // values are read again at the two versions. In the other modes the replayed entries are the
  // result.
  const bool from_history = inner_->mode == DiffMode::checkout || inner_->mode == DiffMode::import;
  MovableListInnerDelta out;
  if (from_history) {
    // Elements touched by the replay must be included even when no slot of theirs changed, as with
    // a set.
    for (const auto& [elem, _] : inner_->elements)
      out.elements.emplace(elem, fresh_element());
  } else {
    out.elements = std::move(inner_->elements);
    // A moved-from map has no guaranteed content, so it is cleared before the next use.
    inner_->elements.clear();
  }

  for (const auto& item : slots.vec) {
    if (const auto* retain = item.as_retain()) {
      out.list.push(Delta<IdFullVec>::Item::retain(retain->retain));
    } else if (const auto* del = item.as_delete()) {
      out.list.push(Delta<IdFullVec>::Item::delete_n(del->delete_count));
    } else {
      const SliceWithId& slice = item.as_insert()->insert;
      IdFullVec ids;
      const std::size_t n = slice.length();
      for (std::size_t k = 0; k < n; ++k) {
        // Counter and lamport rise together along a slice: one of length 3 at lamport 30 and
        // counter 12 yields 30/12, 31/13 and 32/14.
        const common::IdFull id{slice.id.peer, slice.id.lamport + static_cast<common::Lamport>(k),
                                slice.id.counter + static_cast<common::Counter>(k)};
        ids.push_back(id);
        if (!from_history)
          continue;
        std::optional<common::CompactIdLp> elem;
        // The element in a slot is found in this order: a move recorded under the slot's id, then
        // the element named by handle_unknown, and last the slot's own insertion stamp. The last
        // is right only for a slot no move created, so it must stay last.
        if (auto it = inner_->moved.find(id.id()); it != inner_->moved.end()) {
          elem = common::CompactIdLp::try_from(it->second);
        } else if (slice.elem_id) {
          elem = slice.elem_id;
        } else {
          elem = common::CompactIdLp::try_from({id.peer, id.lamport});
        }
        if (!elem)
          return fail_malformed<Result>();
        out.elements.insert_or_assign(*elem, fresh_element());
      }
      out.list.push(Delta<IdFullVec>::Item::insert(std::move(ids)));
    }
  }

  if (from_history) {
    // Child containers are gathered while the cache is locked and reported after the lock is
    // released, so on_new does not run under it.
    std::vector<common::ContainerID> children;
    {
      auto cache = oplog.history_cache().lock();
      auto index = cache->get_checkout_index();
      if (!index)
        return std::unexpected(std::move(index.error()));
      const MovableListHistoryCache& history = (*index)->movable_list;
      for (auto it = out.elements.begin(); it != out.elements.end();) {
        const common::IdLp elem = it->first.to_idlp();
        auto to_pos = history.last_pos(elem, info.to_vv, kAnyLamport, oplog);
        if (!to_pos)
          return std::unexpected(std::move(to_pos.error()));
        // An element without a position at to_vv does not exist there, so it is dropped from the
        // result. The iterator must come from erase, since the old one is no longer valid.
        if (!*to_pos) {
          it = out.elements.erase(it);
          continue;
        }
        auto to_value = history.last_value(elem, info.to_vv, oplog);
        if (!to_value)
          return std::unexpected(std::move(to_value.error()));
        // An element gets its position and its value from the same insertion, so a position
        // without a value means broken history.
        if (!*to_value)
          return fail_malformed<Result>();
        auto from_pos = history.last_pos(elem, info.from_vv, kAnyLamport, oplog);
        if (!from_pos)
          return std::unexpected(std::move(from_pos.error()));
        auto from_value = history.last_value(elem, info.from_vv, oplog);
        if (!from_value)
          return std::unexpected(std::move(from_value.error()));
        // A position or a value at from_vv shows that the element was already there, and its child
        // container is then not reported as new.
        const bool existed = from_pos->has_value() || from_value->has_value();
        it->second = ElementDelta{common::IdLp{(*to_pos)->peer, (*to_pos)->lamport},
                                  (*to_value)->first, (*to_value)->second};
        if (!existed) {
          if (const auto* child = it->second.value.get<common::ContainerID>())
            children.push_back(*child);
        }
        ++it;
      }
    }
    for (const auto& child : children)
      on_new(child);
  }
  // The mode given to start_tracking is passed back, unlike the plain list, whose result is marked
  // as checkout.
  return Result{std::move(out), inner_->mode};
}

}  // namespace dorv::internal
