// `FixedVec<T, N>`: at most N values held inside the object, never on the
// heap. Room beyond N is the caller's broken invariant: `push_back` and
// `insert` answer false instead of growing. Slots past the end hold default
// values, so a removed value is released at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace dorv::btree::detail {

template <typename T, std::size_t N>
class FixedVec {
  static_assert(N < 256);

 public:
  static constexpr std::size_t capacity() { return N; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == N; }

  T& operator[](std::size_t i) { return slots_[i]; }
  const T& operator[](std::size_t i) const { return slots_[i]; }
  T& front() { return slots_[0]; }
  const T& front() const { return slots_[0]; }
  T& back() { return slots_[size_ - 1]; }
  const T& back() const { return slots_[size_ - 1]; }
  T* begin() { return slots_.data(); }
  T* end() { return slots_.data() + size_; }
  const T* begin() const { return slots_.data(); }
  const T* end() const { return slots_.data() + size_; }
  std::span<T> span() { return {slots_.data(), size_}; }
  std::span<const T> span() const { return {slots_.data(), size_}; }

  bool push_back(T value) {
    if (full())
      return false;
    slots_[size_] = std::move(value);
    ++size_;
    return true;
  }

  // Needs i <= size().
  bool insert(std::size_t i, T value) {
    if (full())
      return false;
    for (std::size_t j = size_; j > i; --j)
      slots_[j] = std::move(slots_[j - 1]);
    slots_[i] = std::move(value);
    ++size_;
    return true;
  }

  // Needs i < size().
  T remove(std::size_t i) {
    T out = std::move(slots_[i]);
    for (std::size_t j = i; j + 1 < size_; ++j)
      slots_[j] = std::move(slots_[j + 1]);
    --size_;
    slots_[size_] = T{};
    return out;
  }

  // Drops [start, end); needs start <= end <= size().
  void erase(std::size_t start, std::size_t end) {
    const std::size_t n = end - start;
    for (std::size_t j = start; j + n < size_; ++j)
      slots_[j] = std::move(slots_[j + n]);
    for (std::size_t j = size_ - n; j < size_; ++j)
      slots_[j] = T{};
    size_ = static_cast<std::uint8_t>(size_ - n);
  }

  void clear() { erase(0, size_); }

  friend bool operator==(const FixedVec& a, const FixedVec& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  // Keeps, in order, the values for which `keep` holds.
  template <typename Pred>
  void retain(Pred&& keep) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      if (!keep(std::as_const(slots_[i])))
        continue;
      if (out != i)
        slots_[out] = std::move(slots_[i]);
      ++out;
    }
    for (std::size_t j = out; j < size_; ++j)
      slots_[j] = T{};
    size_ = static_cast<std::uint8_t>(out);
  }

 private:
  std::array<T, N> slots_{};
  std::uint8_t size_ = 0;
};

}  // namespace dorv::btree::detail
