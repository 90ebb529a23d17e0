// A document's history over a fresh arena with a text and a list root,
// changes made of one insert each (the text's inserts cut from one shared
// buffer, each change a later timestamp than the one before so none folds
// into another), and the per-change import loop the document runs on a
// decoded batch: known changes dropped, the rest inserted when their peer
// and dependencies are held, else parked, then whatever they release.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal::testing {

struct OpLogFixture {
  SharedArena arena;
  ContainerIdx text = arena.register_container(
      common::ContainerID::new_root("text", common::ContainerType::text()));
  ContainerIdx list = arena.register_container(
      common::ContainerID::new_root("list", common::ContainerType::list()));
  Configure configure;
  std::unique_ptr<OpLog> oplog = std::make_unique<OpLog>(arena, configure);
  bytes::BytesSlice buffer =
      bytes::BytesSlice::from_bytes(bytes::view_of(std::string(30'000, 'x')));
  std::int64_t clock = 0;

  // `len` atoms of `peer` from `counter` at `lamport`: a text insert, or a
  // list insert of `len` values on the list.
  Change change(common::PeerID peer, common::Counter counter, common::Lamport lamport,
                std::uint32_t len, Frontiers deps, bool on_list = false) {
    Change c;
    c.id = {peer, counter};
    c.lamport = lamport;
    c.timestamp = ++clock;
    c.deps = std::move(deps);
    if (on_list) {
      const std::vector<common::DorvValue> values(len, common::DorvValue(std::int64_t{1}));
      const auto range = arena.alloc_values(values);
      c.ops.push(Op(counter, list,
                    InnerListOp(list_op::Insert{SliceRange{static_cast<std::uint32_t>(range.start),
                                                           static_cast<std::uint32_t>(range.end)},
                                                0})));
    } else {
      c.ops.push(
          Op(counter, text, InnerListOp(list_op::InsertText{buffer.slice(0, len), 0, len, 0})));
    }
    return c;
  }
};

// The import loop of one decoded batch (changes in the order given); a
// change the history refuses ends the loop with its error.
inline std::expected<AppliedRanges, common::DorvError> import_batch(OpLog& log,
                                                                    std::vector<Change> changes) {
  std::vector<common::ID> stack;
  AppliedRanges applied;
  std::vector<Change> aside;
  for (Change& c : changes) {
    const std::int64_t end = c.end_counter();
    if (log.vv().get(c.id.peer).value_or(0) >= end) {
      continue;
    }
    if (log.dag().import_deps_before_shallow_root(c.deps)) {
      continue;
    }
    stack.push_back(c.id_last());
    if (log.vv().get_clamped(c.id.peer) >= c.id.counter) {
      if (const auto lamport = log.dag().get_change_lamport_from_deps(c.deps)) {
        c.lamport = *lamport;
        if (auto trimmed = log.trim_the_known_part_of_change(std::move(c))) {
          auto [range, fresh] = applied.try_emplace(
              trimmed->id.peer,
              common::CounterSpan{trimmed->id.counter, static_cast<common::Counter>(end)});
          if (!fresh) {
            range->second.end = std::max(range->second.end, static_cast<common::Counter>(end));
          }
          if (auto ok = log.insert_imported_change(std::move(*trimmed)); !ok) {
            return std::unexpected(std::move(ok.error()));
          }
        }
        continue;
      }
    }
    aside.push_back(std::move(c));
  }
  log.try_apply_pending(stack, applied);
  log.import_unknown_lamport_pending_changes(std::move(aside), applied);
  return applied;
}

// The pending changes as (key, ids in order), for comparing two states.
inline std::vector<std::pair<common::ID, std::vector<common::ID>>> pending_of(const OpLog& log) {
  std::vector<std::pair<common::ID, std::vector<common::ID>>> out;
  for (const auto& [peer, by_counter] : log.pending_changes().entries()) {
    for (const auto& [counter, changes] : by_counter) {
      std::vector<common::ID> ids;
      for (const Change& c : changes) {
        ids.push_back(c.id);
      }
      out.emplace_back(common::ID{peer, counter}, std::move(ids));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace dorv::internal::testing
