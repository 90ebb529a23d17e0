// The fractional index: shared bytes, the shared default, text forms.
#include "dorv/fractional_index/fractional_index.h"
#include "dorv/bytes/bytes.h"

#include "dorv/common/hash.h"

namespace dorv::fractional_index {
namespace {

// Default-built indexes share one static slice holding the byte 0x80, while from_bytes moves a
// caller's vector into a slice of its own. The text forms and the hash read those bytes through
// as_bytes().
const bytes::BytesSlice& default_bytes() {
  // Initialised once, also when several threads ask at the same time.
  static const auto bytes = bytes::BytesSlice::from_vector({0x80});
  return bytes;
}

}  // namespace

FractionalIndex::FractionalIndex() : bytes_(default_bytes()) {}

FractionalIndex FractionalIndex::from_bytes(std::vector<std::uint8_t> bytes) {
  return FractionalIndex(bytes::BytesSlice::from_vector(std::move(bytes)));
}

std::string to_string(const FractionalIndex& index) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : index.as_bytes()) {
    // High nibble first and always two digits, so 0x0A gives "0A" and the default index gives
    // "80".
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

std::string to_debug_string(const FractionalIndex& index) {
  std::string out = "FractionalIndex([";
  bool first = true;
  for (std::uint8_t b : index.as_bytes()) {
    if (!first)
      out += ", ";
    first = false;
    // The byte prints as a decimal number, not a character: the default index reads
    // "FractionalIndex([128])".
    out += std::to_string(b);
  }
  return out + "])";
}

std::size_t FractionalIndexHash::operator()(const FractionalIndex& index) const {
  common::FastHasher h;
  // The length goes in before the bytes, so a prefix of a longer index already differs in the
  // first word hashed.
  h.write_u64(index.as_bytes().size());
  h.write_bytes(index.as_bytes());
  return h.finish();
}

}  // namespace dorv::fractional_index
