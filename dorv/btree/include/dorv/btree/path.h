// `Path`: the steps from the root to a node or leaf, root first. Ten steps
// (trees of up to ten levels, root and leaves included) live inside the
// value; a deeper tree's path moves to the heap instead of overflowing or
// stopping, so a sequence may grow to any size.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "dorv/btree/records.h"

namespace dorv::btree {

class Path {
 public:
  static constexpr std::size_t kInlineSteps = 10;

  std::size_t size() const { return spilled() ? heap_.size() : size_; }
  bool empty() const { return size() == 0; }
  bool spilled() const { return !heap_.empty(); }

  Idx& operator[](std::size_t i) { return data()[at(i)]; }
  const Idx& operator[](std::size_t i) const { return data()[at(i)]; }
  Idx& back() { return (*this)[size() - 1]; }
  const Idx& back() const { return (*this)[size() - 1]; }
  Idx* begin() { return data(); }
  Idx* end() { return data() + size(); }
  const Idx* begin() const { return data(); }
  const Idx* end() const { return data() + size(); }

  void push_back(Idx step) {
    if (spilled()) {
      heap_.push_back(step);
      return;
    }
    if (size_ < kInlineSteps) {
      inline_[size_++] = step;
      return;
    }
    heap_.reserve(2 * kInlineSteps);
    heap_.assign(inline_.begin(), inline_.end());
    heap_.push_back(step);
    size_ = 0;
  }

  void pop_back() {
    if (empty())
      base::panic("pop_back on an empty path");
    if (spilled())
      heap_.pop_back();
    else
      --size_;
  }

  void reverse() { std::reverse(begin(), end()); }

  friend bool operator==(const Path& a, const Path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  Idx* data() { return spilled() ? heap_.data() : inline_.data(); }
  const Idx* data() const { return spilled() ? heap_.data() : inline_.data(); }
  std::size_t at(std::size_t i) const {
    if (i >= size())
      outside(i, size());
    return i;
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void outside(std::size_t i, std::size_t size) {
    base::panic("path step " + std::to_string(i) + " outside " + std::to_string(size) + " steps");
  }

  std::array<Idx, kInlineSteps> inline_{};
  std::size_t size_ = 0;  // while not spilled
  std::vector<Idx> heap_;
};

}  // namespace dorv::btree
