// The edit script between two sequences of 32-bit values (a text's Unicode
// scalars, or the ids of its lines), handed to a `DiffHandler` as deletes and
// inserts in increasing old position. Common prefix and suffix are stripped;
// small ranges get a least-cost search that prefers few long runs of inserts,
// deletes and matches (`use_refined_diff`); larger ranges are split by the
// middle snake of the bidirectional search, under an optional time limit.
//
// Equal inputs give equal scripts on every machine: the search's queue is a
// binary heap with a fixed rule for equal costs, nothing depends on the order
// of a hash table, and only the time limit (measured on a monotonic clock)
// can end a script early. Two devices that diff the same texts therefore
// record the same edits, which is what lets their merges agree.
//
// This header is not a place for text: positions here are sequence indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <variant>

#include "dorv/common/error.h"

namespace dorv::internal {

struct UpdateOptions {
  // The time limit in milliseconds; none means no limit.
  std::optional<double> timeout_ms;
  // Small ranges use the least-cost search instead of the middle snake.
  bool use_refined_diff = true;
};

// The time limit passed before the script was complete; the edits handed to
// the handler so far stay made.
struct UpdateTimeout {};

// What ends an update early: the time limit, or an edit the handler refused
// (which the positions of a diff cannot cause unless someone else edited the
// text in between).
using UpdateError = std::variant<UpdateTimeout, common::DorvError>;

// Receives the script. `old_index` is a position of the old sequence;
// `new_index` and `count` name the new elements to insert there.
class DiffHandler {
 public:
  virtual ~DiffHandler() = default;
  virtual std::expected<void, common::DorvError> delete_(std::size_t old_index,
                                                         std::size_t count) = 0;
  virtual std::expected<void, common::DorvError> insert(std::size_t old_index,
                                                        std::size_t new_index,
                                                        std::size_t count) = 0;
};

// Milliseconds on some monotonic scale, whole ones as a floating-point number.
using DiffClock = std::function<double()>;
double monotonic_millis();

// The script from `old_seq` to `new_seq`. Fails only when `options` sets a
// time limit that passes, or when the handler refuses an edit.
std::expected<void, UpdateError> diff(DiffHandler& handler, const UpdateOptions& options,
                                      std::span<const std::uint32_t> old_seq,
                                      std::span<const std::uint32_t> new_seq,
                                      const DiffClock& clock = monotonic_millis);

// The number of equal elements at the fronts, and at the ends, of `a` and `b`.
std::size_t common_prefix_len(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);
std::size_t common_suffix_len(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);

// The least-cost search alone, over a whole pair of sequences: false when the
// pair is beyond its limits (either side longer than 65534 elements after
// stripping, or more than 10000 points visited and queued), and nothing was
// handed to the handler.
std::expected<bool, common::DorvError> dj_diff(DiffHandler& handler,
                                               std::span<const std::uint32_t> old_seq,
                                               std::span<const std::uint32_t> new_seq);

}  // namespace dorv::internal
