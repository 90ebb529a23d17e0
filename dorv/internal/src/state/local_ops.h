// Pieces the container states' local operations share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "dorv/base/panic.h"
#include "dorv/common/ids.h"
#include "dorv/internal/op/list_op.h"

namespace dorv::internal::state {

// The id of the i-th atom of an op whose first atom has `id`.
inline common::IdFull advanced(common::IdFull id, std::size_t i) {
  id.counter = static_cast<common::Counter>(static_cast<std::int64_t>(id.counter) +
                                            static_cast<std::int64_t>(i));
  id.lamport = static_cast<common::Lamport>(id.lamport + i);
  return id;
}

// The positions [start, end) a deletion covers: forward from pos, or
// backward ending at pos.
inline std::pair<std::size_t, std::size_t> deleted_range(const DeleteSpan& span) {
  const std::int64_t start = span.signed_len > 0 ? span.pos : span.pos + span.signed_len + 1;
  const std::int64_t end = span.signed_len > 0 ? span.pos + span.signed_len : span.pos + 1;
  if (start < 0 || end < start)
    base::panic("broken invariant: a deletion before the start");
  return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

}  // namespace dorv::internal::state
