// Helpers of the common-ancestor search: the span of one identifier (its
// node from the first operation up to it) and the shortening of a run.
#pragma once

#include <optional>

#include "dorv/internal/dag/common_ancestor.h"

namespace dorv::internal {

std::optional<OrdIdSpan> span_of(const NodeLookup& get, common::ID id);

// The length that brings a run of two or more operations down to the level
// of the next span in the heap, keeping its start.
std::size_t shortened_span_len(const OrdIdSpan& cur, const OrdIdSpan& next);

}  // namespace dorv::internal
