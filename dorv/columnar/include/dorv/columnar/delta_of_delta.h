// Delta-of-delta strategy for 64-bit signed integers that grow by nearly
// equal steps.
//
// Stream: the first value as an optional zigzag value (00, or 01 and the
// value); one byte telling how many bits of the last byte of the bit area are
// meaningful (1 to 8, 0 when the area is empty); the bit area. Bits are
// packed MSB first into 64-bit words written big-endian; the last word is cut
// to the bytes it uses. For each later value, dod = (v - prev) - prev_delta
// is written as a prefix code:
//   0                       -> 0
//   -63 .. 64               -> 10    + 7 bits of dod + 63
//   -255 .. 256             -> 110   + 9 bits of dod + 255
//   -2047 .. 2048           -> 1110  + 12 bits of dod + 2047
//   -1048575 .. 1048576     -> 11110 + 21 bits of dod + 1048575
//   otherwise               -> 11111 + 64 bits two's complement
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/error.h"
#include "dorv/columnar/rle.h"
#include "dorv/columnar/serializer.h"

namespace dorv::columnar {

class DeltaOfDeltaEncoder {
 public:
  DeltaOfDeltaEncoder() = default;
  // Fails when v's difference to the previous value, or that difference's
  // to the previous one, does not fit in 64 bits.
  Result<void> append(std::int64_t v);
  // Takes every value: the differences are written modulo 2^64, which the
  // decoder's 64-bit sums undo, so any sequence of values reads back as it
  // was. Equal to append wherever append succeeds.
  void append_wrapping(std::int64_t v);
  std::vector<std::uint8_t> finish() &&;

 private:
  void write_bits(std::uint64_t value, unsigned k);

  std::optional<std::int64_t> first_;
  std::vector<std::uint64_t> words_{0};
  unsigned used_ = 0;
  std::int64_t previous_ = 0;
  std::int64_t previous_delta_ = 0;
  bool has_later_values_ = false;
};

// T is std::int64_t or std::uint32_t.
template <class T>
class DeltaOfDeltaDecoder {
 public:
  static Result<DeltaOfDeltaDecoder> create(bytes::ByteView bytes);
  Result<ValuesAndRest<T>> take_n_finalize(std::size_t n) &&;
  std::optional<std::uint64_t> read_bits(unsigned k);

 private:
  DeltaOfDeltaDecoder() = default;

  std::optional<std::int64_t> first_;
  bytes::ByteView bits_;
  std::size_t pos_ = 0;
  unsigned offset_ = 0;
  unsigned last_meaningful_ = 0;
  std::int64_t previous_ = 0;
  std::int64_t previous_delta_ = 0;
};

extern template class DeltaOfDeltaDecoder<std::int64_t>;
extern template class DeltaOfDeltaDecoder<std::uint32_t>;

}  // namespace dorv::columnar
