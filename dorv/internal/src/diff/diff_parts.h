// The pieces of the recursive diff that its files share: the ranges it works
// on, the work arrays of the middle-snake search and the time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dorv/internal/diff/diff_impl.h"

namespace dorv::internal::diff_detail {

using Seq = std::span<const std::uint32_t>;

// [start, end) of the old or the new sequence.
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t len() const { return end - start; }
};

// The forward and backward furthest-reaching x per diagonal, shared by every
// level of one diff. Diagonal k lives at k + offset.
class SnakeArrays {
 public:
  // For whole sequences of n and m elements: 2·(⌈(n+m)/2⌉+1) entries each.
  SnakeArrays(std::size_t n, std::size_t m);
  std::int64_t& forward(std::int64_t k) { return forward_[index(k)]; }
  std::int64_t& backward(std::int64_t k) { return backward_[index(k)]; }
  std::size_t size() const { return forward_.size(); }

 private:
  std::size_t index(std::int64_t k) const;
  std::int64_t offset_;
  std::vector<std::int64_t> forward_;
  std::vector<std::int64_t> backward_;
};

// The optional limit and the moment the diff started.
struct Deadline {
  std::optional<double> timeout_ms;
  double start_ms = 0;
  const DiffClock* clock = nullptr;
  bool passed() const;
};

struct Timeout {};

// The split point of the middle snake (absolute positions), none when the
// search ends without one, or the time limit.
std::expected<std::optional<std::pair<std::size_t, std::size_t>>, Timeout> find_middle_snake(
    Seq old_seq, Range old_range, Seq new_seq, Range new_range, SnakeArrays& arrays,
    const Deadline& deadline);

enum class SearchOutcome : std::uint8_t { done, too_large };

// The least-cost search on the ranges (already stripped by the caller; it
// strips again, which then takes nothing).
std::expected<SearchOutcome, common::DorvError> least_cost_search(DiffHandler& handler, Seq old_seq,
                                                                  Range old_range, Seq new_seq,
                                                                  Range new_range);

// The ranges with their common prefix and suffix taken off.
void strip_common(Seq old_seq, Range& old_range, Seq new_seq, Range& new_range);

}  // namespace dorv::internal::diff_detail
