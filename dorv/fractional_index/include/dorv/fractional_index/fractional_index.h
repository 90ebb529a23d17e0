// `FractionalIndex`: the byte-string key that orders the children of a tree
// node. A shared handle to immutable bytes: copies share them. Indexes compare
// as byte strings (a proper prefix first) and hash by their bytes. The default
// index is the single byte 0x80, created once per process and shared.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "dorv/bytes/bytes.h"

namespace dorv::fractional_index {

class FractionalIndex {
 public:
  // A share of the process-wide default index (the byte 0x80).
  FractionalIndex();
  // Wraps the bytes as a new shared index, unchecked.
  static FractionalIndex from_bytes(std::vector<std::uint8_t> bytes);

  bytes::ByteView as_bytes() const { return bytes_.bytes(); }
  bool shares_bytes_with(const FractionalIndex& other) const {
    return bytes_.data() == other.bytes_.data();
  }

  friend bool operator==(const FractionalIndex& a, const FractionalIndex& b) {
    return a.bytes_ == b.bytes_;
  }
  friend std::strong_ordering operator<=>(const FractionalIndex& a, const FractionalIndex& b) {
    return a.bytes_ <=> b.bytes_;
  }

 private:
  explicit FractionalIndex(bytes::BytesSlice bytes) : bytes_(std::move(bytes)) {}
  bytes::BytesSlice bytes_;
};

// Every byte as two upper-case hexadecimal digits ("80" for the default).
std::string to_string(const FractionalIndex& index);
// FractionalIndex([128])
std::string to_debug_string(const FractionalIndex& index);

struct FractionalIndexHash {
  std::size_t operator()(const FractionalIndex& index) const;
};

}  // namespace dorv::fractional_index
