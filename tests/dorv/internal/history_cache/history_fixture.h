// A history of map, movable-list and tree operations for the history
// caches: one operation per change, each change depending on what its peer
// has seen, its Lamport time one past the latest of those.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal::testing {

struct HistoryFixture {
  SharedArena arena;
  ContainerIdx map =
      arena.register_container(common::ContainerID::new_root("m", common::ContainerType::map()));
  ContainerIdx map2 =
      arena.register_container(common::ContainerID::new_root("n", common::ContainerType::map()));
  ContainerIdx list = arena.register_container(
      common::ContainerID::new_root("l", common::ContainerType::movable_list()));
  ContainerIdx tree =
      arena.register_container(common::ContainerID::new_root("t", common::ContainerType::tree()));
  Configure configure;
  std::unique_ptr<OpLog> oplog = std::make_unique<OpLog>(arena, configure);
  std::int64_t clock = 0;

  // What each peer has seen: the last id of every peer it knows.
  std::map<common::PeerID, std::map<common::PeerID, common::ID>> seen;

  // `peer` learns everything `from` has seen.
  void sync(common::PeerID peer, common::PeerID from) {
    for (const auto& [p, id] : seen[from]) {
      auto [it, fresh] = seen[peer].try_emplace(p, id);
      if (!fresh && it->second.counter < id.counter)
        it->second = id;
    }
  }

  // Commits one operation of `peer` on `container`; answers its id and
  // Lamport time.
  common::IdFull commit(common::PeerID peer, ContainerIdx container, InnerContent content) {
    std::vector<common::ID> deps;
    common::Lamport lamport = 0;
    for (const auto& [p, id] : seen[peer]) {
      deps.push_back(id);
      lamport = std::max(lamport, *oplog->get_lamport_at(id) + 1);
    }
    const common::ID id = oplog->next_id(peer);
    Change c;
    c.id = id;
    c.lamport = lamport;
    c.timestamp = clock += 1000;
    c.deps = Frontiers::from_ids(deps);
    Op op(id.counter, container, std::move(content));
    const auto atoms = static_cast<common::Counter>(op.atom_len());
    c.ops.push(std::move(op));
    oplog->insert_new_change(std::move(c), false);
    seen[peer][peer] = {peer, id.counter + atoms - 1};
    return {peer, lamport, id.counter};
  }

  common::IdFull set(common::PeerID peer, const char* key, std::optional<common::DorvValue> value) {
    return set_in(map, peer, key, std::move(value));
  }
  common::IdFull set_in(ContainerIdx on, common::PeerID peer, const char* key,
                        std::optional<common::DorvValue> value) {
    return commit(peer, on, MapSet{common::InternalString(key), std::move(value)});
  }
  // One element of the movable list holding `value`.
  common::IdFull insert(common::PeerID peer, common::DorvValue value) {
    const common::DorvValue values[] = {std::move(value)};
    const auto range = arena.alloc_values(values);
    return commit(peer, list,
                  InnerListOp(list_op::Insert{SliceRange{static_cast<std::uint32_t>(range.start),
                                                         static_cast<std::uint32_t>(range.end)},
                                              0}));
  }
  common::IdFull move(common::PeerID peer, common::IdLp element) {
    return commit(peer, list, InnerListOp(list_op::Move{0, element, 0}));
  }
  common::IdFull set_element(common::PeerID peer, common::IdLp element, common::DorvValue value) {
    return commit(peer, list, InnerListOp(list_op::Set{element, std::move(value)}));
  }
  common::IdFull tree_op(common::PeerID peer, TreeOp op) {
    return commit(peer, tree, std::make_shared<const TreeOp>(std::move(op)));
  }
};

inline common::IdLp idlp(const common::IdFull& id) {
  return {id.peer, id.lamport};
}

}  // namespace dorv::internal::testing
