// The recursive diff: strip what both ranges share at their ends, then either
// the least-cost search (small ranges, when refined) or a split at the middle
// snake and the two halves in turn.
#include "dorv/internal/diff/diff_impl.h"

#include <algorithm>
#include <chrono>

#include "diff/diff_parts.h"
#include "dorv/base/panic.h"

namespace dorv::internal {

namespace {

using diff_detail::Deadline;
using diff_detail::Range;
using diff_detail::SearchOutcome;
using diff_detail::Seq;
using diff_detail::SnakeArrays;

// Below this product of the two lengths the refined search is tried.
constexpr std::size_t refined_product_limit = 16384;

// Wraps a handler's failure so that it leaves by the same error type as a timeout.
std::expected<void, UpdateError> edit_result(std::expected<void, common::DorvError> r) {
  if (!r) {
    return std::unexpected(UpdateError(std::move(r.error())));
  }
  return {};
}

// Reports the edits of one pair of ranges from left to right. Positions are absolute in the two
// whole sequences and are not shifted by edits already reported. The ranges are copies, so
// stripping them leaves the caller's untouched.
std::expected<void, UpdateError> conquer(DiffHandler& handler, bool refined,
                                         const Deadline& deadline, Seq old_seq, Range old_range,
                                         Seq new_seq, Range new_range, SnakeArrays& arrays) {
  diff_detail::strip_common(old_seq, old_range, new_seq, new_range);
  const std::size_t n = old_range.len();
  const std::size_t m = new_range.len();
  if (n == 0 && m == 0) {
    return {};
  }
  // An empty side counts as one, so an insert of 20000 elements gives 20000 and skips the search
  // instead of giving 0. Lengths 100 and 163 give 16300 and are searched; 100 and 164 give 16400
  // and are not.
  if (refined &&
      std::max<std::size_t>(n, 1) * std::max<std::size_t>(m, 1) < refined_product_limit) {
    auto searched = diff_detail::least_cost_search(handler, old_seq, old_range, new_seq, new_range);
    if (!searched) {
      return std::unexpected(UpdateError(std::move(searched.error())));
    }
    // The other outcome, too_large, is returned before the handler has been called, so going on
    // below reports nothing twice.
    if (*searched == SearchOutcome::done) {
      return {};
    }
  }
  if (n == 0) {
    return edit_result(handler.insert(old_range.start, new_range.start, m));
  }
  if (m == 0) {
    return edit_result(handler.delete_(old_range.start, n));
  }
  auto snake =
      diff_detail::find_middle_snake(old_seq, old_range, new_seq, new_range, arrays, deadline);
  // Edits of the halves to the left may already have reached the handler by now; a timeout does
  // not take them back.
  if (!snake) {
    return std::unexpected(UpdateError(UpdateTimeout{}));
  }
  // Without a split point the whole old range is replaced by the whole new one.
  if (!*snake) {
    if (auto r = handler.delete_(old_range.start, n); !r) {
      return std::unexpected(UpdateError(std::move(r.error())));
    }
    return edit_result(handler.insert(old_range.start, new_range.start, m));
  }
  // Both halves share the point: old range 10 to 20 split at x = 14 gives 10 to 14 and 14 to 20.
  // The point is copied out here because the recursion overwrites the work arrays.
  const auto [x, y] = **snake;
  if (auto r = conquer(handler, refined, deadline, old_seq, {old_range.start, x}, new_seq,
                       {new_range.start, y}, arrays);
      !r) {
    return r;
  }
  return conquer(handler, refined, deadline, old_seq, {x, old_range.end}, new_seq,
                 {y, new_range.end}, arrays);
}

}  // namespace

double monotonic_millis() {
  // A steady clock is not moved by changes of the system time. Its origin is arbitrary, so just
  // differences between two readings mean something.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::size_t common_prefix_len(Seq a, Seq b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t i = 0;
  // Four at a time while four remain, then singly. With 10 equal elements and a limit of 11, i
  // goes 4, 8, then 9 and 10.
  while (i + 4 <= limit && a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2] &&
         a[i + 3] == b[i + 3]) {
    i += 4;
  }
  while (i < limit && a[i] == b[i]) {
    ++i;
  }
  return i;
}

std::size_t common_suffix_len(Seq a, Seq b) {
  const std::size_t limit = std::min(a.size(), b.size());
  const std::size_t an = a.size();
  const std::size_t bn = b.size();
  std::size_t i = 0;
  // i stays below both lengths wherever an element is read, so the unsigned indexes cannot drop
  // below zero.
  while (i + 4 <= limit && a[an - i - 1] == b[bn - i - 1] && a[an - i - 2] == b[bn - i - 2] &&
         a[an - i - 3] == b[bn - i - 3] && a[an - i - 4] == b[bn - i - 4]) {
    i += 4;
  }
  while (i < limit && a[an - i - 1] == b[bn - i - 1]) {
    ++i;
  }
  return i;
}

std::expected<void, UpdateError> diff(DiffHandler& handler, const UpdateOptions& options,
                                      Seq old_seq, Seq new_seq, const DiffClock& clock) {
  // Sized for the whole sequences once; the sub-ranges of deeper levels need no more.
  SnakeArrays arrays(old_seq.size(), new_seq.size());
  Deadline deadline{options.timeout_ms, 0, &clock};
  if (options.timeout_ms) {
    deadline.start_ms = clock();
  }
  return conquer(handler, options.use_refined_diff, deadline, old_seq, {0, old_seq.size()}, new_seq,
                 {0, new_seq.size()}, arrays);
}

namespace diff_detail {

// Lengths 5 and 4 give offset 6 and 12 entries, for diagonals -6 to 5. The vectors' sizes read
// offset_, so it must stay declared before them.
SnakeArrays::SnakeArrays(std::size_t n, std::size_t m)
    : offset_(static_cast<std::int64_t>((n + m + 1) / 2 + 1)),
      forward_(2 * static_cast<std::size_t>(offset_), 0),
      backward_(2 * static_cast<std::size_t>(offset_), 0) {}

std::size_t SnakeArrays::index(std::int64_t k) const {
  const std::int64_t i = k + offset_;
  if (i < 0 || static_cast<std::size_t>(i) >= forward_.size()) {
    base::panic("diagonal outside the diff's work arrays");
  }
  return static_cast<std::size_t>(i);
}

// Without a limit the clock is not read at all. Reaching the limit exactly does not yet count as
// passed.
bool Deadline::passed() const {
  return timeout_ms && (*clock)() - start_ms > *timeout_ms;
}

// The suffix is measured on what the prefix left over. For old "aa" and new "a" the prefix takes
// the one shared element; measuring both on the full ranges would count it twice and put the new
// end before its start.
void strip_common(Seq old_seq, Range& old_range, Seq new_seq, Range& new_range) {
  const std::size_t prefix = common_prefix_len(old_seq.subspan(old_range.start, old_range.len()),
                                               new_seq.subspan(new_range.start, new_range.len()));
  old_range.start += prefix;
  new_range.start += prefix;
  const std::size_t suffix = common_suffix_len(old_seq.subspan(old_range.start, old_range.len()),
                                               new_seq.subspan(new_range.start, new_range.len()));
  old_range.end -= suffix;
  new_range.end -= suffix;
}

}  // namespace diff_detail

// False means the search gave up as too large, in which case the handler has received no edits.
std::expected<bool, common::DorvError> dj_diff(DiffHandler& handler, Seq old_seq, Seq new_seq) {
  auto r = diff_detail::least_cost_search(handler, old_seq, {0, old_seq.size()}, new_seq,
                                          {0, new_seq.size()});
  if (!r) {
    return std::unexpected(std::move(r.error()));
  }
  return *r == SearchOutcome::done;
}

}  // namespace dorv::internal
