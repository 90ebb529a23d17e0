// `SliceWithId`: a run of list elements with identity, the element of the
// sequence deltas: its values (an index range into the arena's value list, or
// a single value), the full id of its first element and, for movable lists,
// the element id.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/internal/op/list_op.h"

namespace dorv::internal {

struct SliceWithId {
  std::variant<SliceRange, common::DorvValue> values;
  common::IdFull id;
  std::optional<common::CompactIdLp> elem_id;

  // A range's length (0 when reversed), 1 for a single value.
  std::size_t length() const;
  // Cuts off the first n elements and answers them: their values, the id as
  // it was, no element id. This one keeps its element id and moves on by n
  // (a placeholder keeps its start and its end moves down). Only for the
  // range form; a single value stops the program with "not implemented".
  SliceWithId take(std::size_t n);

  friend bool operator==(const SliceWithId&, const SliceWithId&) = default;
};

// "SliceWithId { values: ..., id: ..., elem_id: ... }"
std::string to_debug_string(const SliceWithId& slice);

}  // namespace dorv::internal
