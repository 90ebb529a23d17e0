/*
 * Answers which value and which position a movable list element has at a version. Sets and moves
 * are kept apart, each ordered by element, Lamport and peer, so a backward walk from the element's
 * end meets the newest record first. If no record is visible, both queries fall back to the insert
 * that created the element, found through the op log. Records from the history hold ids and their
 * values are read back from the log; root elements bring their value along.
 */
#include "dorv/internal/history_cache/movable_list_history_cache.h"

#include <limits>
#include <tuple>

#include "dorv/base/panic.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/oplog/oplog.h"
#include "history_ops.h"

namespace dorv::internal {

namespace {

// Walks the records of `element` from the newest down and answers the first
// that `take` accepts.
template <class Set, class Take>
const typename Set::value_type* newest(const Set& set, common::IdLp element, Take&& take) {
  // The highest Lamport and peer make a probe that upper_bound places behind the element's
  // records, so the first step back lands on its newest one, or on another element if it has none.
  typename Set::value_type past_last{};
  past_last.element = element;
  past_last.lamport = std::numeric_limits<common::Lamport>::max();
  past_last.peer = std::numeric_limits<common::PeerID>::max();
  auto it = set.upper_bound(past_last);
  while (it != set.begin()) {
    --it;
    if (it->element != element)
      return nullptr;
    if (take(*it))
      return &*it;
  }
  return nullptr;
}

// What an empty version sees: only what a shallow root holds.
bool seen(const VersionVector& vv, bool has_value, common::PeerID peer, common::Counter counter) {
  if (has_value)
    return true;
  return vv.empty() ? counter < 0 : history::visible_at(vv, peer, counter);
}

}  // namespace

bool operator<(const MovableListInnerDeltaEntry& a, const MovableListInnerDeltaEntry& b) {
  return std::tuple(a.element, a.lamport, a.peer) < std::tuple(b.element, b.lamport, b.peer);
}

bool operator<(const MovableListSetDeltaEntry& a, const MovableListSetDeltaEntry& b) {
  return std::tuple(a.element, a.lamport, a.peer) < std::tuple(b.element, b.lamport, b.peer);
}

void MovableListHistoryCache::insert(const RichOp& rich) {
  // op() is already cut to the rich range, so op->counter includes the start offset, while the
  // Lamport has to be moved on by hand below.
  const OpView op = rich.op();
  const InnerListOp* list = op->content.as_list();
  if (!list)
    base::panic("the movable list history cache is given an operation that is not a list one: " +
                to_debug_string(*op));
  const common::Lamport lamport = rich.lamport() + static_cast<common::Lamport>(rich.start());
  // Only moves and sets leave a record. Inserts need none, since the queries find them by the
  // element's own id.
  if (const auto* move = list->get<list_op::Move>())
    moves_.insert({move->elem_id, lamport, rich.peer(), op->counter});
  else if (const auto* set = list->get<list_op::Set>())
    sets_.insert({set->elem_id, lamport, rich.peer(), op->counter, std::nullopt});
}

void MovableListHistoryCache::insert_root_element(common::IdLp element, common::IdFull place,
                                                  common::DorvValue value) {
  sets_.insert({element, place.lamport, place.peer, place.counter, std::move(value)});
  // A move record has no root value to mark it, so last_pos shows it only if its counter is
  // negative or lies in the version.
  moves_.insert({element, place.lamport, place.peer, place.counter});
}

std::expected<std::optional<std::pair<common::DorvValue, common::IdLp>>, common::DorvError>
MovableListHistoryCache::last_value(common::IdLp element, const VersionVector& vv,
                                    const OpLog& oplog) const {
  const MovableListSetDeltaEntry* set =
      newest(sets_, element, [&vv](const MovableListSetDeltaEntry& e) {
        return seen(vv, e.root_value.has_value(), e.peer, e.counter);
      });
  // A root value is answered from the record alone, without a look into the log.
  if (set && set->root_value)
    return std::pair{*set->root_value, common::IdLp{set->peer, set->lamport}};
  if (set) {
    const std::optional<history::OpAt> at =
        history::op_at(oplog.change_store(), {set->peer, set->counter});
    const InnerListOp* list = at ? at->op.op().content.as_list() : nullptr;
    const list_op::Set* op = list ? list->get<list_op::Set>() : nullptr;
    if (!op)
      return std::unexpected(history::lost_history());
    return std::pair{op->value, common::IdLp{set->peer, at->lamport}};
  }
  // Never set where it can be seen: the value it was inserted with.
  const std::optional<common::ID> created = oplog.idlp_to_id(element);
  // An element that is unknown or not yet created at this version has no value, which is not an
  // error here.
  if (!created || !seen(vv, false, created->peer, created->counter))
    return std::nullopt;
  const std::optional<history::OpAt> at = history::op_at(oplog.change_store(), *created);
  const InnerListOp* list = at ? at->op.op().content.as_list() : nullptr;
  const list_op::Insert* insert = list ? list->get<list_op::Insert>() : nullptr;
  // A placeholder range holds no values to read, so it counts as lost history like a missing
  // operation.
  if (!insert || insert->slice.is_placeholder())
    return std::unexpected(history::lost_history());
  // One insert covers a run of elements with consecutive counters. If it starts at counter 10 with
  // values 40..45, the element created at counter 12 has its value at 42.
  const auto index =
      insert->slice.start + static_cast<std::uint32_t>(created->counter - at->op.op().counter);
  if (index >= insert->slice.end)
    return std::unexpected(history::lost_history());
  std::vector<common::DorvValue> value = oplog.arena().get_values({index, index + 1});
  // The element's own id doubles as the id of the write, because the insert gave it this value.
  return std::pair{std::move(value.front()), element};
}

std::expected<std::optional<common::IdFull>, common::DorvError> MovableListHistoryCache::last_pos(
    common::IdLp element, const VersionVector& vv, common::Lamport max_lamport,
    const OpLog& oplog) const {
  // `max_lamport` limits the moves; the fallback to the creating insert depends on the version
  // alone.
  const MovableListInnerDeltaEntry* move =
      newest(moves_, element, [&](const MovableListInnerDeltaEntry& e) {
        return e.lamport <= max_lamport && seen(vv, false, e.peer, e.counter);
      });
  if (move) {
    const std::optional<common::Lamport> lamport =
        oplog.get_lamport_at({move->peer, move->counter});
    // The log's Lamport goes first, and the record's own is used when the log does not know the
    // id.
    return common::IdFull{move->peer, lamport.value_or(move->lamport), move->counter};
  }
  const std::optional<common::ID> created = oplog.idlp_to_id(element);
  // Unlike in last_value, an element id the log cannot resolve is an error here; nullopt is kept
  // for one the version does not see yet.
  if (!created)
    return std::unexpected(history::lost_history());
  if (!seen(vv, false, created->peer, created->counter))
    return std::nullopt;
  return common::IdFull{created->peer, element.lamport, created->counter};
}

}  // namespace dorv::internal
