// A stack whose first N elements live inside it; deeper ones spill to the
// heap. For walks that are usually shallow but must not recurse.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace dorv::internal {

template <class T, std::size_t N>
class InlineStack {
 public:
  bool empty() const { return inline_size_ == 0 && spill_.empty(); }
  void push(T value) {
    if (spill_.empty() && inline_size_ < N) {
      inline_[inline_size_++] = std::move(value);
    } else {
      spill_.push_back(std::move(value));
    }
  }
  // Requires !empty().
  T pop() {
    if (!spill_.empty()) {
      T value = std::move(spill_.back());
      spill_.pop_back();
      return value;
    }
    return std::exchange(inline_[--inline_size_], T{});
  }

 private:
  std::array<T, N> inline_{};
  std::size_t inline_size_ = 0;
  std::vector<T> spill_;
};

}  // namespace dorv::internal
