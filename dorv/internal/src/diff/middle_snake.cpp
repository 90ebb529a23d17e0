// The middle snake of the bidirectional search for the shortest edit script
// between two ranges, in linear space: a forward and a backward search grow
// one edit at a time until their furthest-reaching paths overlap; the snake
// where they meet splits the ranges into two smaller problems.
#include <cstdlib>

#include "diff/diff_parts.h"
#include "dorv/base/panic.h"

namespace dorv::internal::diff_detail {

// Both searches return the start of the snake, where its run of matches begins, shifted from
// range-relative to absolute positions.
std::expected<std::optional<std::pair<std::size_t, std::size_t>>, Timeout> find_middle_snake(
    Seq old_seq, Range old_range, Seq new_seq, Range new_range, SnakeArrays& arrays,
    const Deadline& deadline) {
  const auto n = static_cast<std::int64_t>(old_range.len());
  const auto m = static_cast<std::int64_t>(new_range.len());
  // Each search needs at most half of all n + m edits, rounded up: lengths 3 and 4 give 4.
  const std::int64_t d_max = (n + m + 1) / 2;
  if (static_cast<std::int64_t>(arrays.size()) <= d_max) {
    base::panic("assertion failed: vf.len() >= d_max");
  }
  const Seq old_part = old_seq.subspan(old_range.start, old_range.len());
  const Seq new_part = new_seq.subspan(new_range.start, new_range.len());
  const auto at = [](std::int64_t v) { return static_cast<std::size_t>(v); };
  // Round 0 reads diagonal 1 and so starts at x = 0. Other entries left by earlier ranges do no
  // harm, because each is written before it is read.
  arrays.forward(1) = 0;
  arrays.backward(1) = 0;
  const std::int64_t delta = n - m;
  const bool odd = (delta & 1) != 0;
  for (std::int64_t d = 0; d <= d_max; ++d) {
    for (std::int64_t k = d; k >= -d; k -= 2) {
      // Takes the neighbour that reaches further: from k + 1 x stays (an insert), from k - 1 it
      // grows by one (a delete). Neighbours 3 and 5 give 5; 5 and 5 give 6.
      std::int64_t x = (k == -d || (k != d && arrays.forward(k - 1) < arrays.forward(k + 1)))
                           ? arrays.forward(k + 1)
                           : arrays.forward(k - 1) + 1;
      std::int64_t y = x - k;
      const std::int64_t x0 = x;
      const std::int64_t y0 = y;
      if (x < n && y < m && y >= 0) {
        const std::size_t run = common_prefix_len(old_part.subspan(at(x)), new_part.subspan(at(y)));
        x += static_cast<std::int64_t>(run);
      }
      arrays.forward(k) = x;
      // With an odd delta the searches meet on a forward step, when the backward one has finished
      // just d - 1 rounds; the bound keeps out diagonals it has not written. Forward diagonal k is
      // backward diagonal delta - k.
      if (odd && std::abs(k - delta) <= d - 1 &&
          arrays.forward(k) + arrays.backward(delta - k) >= n) {
        return std::pair{at(x0) + old_range.start, at(y0) + new_range.start};
      }
      if (deadline.passed()) {
        return std::unexpected(Timeout{});
      }
    }
    for (std::int64_t k = d; k >= -d; k -= 2) {
      std::int64_t x = (k == -d || (k != d && arrays.backward(k - 1) < arrays.backward(k + 1)))
                           ? arrays.backward(k + 1)
                           : arrays.backward(k - 1) + 1;
      std::int64_t y = x - k;
      if (x < n && y < m && y >= 0) {
        const std::size_t run =
            common_suffix_len(old_part.first(at(n - x)), new_part.first(at(m - y)));
        x += static_cast<std::int64_t>(run);
        y += static_cast<std::int64_t>(run);
      }
      arrays.backward(k) = x;
      // The backward search has finished round d - 1 and the forward one round d, so here the
      // bound is d.
      if (!odd && std::abs(k - delta) <= d && arrays.backward(k) + arrays.forward(delta - k) >= n) {
        // Backward x counts from the end: x = 2 with n = 5 is position 3.
        return std::pair{at(n - x) + old_range.start, at(m - y) + new_range.start};
      }
      if (deadline.passed()) {
        return std::unexpected(Timeout{});
      }
    }
  }
  return std::nullopt;
}

}  // namespace dorv::internal::diff_detail
