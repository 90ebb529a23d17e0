// Byte order, shared slices and the append-only buffer.
#include "dorv/bytes/bytes.h"

#include <algorithm>
#include <cstring>

#include "dorv/base/panic.h"

namespace dorv::bytes {
namespace {

// The longest run of bytes a slice can view: its offsets are 32-bit.
constexpr std::size_t kMaxSliceSize = UINT32_MAX;

void check_slice_size(std::size_t size) {
  if (size > kMaxSliceSize)
    base::panic("a byte slice cannot view more than 4,294,967,295 bytes");
}

}  // namespace

std::strong_ordering compare(ByteView a, ByteView b) {
  const std::size_t common = std::min(a.size(), b.size());
  // An empty view may carry a null pointer, which memcmp must not be given even for zero bytes.
  if (common != 0) {
    const int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0)
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.size() <=> b.size();
}

BytesSlice BytesSlice::from_bytes(ByteView bytes) {
  return from_vector(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

BytesSlice BytesSlice::from_vector(std::vector<std::uint8_t> bytes) {
  // Must come before the narrowing below: a size of 4,294,967,296 would otherwise become 0 and
  // give an empty slice.
  check_slice_size(bytes.size());
  const auto size = static_cast<std::uint32_t>(bytes.size());
  return BytesSlice(std::make_shared<const detail::RawBytes>(std::move(bytes)), 0, size);
}

BytesSlice BytesSlice::slice(std::size_t from, std::size_t to) const {
  if (from > to)
    base::panic("assertion failed: start <= end");
  if (to > size())
    base::panic("assertion failed: end <= max_len");
  // Offsets are relative to this slice: on one viewing 10..20 of its allocation, slice(2, 5) views
  // 12..15. The checks above keep both casts and sums within end_.
  return BytesSlice(raw_, start_ + static_cast<std::uint32_t>(from),
                    start_ + static_cast<std::uint32_t>(to));
}

void BytesSlice::merge(const BytesSlice& other, const rle::NoConfig&) {
  if (!is_mergable(other))
    base::panic("byte slices that do not touch cannot merge (MergeFailed)");
  // Only the end moves: 3..5 merged with 5..9 views 3..9.
  end_ = other.end_;
}

std::string to_debug_string(const BytesSlice& slice) {
  std::string out = "BytesSlice { data: [";
  for (std::size_t i = 0; i < slice.size(); ++i) {
    if (i)
      out += ", ";
    out += std::to_string(slice.data()[i]);
  }
  out +=
      "], start: " + std::to_string(slice.start_) + ", end: " + std::to_string(slice.end_) + " }";
  return out;
}

AppendOnlyBytes::AppendOnlyBytes() : raw_(std::make_shared<detail::RawBytes>()) {}

void AppendOnlyBytes::reserve(std::size_t additional) {
  // Written as a subtraction so that a huge `additional` cannot wrap the sum; size_ never exceeds
  // the limit, because push_slice reserves before it grows.
  if (additional > kMaxSliceSize - size_)
    base::panic("AppendOnlyBytes cannot hold more than 4,294,967,295 bytes");
  const std::size_t needed = size_ + additional;
  if (raw_->size() >= needed)
    return;
  // With capacity 32 and 80 bytes needed, this starts at 64 and the loop stops at 128.
  std::size_t capacity = std::max<std::size_t>(raw_->size() * 2, 32);
  while (capacity < needed)
    capacity *= 2;
  // Resizing the current vector in place could free the bytes that earlier slices point to.
  auto grown = std::make_shared<detail::RawBytes>(capacity);
  std::copy_n(raw_->data(), size_, grown->data());
  raw_ = std::move(grown);
}

void AppendOnlyBytes::push_slice(ByteView bytes) {
  if (bytes.empty())
    return;
  reserve(bytes.size());
  // Writes start at size_, past the end of every slice handed out, so shared bytes stay unchanged.
  std::memcpy(raw_->data() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

BytesSlice AppendOnlyBytes::slice(std::size_t start, std::size_t end) const {
  if (start > end)
    base::panic("assertion failed: start <= end");
  // The bound is size_, not capacity: bytes beyond it are still to be overwritten by push_slice.
  if (end > size_)
    base::panic("assertion failed: end <= max_len");
  return BytesSlice(raw_, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
}

}  // namespace dorv::bytes
