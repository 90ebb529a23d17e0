// Shared byte strings: construction, slicing, ordering, debug form.
#include "dorv/kv_store/shared_bytes.h"

#include <algorithm>
#include <cstring>

namespace dorv::kv {

std::strong_ordering compare_bytes(ByteView a, ByteView b) {
  std::size_t common = std::min(a.size(), b.size());
  if (common != 0) {
    int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0) {
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  return a.size() <=> b.size();
}

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes)
    : owner_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))),
      data_(owner_->data()),
      size_(owner_->size()) {}

SharedBytes SharedBytes::copy_of(ByteView bytes) {
  return SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

SharedBytes SharedBytes::from_text(std::string_view text) {
  return SharedBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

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
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  out += '"';
  return out;
}

}  // namespace dorv::kv
