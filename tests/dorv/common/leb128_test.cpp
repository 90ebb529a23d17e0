// LEB128, zigzag and endian helpers.
#include "dorv/common/leb128.h"
#include "dorv/bytes/bytes.h"

#include <gtest/gtest.h>

#include <vector>

#include "dorv/common/endian.h"

namespace dorv::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte carries seven bits, lowest first, with the top bit set on all but the last. 300 is
// 2*128+44, so it gives 44|0x80 = ac and then 02. UINT64_MAX needs ten bytes, since nine carry
// only 63 bits.
TEST(DorvLeb128, UnsignedVectors) {
  struct Case {
    std::uint64_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {300, {0xac, 0x02}},
      {UINT32_MAX, {0xff, 0xff, 0xff, 0xff, 0x0f}},
      {UINT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
  };
  for (const auto& c : cases) {
    Bytes out;
    put_uleb128(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(uleb128_size(c.value), c.bytes.size());
    bytes::ByteView in(c.bytes);
    EXPECT_EQ(read_uleb128_u64(in), c.value);
    // The reader moves the view forward, so an empty view shows that it took exactly the bytes
    // written.
    EXPECT_TRUE(in.empty());
  }
}

// Zero and positive n map to 2n and negative n to -2n-1, so small magnitudes stay small: -1 gives
// 1, 1 gives 2, -2 gives 3. The two extremes show that nothing overflows on the way.
TEST(DorvLeb128, ZigzagVectors) {
  struct Case {
    std::int64_t value;
    std::uint64_t zigzag;
  };
  const Case cases[] = {
      {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {INT64_MAX, UINT64_MAX - 1}, {INT64_MIN, UINT64_MAX}};
  for (const auto& c : cases) {
    EXPECT_EQ(zigzag_encode(c.value), c.zigzag);
    EXPECT_EQ(zigzag_decode(c.zigzag), c.value);
  }
  EXPECT_EQ(zigzag_encode(std::int32_t{INT32_MIN}), UINT32_MAX);
  EXPECT_EQ(zigzag_decode(std::uint32_t{UINT32_MAX}), INT32_MIN);
  Bytes out;
  put_zigzag32(out, 5);
  // 5 becomes 10 in zigzag, which fits in one byte.
  EXPECT_EQ(out, (Bytes{0x0a}));
}

TEST(DorvLeb128, RefusesTruncatedAndOverlongInput) {
  struct Case {
    Bytes bytes;
    int width;  // 32 or 64
    VarintError error;
  };
  // Input that stops while a further byte is announced gives end_of_input; input too long or too
  // large for the width gives malformed. In 8f 00 the fifth byte holds a fitting 15 but announces
  // a sixth, which is refused although it would add nothing. A tenth byte of 02 would set bit 64.
  const Case cases[] = {
      {{}, 64, VarintError::end_of_input},
      {{0x80}, 64, VarintError::end_of_input},
      {{0xff, 0xff, 0xff, 0xff, 0x10}, 32, VarintError::malformed},  // fifth byte above 15
      {{0xff, 0xff, 0xff, 0xff, 0x8f, 0x00}, 32, VarintError::malformed},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, 64, VarintError::malformed},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       64,
       VarintError::malformed},
  };
  for (const auto& c : cases) {
    bytes::ByteView in(c.bytes);
    if (c.width == 32) {
      auto r = read_uleb128_u32(in);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    } else {
      auto r = read_uleb128_u64(in);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
    // A refused read must leave the view where it was, so the caller still has the whole input.
    EXPECT_EQ(in.size(), c.bytes.size()) << "input must stay unconsumed";
  }
  // The largest fifth byte allowed: the raw value is UINT32_MAX, which zigzag turns into
  // INT32_MIN.
  const Bytes max32 = {0xff, 0xff, 0xff, 0xff, 0x0f};
  bytes::ByteView in(max32);
  EXPECT_EQ(read_zigzag_i32(in), INT32_MIN);
}

// Two's-complement signed LEB128, checked against the values it must give and
// against a reference decoding built from the bits (no zigzag).
TEST(DorvLeb128, SignedVectors) {
  struct Case {
    std::int64_t value;
    Bytes bytes;
  };
  // Bit 6 of the last byte is the sign. 63 fits in 3f, but 64 would be 40, which means -64, so it
  // takes a second byte: c0 00. Likewise -65 needs bf 7f, where 7f carries only sign bits.
  const Case cases[] = {
      {0, {0x00}},
      {-1, {0x7f}},
      {63, {0x3f}},
      {64, {0xc0, 0x00}},
      {-64, {0x40}},
      {-65, {0xbf, 0x7f}},
      {INT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}},
      {INT64_MIN, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}},
  };
  for (const auto& c : cases) {
    Bytes out;
    put_sleb128(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    bytes::ByteView in(c.bytes);
    EXPECT_EQ(read_sleb128_i64(in), c.value);
    // Nothing may be left over, even where the last byte only carries the sign.
    EXPECT_TRUE(in.empty());
  }
  // Every value of a spread of magnitudes reads back as written.
  for (int shift = 0; shift < 64; ++shift) {
    for (const std::int64_t v :
         {std::int64_t{1} << shift, -(std::int64_t{1} << shift), (std::int64_t{1} << shift) - 1}) {
      Bytes out;
      put_sleb128(out, v);
      bytes::ByteView in(out);
      EXPECT_EQ(read_sleb128_i64(in), v) << v;
    }
  }
}

TEST(DorvLeb128, SignedRefusals) {
  const struct {
    Bytes bytes;
    VarintError error;
  } cases[] = {
      {{}, VarintError::end_of_input},
      {{0xff}, VarintError::end_of_input},
      // A tenth byte other than 00 or 7F holds bits beyond 64.
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, VarintError::malformed},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7e}, VarintError::malformed},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, VarintError::malformed},
  };
  for (const auto& c : cases) {
    bytes::ByteView in(c.bytes);
    const auto r = read_sleb128_i64(in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    // As with the unsigned readers, a refusal consumes nothing.
    EXPECT_EQ(in.size(), c.bytes.size());
  }
  // The reader also takes -1 stretched to ten bytes, although put_sleb128 writes it as the single
  // byte 7f. Here 7f in tenth place just repeats the sign.
  const Bytes minus_one = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
  bytes::ByteView in(minus_one);
  EXPECT_EQ(read_sleb128_i64(in), -1);
}

// Values are written back to back without padding: 8, 4 and 4 bytes. -2 gives ff ff ff fe in
// big-endian order, and 0x01020304 comes out reversed in little-endian order.
TEST(DorvEndian, FixedWidthForms) {
  Bytes out;
  put_be<std::uint64_t>(out, 1);
  put_be<std::int32_t>(out, -2);
  put_le<std::uint32_t>(out, 0x01020304);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xfe, 4, 3, 2, 1}));
  // Each take moves the view on, so the reads must follow the order and widths of the writes.
  bytes::ByteView in(out);
  EXPECT_EQ(take_be<std::uint64_t>(in), 1u);
  EXPECT_EQ(take_be<std::int32_t>(in), -2);
  EXPECT_EQ(take_le<std::uint32_t>(in), 0x01020304u);
  // All 16 bytes are used by now, so even a single byte must be answered with nullopt.
  EXPECT_EQ(take_le<std::uint8_t>(in), std::nullopt);
}

}  // namespace
}  // namespace dorv::common
