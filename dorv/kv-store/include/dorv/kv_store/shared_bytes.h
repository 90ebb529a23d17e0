// SharedBytes: an immutable byte string whose copies and slices share one
// buffer. Keys and values of the key-value store are SharedBytes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::kv {

using ByteView = std::span<const std::uint8_t>;

// Bytewise order of unsigned bytes; a proper prefix orders first.
std::strong_ordering compare_bytes(ByteView a, ByteView b);

class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::vector<std::uint8_t> bytes);
  static SharedBytes copy_of(ByteView bytes);
  static SharedBytes from_text(std::string_view text);
  // Bytes that `owner` keeps alive (a mapped file, say).
  static SharedBytes adopt(std::shared_ptr<const void> owner, ByteView bytes);

  ByteView view() const { return {data_, size_}; }
  operator ByteView() const { return view(); }  // NOLINT: a view of the bytes
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  // The bytes from..to of this string, sharing its buffer.
  SharedBytes slice(std::size_t from, std::size_t to) const;

  std::string to_string() const { return {reinterpret_cast<const char*>(data_), size_}; }
  // b"..." with printable ASCII as is and every other byte as \xNN.
  std::string debug() const;

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return compare_bytes(a.view(), b.view()) == 0;
  }
  friend std::strong_ordering operator<=>(const SharedBytes& a, const SharedBytes& b) {
    return compare_bytes(a.view(), b.view());
  }

 private:
  std::shared_ptr<const void> owner_;  // keeps the bytes alive
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace dorv::kv
