// Append-only byte buffers and shared slices of them.
//
// `AppendOnlyBytes` owns a current `RawBytes` allocation and the count of
// bytes written to it. Bytes once written never change or move: when the
// buffer must grow, a new allocation (twice the capacity, at least 32) takes
// a copy and becomes current, while slices made earlier keep the old one
// alive. `BytesSlice` is a shared handle on an allocation and two 32-bit
// offsets; taking, narrowing and merging slices copy no bytes. Slices of one
// allocation that touch merge into one; slices of different allocations
// never merge.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "dorv/rle/rle.h"

namespace dorv {

class RawBytes {
 public:
  explicit RawBytes(std::size_t capacity);
  std::size_t capacity() const { return capacity_; }
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_;
};

class BytesSlice;

class AppendOnlyBytes {
 public:
  AppendOnlyBytes();  // capacity 0, no allocation of bytes
  AppendOnlyBytes(const AppendOnlyBytes&) = delete;
  AppendOnlyBytes& operator=(const AppendOnlyBytes&) = delete;
  AppendOnlyBytes(AppendOnlyBytes&&) noexcept = default;
  AppendOnlyBytes& operator=(AppendOnlyBytes&&) noexcept = default;

  std::size_t len() const { return len_; }
  std::size_t capacity() const { return raw_->capacity(); }
  std::span<const std::uint8_t> bytes() const { return {raw_->data(), len_}; }
  // Ensures room for len() + additional bytes.
  void reserve(std::size_t additional);
  void push_slice(std::span<const std::uint8_t> bytes);
  void push_str(std::string_view text);
  // The written bytes start..end on the current allocation; stops the
  // program unless start <= end <= len().
  BytesSlice slice(std::size_t start, std::size_t end) const;

 private:
  std::shared_ptr<RawBytes> raw_;
  std::size_t len_ = 0;
};

class BytesSlice {
 public:
  // A slice over a new allocation that holds exactly a copy of `bytes`.
  static BytesSlice from_bytes(std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> bytes() const { return {raw_->data() + start_, end_ - start_}; }
  std::string_view as_str() const {
    return {reinterpret_cast<const char*>(raw_->data()) + start_, end_ - start_};
  }
  std::size_t len() const { return end_ - start_; }
  bool empty() const { return start_ == end_; }
  std::uint32_t start() const { return start_; }
  std::uint32_t end() const { return end_; }
  std::size_t atom_len() const { return len(); }

  // Bytes from..to of this slice, on the same allocation. Stops the program
  // with "assertion failed: start <= end" or "assertion failed: end <= max_len".
  BytesSlice slice(std::size_t from, std::size_t to) const;
  // Same allocation and this slice's end is other's start.
  bool can_merge(const BytesSlice& other) const;
  bool is_mergable(const BytesSlice& other, const rle::NoConfig& = {}) const {
    return can_merge(other);
  }
  // Extends this slice to other's end; slices that do not touch stop the
  // program (MergeFailed).
  void merge(const BytesSlice& other, const rle::NoConfig& = {});
  bool same_allocation(const BytesSlice& other) const { return raw_ == other.raw_; }

  friend bool operator==(const BytesSlice& a, const BytesSlice& b) {
    return std::ranges::equal(a.bytes(), b.bytes());
  }

 private:
  friend class AppendOnlyBytes;
  BytesSlice(std::shared_ptr<RawBytes> raw, std::uint32_t start, std::uint32_t end)
      : raw_(std::move(raw)), start_(start), end_(end) {}
  std::shared_ptr<RawBytes> raw_;
  std::uint32_t start_;
  std::uint32_t end_;
};

// BytesSlice { data: [..], start: .., end: .. }
std::string to_debug_string(const BytesSlice& slice);

}  // namespace dorv
