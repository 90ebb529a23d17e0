// Choosing the start of a trimmed export and the keys of the states kept at
// it.
#include "dorv/internal/encoding/shallow_start.h"

#include <algorithm>
#include <compare>
#include <limits>
#include <vector>

#include "dorv/base/panic.h"
#include "dorv/internal/dag/common_ancestor.h"

namespace dorv::internal::shallow_snapshot {
namespace {

using common::ID;

// One round of pairing: the common ancestor of the first and second id, of
// the third and fourth, and so on; an odd last id as it is.
Frontiers reduce_pairwise(const AppDag& dag, const std::vector<ID>& ids) {
  Frontiers out;
  std::size_t i = 0;
  for (; i + 1 < ids.size(); i += 2) {
    const auto ancestor = find_common_ancestor(dag, Frontiers(ids[i]), Frontiers(ids[i + 1])).first;
    ancestor.for_each([&](ID id) { out.push(id); });
  }
  if (i < ids.size())
    out.push(ids[i]);
  return out;
}

// Two frontiers of the same identifiers, whatever order they are kept in.
bool same_ids(const Frontiers& a, const Frontiers& b) {
  if (a.size() != b.size())
    return false;
  auto x = a.ids();
  auto y = b.ids();
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

// The frontiers reduced to at most one identifier; the empty frontiers when
// a round no longer changes them.
Frontiers reduce_to_one(const AppDag& dag, Frontiers frontiers) {
  while (frontiers.size() >= 2) {
    Frontiers next = reduce_pairwise(dag, frontiers.ids());
    if (same_ids(next, frontiers))
      return Frontiers();
    frontiers = std::move(next);
  }
  return frontiers;
}

bool is_style_start(const AppDag& dag, ID id) {
  const auto change = dag.change_store().get_change(id);
  if (!change)
    return false;
  const auto op = change->get_op_with_counter(id.counter);
  if (!op)
    return false;
  const InnerListOp* list = op->op().content.as_list();
  return list != nullptr && list->get<list_op::StyleStart>() != nullptr;
}

}  // namespace

Frontiers clamp_to_shallow_root(const AppDag& dag, const Frontiers& frontiers) {
  if (dag.shallow_root_vv().empty())
    return frontiers;
  const auto vv = dag.frontiers_to_vv(frontiers);
  if (!vv)
    return dag.shallow_root_frontiers();
  const auto order = vv->partial_cmp(VersionVector::from_im_vv(dag.shallow_root_vv()));
  if (order == std::partial_ordering::less || order == std::partial_ordering::unordered)
    return dag.shallow_root_frontiers();
  return frontiers;
}

Frontiers calc_shallow_doc_start(const AppDag& dag, const Frontiers& target) {
  if (target.empty())
    return clamp_to_shallow_root(dag, target);
  Frontiers start = reduce_to_one(dag, target);
  if (const auto one = start.as_single(); one && is_style_start(dag, *one)) {
    const common::Counter last = std::numeric_limits<common::Counter>::max();
    start = Frontiers(ID{one->peer, one->counter == last ? last : one->counter + 1});
  }
  return clamp_to_shallow_root(dag, start);
}

KeySet alive_indices_to_bytes(const SharedArena& arena, const state::ContainerIdxSet& containers) {
  std::vector<std::vector<std::uint8_t>> keys;
  keys.reserve(containers.size());
  for (const ContainerIdx idx : containers) {
    auto id = arena.get_container_id(idx);
    if (!id)
      base::panic("a live container without an id: " + to_debug_string(idx));
    keys.push_back(id->to_bytes());
  }
  std::sort(keys.begin(), keys.end());
  return KeySet(keys.begin(), keys.end());
}

}  // namespace dorv::internal::shallow_snapshot
