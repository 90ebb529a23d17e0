// An inline-first vector: the first N elements live inside the object; the
// (N+1)-th push moves them all to the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace dorv::rle::detail {

// Stores elements in a buffer inside the object until one more than N is pushed, then keeps them
// all in a std::vector. on_heap_ says which store is live, and the accessors go through it. While
// it is set inline_size_ is 0, and while it is clear heap_ is empty. A push that spills may move
// every element, so earlier pointers and references do not survive it.
template <typename T, std::size_t N>
class SmallVec {
  static_assert(N > 0);

 public:
  SmallVec() = default;
  SmallVec(const SmallVec& other) {
    for (const auto& v : other)
      push_back(v);
  }
  SmallVec(SmallVec&& other) noexcept { take(std::move(other)); }
  SmallVec& operator=(const SmallVec& other) {
    if (this != &other) {
      clear();
      for (const auto& v : other)
        push_back(v);
    }
    return *this;
  }
  SmallVec& operator=(SmallVec&& other) noexcept {
    // clear would destroy the source of a self-move before take could read it.
    if (this != &other) {
      clear();
      take(std::move(other));
    }
    return *this;
  }
  ~SmallVec() { clear(); }

  std::size_t size() const { return on_heap_ ? heap_.size() : inline_size_; }
  bool empty() const { return size() == 0; }
  bool on_heap() const { return on_heap_; }
  T* data() { return on_heap_ ? heap_.data() : inline_data(); }
  const T* data() const { return on_heap_ ? heap_.data() : inline_data(); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }
  const T& front() const { return data()[0]; }

  void push_back(T value) {
    if (on_heap_) {
      heap_.push_back(std::move(value));
      return;
    }
    if (inline_size_ < N) {
      ::new (inline_data() + inline_size_) T(std::move(value));
      ++inline_size_;
      return;
    }
    // With N = 2 the third push reserves 3 places, moves both inline elements over, destroys their
    // old objects and appends the new one.
    std::vector<T> moved;
    moved.reserve(N + 1);
    for (std::size_t i = 0; i < inline_size_; ++i)
      moved.push_back(std::move(inline_data()[i]));
    destroy_inline();
    moved.push_back(std::move(value));
    heap_ = std::move(moved);
    on_heap_ = true;
  }

  void clear() {
    // This is harmless for a heap vector, whose inline_size_ is 0; afterwards pushes go inline
    // again.
    destroy_inline();
    heap_.clear();
    on_heap_ = false;
  }

 private:
  T* inline_data() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* inline_data() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
  void destroy_inline() {
    std::destroy_n(inline_data(), inline_size_);
    inline_size_ = 0;
  }
  // Expects this vector to be empty, as the callers ensure, and leaves other empty and reusable.
  void take(SmallVec&& other) {
    if (other.on_heap_) {
      heap_ = std::move(other.heap_);
      on_heap_ = true;
    } else {
      for (std::size_t i = 0; i < other.inline_size_; ++i) {
        ::new (inline_data() + i) T(std::move(other.inline_data()[i]));
      }
      inline_size_ = other.inline_size_;
    }
    other.clear();
  }

  // Raw bytes, so T needs no default constructor; only the first inline_size_ places hold live
  // objects.
  alignas(T) std::byte storage_[N * sizeof(T)];
  std::size_t inline_size_ = 0;
  std::vector<T> heap_;
  bool on_heap_ = false;
};

}  // namespace dorv::rle::detail
