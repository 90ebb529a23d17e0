// `RleVec`: a vector of run-length elements in ascending order of their start
// atom index. `push` merges an element into the last one when they form one
// run; `search_atom_index` finds, by binary search, the last element whose
// start is at most a given atom index. The first N elements are held inline
// (one for the operations of a change), so the common one-element vector
// needs no heap allocation.
#pragma once

#include <cstdint>

#include "dorv/base/panic.h"
#include "dorv/rle/detail/small_vec.h"
#include "dorv/rle/rle.h"

namespace dorv::rle {

// An element with a start atom index and an atom length.
template <typename T>
concept HasIndexAndLength = requires(const T& a) {
  { a.start_index() } -> std::convertible_to<std::int64_t>;
  { a.atom_len() } -> std::convertible_to<std::size_t>;
};

template <typename T, std::size_t N = 1, typename Conf = NoConfig>
requires Mergable<T, Conf> && HasIndexAndLength<T>
class RleVec {
 public:
  // Merges `value` into the last element when they form one run (true), or
  // appends it (false).
  bool push(T value, const Conf& conf = {}) {
    if (!items_.empty() && items_.back().is_mergable(value, conf)) {
      items_.back().merge(value, conf);
      return true;
    }
    items_.push_back(std::move(value));
    return false;
  }

  // Appends `value` as an element of its own, without trying to merge it.
  void push_unmerged(T value) { items_.push_back(std::move(value)); }

  // The position of the last element whose start is at most `index`; an
  // index beyond the last element's end gives the last element. The vector
  // must not be empty and `index` must not lie before the first element.
  std::size_t search_atom_index(std::int64_t index) const {
    if (items_.empty())
      base::panic("RleVec::search_atom_index on an empty vector");
    if (index < start_of(0))
      base::panic("RleVec::search_atom_index below the first element");
    std::size_t lo = 0, hi = items_.size() - 1;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const std::int64_t s = start_of(mid);
      if (s == index)
        return mid;
      if (s < index) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return index < start_of(lo) ? lo - 1 : lo;
  }

  // Atoms from the first element's start to the last element's end.
  std::int32_t span() const {
    if (items_.empty())
      return 0;
    const std::int64_t len = static_cast<std::int64_t>(items_.back().atom_len());
    const std::int64_t span = start_of(items_.size() - 1) + len - start_of(0);
    if (len > INT32_MAX || span > INT32_MAX || span < INT32_MIN) {
      base::panic("RleVec::span does not fit a 32-bit signed value");
    }
    return static_cast<std::int32_t>(span);
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool on_heap() const { return items_.on_heap(); }
  const T& operator[](std::size_t i) const { return items_[i]; }
  const T& front() const { return items_.front(); }
  const T& back() const { return items_.back(); }
  const T* begin() const { return items_.begin(); }
  const T* end() const { return items_.end(); }

 private:
  std::int64_t start_of(std::size_t i) const {
    return static_cast<std::int64_t>(items_[i].start_index());
  }
  detail::SmallVec<T, N> items_;
};

}  // namespace dorv::rle
