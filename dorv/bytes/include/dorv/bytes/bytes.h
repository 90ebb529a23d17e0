// The engine's byte types. Borrowed bytes are a `ByteView`; owned bytes that
// are shared are a `BytesSlice`; every package passes bytes as one of these.
//
// `BytesSlice` is a shared handle on one allocation and two 32-bit offsets
// into it: copying, narrowing and merging slices copy no bytes, and the bytes
// a slice views never change. A slice views at most 4,294,967,295 bytes;
// callers holding outside data refuse longer inputs before making one. Slices
// of one allocation that touch merge into one; slices of different
// allocations never merge.
//
// `AppendOnlyBytes` owns a current allocation and the count of bytes written
// to it. Bytes once written never change or move: when the buffer must grow,
// a new allocation (twice the capacity, at least 32) takes a copy and becomes
// current, while slices made earlier keep the old one alive.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/rle/rle.h"

namespace dorv::bytes {

using ByteView = std::span<const std::uint8_t>;

// The bytes of a text.
inline ByteView view_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Bytewise order of unsigned bytes; a proper prefix orders first.
std::strong_ordering compare(ByteView a, ByteView b);

namespace detail {
// One allocation of bytes; its size is its capacity.
using RawBytes = std::vector<std::uint8_t>;
}  // namespace detail

class BytesSlice {
 public:
  // No bytes and no allocation.
  BytesSlice() = default;
  // A slice over a new allocation holding exactly a copy of `bytes`.
  static BytesSlice from_bytes(ByteView bytes);
  // A slice over all of `bytes`, which it takes over without copying.
  static BytesSlice from_vector(std::vector<std::uint8_t> bytes);

  const std::uint8_t* data() const { return raw_ ? raw_->data() + start_ : nullptr; }
  std::size_t size() const { return end_ - start_; }
  bool empty() const { return start_ == end_; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  std::uint8_t operator[](std::size_t i) const { return data()[i]; }
  ByteView bytes() const { return {data(), size()}; }
  std::string_view as_str() const { return {reinterpret_cast<const char*>(data()), size()}; }
  std::size_t atom_len() const { return size(); }

  // Bytes from..to of this slice, on the same allocation. Stops the program
  // with "assertion failed: start <= end" or "assertion failed: end <= max_len".
  BytesSlice slice(std::size_t from, std::size_t to) const;
  // Same allocation, and this slice ends where `other` starts.
  bool is_mergable(const BytesSlice& other, const rle::NoConfig& = {}) const {
    return raw_ == other.raw_ && end_ == other.start_;
  }
  // Extends this slice to other's end; slices that do not touch stop the
  // program.
  void merge(const BytesSlice& other, const rle::NoConfig& = {});

  friend bool operator==(const BytesSlice& a, const BytesSlice& b) {
    return compare(a.bytes(), b.bytes()) == 0;
  }
  friend std::strong_ordering operator<=>(const BytesSlice& a, const BytesSlice& b) {
    return compare(a.bytes(), b.bytes());
  }
  // BytesSlice { data: [..], start: .., end: .. }
  friend std::string to_debug_string(const BytesSlice& slice);

 private:
  friend class AppendOnlyBytes;
  BytesSlice(std::shared_ptr<const detail::RawBytes> raw, std::uint32_t start, std::uint32_t end)
      : raw_(std::move(raw)), start_(start), end_(end) {}

  std::shared_ptr<const detail::RawBytes> raw_;
  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
};

class AppendOnlyBytes {
 public:
  AppendOnlyBytes();  // capacity 0, no allocation of bytes
  AppendOnlyBytes(const AppendOnlyBytes&) = delete;
  AppendOnlyBytes& operator=(const AppendOnlyBytes&) = delete;
  AppendOnlyBytes(AppendOnlyBytes&&) noexcept = default;
  AppendOnlyBytes& operator=(AppendOnlyBytes&&) noexcept = default;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return raw_->size(); }
  ByteView bytes() const { return {raw_->data(), size_}; }
  // Ensures room for size() + additional bytes.
  void reserve(std::size_t additional);
  void push_slice(ByteView bytes);
  // The written bytes start..end on the current allocation; stops the
  // program unless start <= end <= size().
  BytesSlice slice(std::size_t start, std::size_t end) const;

 private:
  std::shared_ptr<detail::RawBytes> raw_;
  std::size_t size_ = 0;
};

}  // namespace dorv::bytes
