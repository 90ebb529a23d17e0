// Shared byte strings: construction, slicing, ordering, debug form.
#include "dorv/kv_store/shared_bytes.h"

#include <algorithm>
#include <cstring>

namespace dorv::kv {

std::strong_ordering compare_bytes(ByteView a, ByteView b) {
  std::size_t common = std::min(a.size(), b.size());
  // Either view may be empty with a null pointer, which memcmp must not receive even for a length
  // of zero.
  if (common != 0) {
    int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0) {
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  // The common bytes are equal, so length decides: "ab" orders before "abc", and two empty views
  // are equal.
  return a.size() <=> b.size();
}

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  // The pointer is taken only once the vector sits in its shared home, and before owner is moved
  // away on the last line.
  data_ = owner->data();
  size_ = owner->size();
  owner_ = std::move(owner);
}

// Nothing is copied: bytes must point into memory that stays in place for as long as owner lives.
SharedBytes SharedBytes::adopt(std::shared_ptr<const void> owner, ByteView bytes) {
  SharedBytes out;
  out.data_ = bytes.data();
  out.size_ = bytes.size();
  out.owner_ = std::move(owner);
  return out;
}

// One allocation for the count and the bytes together.
SharedBytes SharedBytes::copy_of(ByteView bytes) {
  SharedBytes out;
  if (bytes.empty()) {
    return out;
  }
  // The buffer starts uninitialised, which is fine because the memcpy below fills every byte of
  // it.
  auto owner = std::make_shared_for_overwrite<std::uint8_t[]>(bytes.size());
  std::memcpy(owner.get(), bytes.data(), bytes.size());
  out.data_ = owner.get();
  out.size_ = bytes.size();
  out.owner_ = std::move(owner);
  return out;
}

SharedBytes SharedBytes::from_text(std::string_view text) {
  return copy_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// No range is checked here. The caller must keep from <= to <= size(), or the subtraction wraps
// round.
SharedBytes SharedBytes::slice(std::size_t from, std::size_t to) const {
  SharedBytes out;
  out.owner_ = owner_;
  out.data_ = data_ + from;
  out.size_ = to - from;
  return out;
}

std::string SharedBytes::debug() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "b\"";
  for (std::uint8_t b : view()) {
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      out += "\\x";
      // High nibble first: byte 0x9F comes out as \x9f.
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  out += '"';
  return out;
}

}  // namespace dorv::kv
