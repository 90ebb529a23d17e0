/*
 * Measures, splits and prints a slice that holds either a range of atoms or one plain value, where
 * a split returns the front part and leaves the rest in place with its id moved forward.
 */
#include "dorv/internal/op/slice_with_id.h"

#include "dorv/base/panic.h"

namespace dorv::internal {

std::size_t SliceWithId::length() const {
  if (const auto* range = std::get_if<SliceRange>(&values)) {
    return range->atom_len();
  }
  return 1;
}

SliceWithId SliceWithId::take(std::size_t n) {
  auto* range = std::get_if<SliceRange>(&values);
  // A single value has length 1 and cannot be divided, so only ranges get past this point.
  if (!range) {
    base::panic("not implemented");
  }
  const auto count = static_cast<std::uint32_t>(n);
  SliceWithId piece{SliceRange{range->start, range->start + count}, id, std::nullopt};
  // Taking 2 atoms from a real range 5..9 leaves 7..9, while a placeholder drops them from its end
  // so that its start stays as it was.
  if (range->is_placeholder()) {
    range->end -= count;
  } else {
    range->start += count;
  }
  id.counter += static_cast<common::Counter>(count);
  id.lamport += count;
  return piece;
}

std::string to_debug_string(const SliceWithId& slice) {
  std::string values;
  if (const auto* range = std::get_if<SliceRange>(&slice.values)) {
    values = "Range(" + to_debug_string(*range) + ")";
  } else {
    values = "Value(" + common::to_debug_string(std::get<common::DorvValue>(slice.values)) + ")";
  }
  return "SliceWithId { values: " + values + ", id: " + common::to_debug_string(slice.id) +
         ", elem_id: " +
         (slice.elem_id ? "Some(" + common::to_debug_string(*slice.elem_id) + ")" : "None") + " }";
}

}  // namespace dorv::internal
