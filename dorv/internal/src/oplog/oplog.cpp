// The history's record, new changes, the id and lamport questions, the
// visible operation count and the import of a snapshot's history image.
#include "dorv/internal/oplog/oplog.h"

#include <algorithm>
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/internal/oplog/op_convert.h"

namespace dorv::internal {

using common::Counter;
using common::DorvError;
using common::ID;
using common::Lamport;

namespace {

// The sum of a vector's values in wrapping 32-bit arithmetic.
std::int32_t wrapping_sum(const VersionVector& vv) {
  // Added as unsigned, because overflow of a signed sum would be undefined behaviour.
  std::uint32_t sum = 0;
  for (const auto& [peer, counter] : vv) {
    sum += static_cast<std::uint32_t>(counter);
  }
  return static_cast<std::int32_t>(sum);
}

std::int32_t wrapping_sum(const ImVersionVector& vv) {
  std::uint32_t sum = 0;
  vv.for_each([&](common::PeerID, Counter counter) { sum += static_cast<std::uint32_t>(counter); });
  return static_cast<std::int32_t>(sum);
}

}  // namespace

// Members are initialised in the order they are declared, whatever the order here, so `configure_`
// must be declared after `change_store_`: the merge interval is read from the parameter before it
// is moved from. `arena_` likewise has to come before the store built from it.
OpLog::OpLog(SharedArena arena, Configure configure)
    : arena_(std::move(arena)),
      visible_op_count_(std::make_shared<std::atomic<std::size_t>>(0)),
      change_store_(ChangeStore::new_mem(arena_, configure.merge_interval())),
      history_cache_(std::make_unique<sync::Mutex<ContainerHistoryCache>>(change_store_)),
      configure_(std::move(configure)) {
  dag_ = std::make_unique<AppDag>(change_store_);
}

// A version entry is the end of what is held, so it is also the next free counter: an entry of 7
// means 0..6 are held. A peer not seen yet starts at 0.
ID OpLog::next_id(common::PeerID peer) const {
  return {peer, dag_->vv().get(peer).value_or(0)};
}

// The graph, the history cache and the container links all read the change, so they come before
// the store, which takes it by move. The visible count comes last because it is computed from the
// graph's updated version.
void OpLog::insert_new_change(Change change, bool from_txn) {
  dag_->handle_new_change(change, from_txn);
  history_cache_->lock()->insert_by_new_change(change, true, true);
  for (const Op& op : change.ops) {
    link_created_children(arena_, op);
  }
  // While an import can still be undone, the store is also handed the rollback record; otherwise
  // it gets null.
  change_store_.insert_change_inner(
      std::move(change), true, from_txn,
      import_rollback_ ? &import_rollback_->change_store_record : nullptr);
  update_visible_op_count(std::memory_order_release);
}

void OpLog::update_visible_op_count(std::memory_order order) {
  visible_op_count_->store(calc_visible_op_count(), order);
}

std::optional<Lamport> OpLog::get_lamport_at(ID id) const {
  const auto ref = change_store_.get_change(id);
  if (!ref) {
    return std::nullopt;
  }
  const Change& change = ref->change();
  // Lamports run in step with counters inside a change: with a start at counter 5 and lamport 20,
  // counter 8 has lamport 23.
  return change.lamport + static_cast<Lamport>(id.counter - change.id.counter);
}

std::optional<ID> OpLog::idlp_to_id(common::IdLp id) const {
  const auto ref = change_store_.get_change_by_lamport_lte(id);
  if (!ref) {
    return std::nullopt;
  }
  const Change& change = ref->change();
  // The lookup gives the nearest change at or below the lamport, which may end before it. For a
  // change at lamports 10..13 starting at counter 4, lamport 12 maps to counter 6, while lamport
  // 15 lies in a gap and has no id.
  if (change.lamport <= id.lamport && std::int64_t{id.lamport} < change.lamport_end()) {
    return ID{id.peer, change.id.counter + static_cast<Counter>(id.lamport - change.lamport)};
  }
  return std::nullopt;
}

Lamport OpLog::get_max_lamport_at(ID id) const {
  const auto ref = change_store_.get_change(id);
  if (!ref) {
    // An id not held gives the largest lamport here and 0 in get_min_lamport_at, so the two
    // together exclude nothing.
    return std::numeric_limits<Lamport>::max();
  }
  const Change& change = ref->change();
  const Counter last = change.ops.empty() ? 0 : change.ops.back().counter;
  return change.lamport + static_cast<Lamport>(last - change.id.counter);
}

Lamport OpLog::get_min_lamport_at(ID id) const {
  const auto ref = change_store_.get_change(id);
  return ref ? ref->change().lamport : 0;
}

// Entries are ends of counter ranges, so their sum counts operations, and taking off the start's
// sum leaves those still held: {A: 10, B: 5} over a start of {A: 4} gives 11.
std::size_t OpLog::calc_visible_op_count() const {
  const std::int64_t count =
      std::int64_t{wrapping_sum(dag_->vv())} - std::int64_t{wrapping_sum(dag_->shallow_root_vv())};
  // A history never holds fewer operations than its start; a count below 0
  // would only come from a broken record and reads as none.
  return static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
}

std::int64_t OpLog::get_greatest_timestamp(const Frontiers& frontiers) const {
  // Starting from 0 means that empty frontiers give 0, and that timestamps below 0 read as 0.
  std::int64_t greatest = 0;
  frontiers.for_each([&](ID id) {
    const auto ref = change_store_.get_change(id);
    if (!ref) {
      base::panic("a frontiers id the history does not hold: " + common::to_string(id));
    }
    greatest = std::max(greatest, ref->change().timestamp);
  });
  return greatest;
}

std::expected<void, DorvError> OpLog::decode_change_store(bytes::BytesSlice image) {
  auto info = change_store_.import_all(std::move(image));
  if (!info) {
    return std::unexpected(std::move(info.error()));
  }
  dag_->set_version_from_image(info->vv, info->frontiers);
  // An image that begins partway through the history brings its own start; without one, the
  // shallow root is left alone.
  if (info->start) {
    const auto& [start_vv, start_frontiers] = *info->start;
    Frontiers deps;
    if (start_frontiers.size() > 1) {
      return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
    }
    // The start must be the first operation of its node, since the node's dependencies are taken
    // as those of the root. From the middle of a node they would belong to an earlier operation.
    if (const auto start = start_frontiers.as_single()) {
      const auto node = dag_->get(*start);
      if (!node || (*node)->cnt != start->counter) {
        return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
      }
      deps = (*node)->deps;
    }
    dag_->set_shallow_root(start_frontiers, ImVersionVector::from_vv(start_vv), std::move(deps));
  }
  // Comes after the version and the shallow root are both set, because the count is the difference
  // between them.
  update_visible_op_count(std::memory_order_release);
  return {};
}

}  // namespace dorv::internal
