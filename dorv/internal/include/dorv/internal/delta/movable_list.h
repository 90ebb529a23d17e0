// The difference of a movable list: the slots it inserts, retains and
// deletes (in slot positions, dead slots included), and per element where it
// is to sit and what it holds.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/internal/delta/seq.h"

namespace dorv::internal {

// The slot an element is to sit on, its value and the operation that set the
// value; an absent slot or setter leaves that part as the state has it.
struct ElementDelta {
  std::optional<common::IdLp> pos;
  common::DorvValue value;
  std::optional<common::IdLp> value_id;

  friend bool operator==(const ElementDelta&, const ElementDelta&) = default;
};

struct CompactIdLpHash {
  std::size_t operator()(const common::CompactIdLp& id) const {
    return common::IdHash{}(id.to_idlp());
  }
};

struct MovableListInnerDelta {
  Delta<IdFullVec> list;
  std::unordered_map<common::CompactIdLp, ElementDelta, CompactIdLpHash> elements;

  friend bool operator==(const MovableListInnerDelta&, const MovableListInnerDelta&) = default;
};

}  // namespace dorv::internal
