// Append-only byte buffers and their shared slices.
#include "dorv/bytes/bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dorv {
namespace {

[[noreturn]] void bytes_panic(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

RawBytes::RawBytes(std::size_t capacity)
    : data_(capacity ? std::make_unique_for_overwrite<std::uint8_t[]>(capacity) : nullptr),
      capacity_(capacity) {}

AppendOnlyBytes::AppendOnlyBytes() : raw_(std::make_shared<RawBytes>(0)) {}

void AppendOnlyBytes::reserve(std::size_t additional) {
  if (additional > SIZE_MAX - len_)
    bytes_panic("AppendOnlyBytes capacity overflow");
  const std::size_t needed = len_ + additional;
  if (raw_->capacity() >= needed)
    return;
  std::size_t capacity = std::max<std::size_t>(raw_->capacity() * 2, 32);
  while (capacity < needed) {
    if (capacity > SIZE_MAX / 2)
      bytes_panic("AppendOnlyBytes capacity overflow");
    capacity *= 2;
  }
  auto grown = std::make_shared<RawBytes>(capacity);
  if (len_)
    std::memcpy(grown->data(), raw_->data(), len_);
  raw_ = std::move(grown);
}

void AppendOnlyBytes::push_slice(std::span<const std::uint8_t> bytes) {
  if (bytes.empty())
    return;
  reserve(bytes.size());
  std::memcpy(raw_->data() + len_, bytes.data(), bytes.size());
  len_ += bytes.size();
}

void AppendOnlyBytes::push_str(std::string_view text) {
  push_slice({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

BytesSlice AppendOnlyBytes::slice(std::size_t start, std::size_t end) const {
  if (start > end)
    bytes_panic("assertion failed: start <= end");
  if (end > len_)
    bytes_panic("assertion failed: end <= max_len");
  if (end > UINT32_MAX)
    bytes_panic("BytesSlice offsets must fit 32 bits");
  return BytesSlice(raw_, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
}

BytesSlice BytesSlice::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > UINT32_MAX)
    bytes_panic("BytesSlice offsets must fit 32 bits");
  auto raw = std::make_shared<RawBytes>(bytes.size());
  if (!bytes.empty())
    std::memcpy(raw->data(), bytes.data(), bytes.size());
  return BytesSlice(std::move(raw), 0, static_cast<std::uint32_t>(bytes.size()));
}

BytesSlice BytesSlice::slice(std::size_t from, std::size_t to) const {
  if (from > to)
    bytes_panic("assertion failed: start <= end");
  if (to > len())
    bytes_panic("assertion failed: end <= max_len");
  return BytesSlice(raw_, start_ + static_cast<std::uint32_t>(from),
                    start_ + static_cast<std::uint32_t>(to));
}

bool BytesSlice::can_merge(const BytesSlice& other) const {
  return raw_ == other.raw_ && end_ == other.start_;
}

void BytesSlice::merge(const BytesSlice& other, const rle::NoConfig&) {
  if (!can_merge(other)) {
    bytes_panic("called `Result::unwrap()` on an `Err` value: MergeFailed");
  }
  end_ = other.end_;
}

std::string to_debug_string(const BytesSlice& slice) {
  std::string out = "BytesSlice { data: [";
  const auto bytes = slice.bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i)
      out += ", ";
    out += std::to_string(bytes[i]);
  }
  out +=
      "], start: " + std::to_string(slice.start()) + ", end: " + std::to_string(slice.end()) + " }";
  return out;
}

}  // namespace dorv
