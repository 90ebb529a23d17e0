// Delta-of-delta: the stream layout, every code's range edges, word and byte
// boundaries, cut-off input and overflow.
#include <gtest/gtest.h>

#include <random>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/delta_of_delta.h"
#include "hex.h"

namespace dorv::columnar {
namespace {

using testing::hex;

std::vector<std::uint8_t> encode(const std::vector<std::int64_t>& values) {
  DeltaOfDeltaEncoder enc;
  for (std::int64_t v : values) {
    EXPECT_TRUE(enc.append(v).has_value());
  }
  return std::move(enc).finish();
}

template <class T = std::int64_t>
Result<ValuesAndRest<T>> decode(bytes::ByteView bytes, std::size_t n) {
  auto dec = DeltaOfDeltaDecoder<T>::create(bytes);
  if (!dec) {
    return std::unexpected(dec.error());
  }
  return std::move(*dec).take_n_finalize(n);
}

TEST(DorvColumnarDeltaOfDelta, ByteVectors) {
  struct Case {
    std::vector<std::int64_t> values;
    std::string bytes;
  };
  const Case cases[] = {
      {{}, "00 00"},
      {{5}, "01 0A 00"},
      {{0, 0}, "01 00 01 00"},
      {{100, 110, 120, 121}, "01 C8 01 03 A4 A6 C0"},
      {{10, 20, 30, 40}, "01 14 03 A4 80"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = encode(c.values);
    EXPECT_EQ(bytes, hex(c.bytes)) << c.bytes;
    auto back = decode(bytes, c.values.size());
    ASSERT_TRUE(back.has_value()) << c.bytes;
    EXPECT_EQ(back->first, c.values);
    EXPECT_TRUE(back->second.empty());
  }
}

// The number of bits a single second difference costs after a first step of 0.
std::size_t bits_for(std::int64_t dod) {
  std::vector<std::uint8_t> bytes = encode({0, 0, dod});
  // 1 bit for the first step (dod 0), then the code under test.
  std::size_t area = bytes.size() - 3;
  std::size_t meaningful = bytes[2];
  return (area - 1) * 8 + meaningful - 1;
}

TEST(DorvColumnarDeltaOfDelta, CodeRangeEdges) {
  struct Case {
    std::int64_t dod;
    std::size_t bits;
  };
  const Case cases[] = {
      {0, 1},        {1, 9},         {-63, 9},      {64, 9},         {-64, 12},
      {65, 12},      {-255, 12},     {256, 12},     {-256, 16},      {257, 16},
      {-2047, 16},   {2048, 16},     {-2048, 26},   {2049, 26},      {-1048575, 26},
      {1048576, 26}, {-1048576, 69}, {1048577, 69}, {INT64_MAX, 69}, {INT64_MIN + 1, 69},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits_for(c.dod), c.bits) << c.dod;
    std::vector<std::int64_t> values{0, 0, c.dod};
    auto back = decode(encode(values), 3);
    ASSERT_TRUE(back.has_value()) << c.dod;
    EXPECT_EQ(back->first, values);
  }
}

TEST(DorvColumnarDeltaOfDelta, WordAndByteBoundaries) {
  // 65 values of one step after the first: 9 bits + 63 zero bits = 72 bits,
  // one full word and one byte of the next.
  std::vector<std::int64_t> values;
  for (int i = 0; i < 65; ++i) {
    values.push_back(i * 10);
  }
  std::vector<std::uint8_t> bytes = encode(values);
  EXPECT_EQ(bytes[2], 8);
  EXPECT_EQ(bytes.size(), 3u + 9u);
  // 56 zero bits after the 9: 64 bits exactly, all 8 bytes of one word.
  values.resize(57);
  bytes = encode(values);
  EXPECT_EQ(bytes[2], 8);
  EXPECT_EQ(bytes.size(), 3u + 8u);
  // 47 zero bits: 56 bits, a byte boundary inside the word.
  values.resize(49);
  bytes = encode(values);
  EXPECT_EQ(bytes[2], 8);
  EXPECT_EQ(bytes.size(), 3u + 7u);
  auto back = decode(bytes, values.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->first, values);
}

TEST(DorvColumnarDeltaOfDelta, FailuresAndLimits) {
  auto empty = DeltaOfDeltaDecoder<std::int64_t>::create(bytes::ByteView{});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), ColumnarError::serialize(SerializeErrorKind::end_of_input));
  auto bad_option = DeltaOfDeltaDecoder<std::int64_t>::create(hex("02 00"));
  ASSERT_FALSE(bad_option.has_value());
  EXPECT_EQ(bad_option.error(), ColumnarError::serialize(SerializeErrorKind::bad_option_tag));
  auto no_bits_byte = DeltaOfDeltaDecoder<std::int64_t>::create(hex("01 0A"));
  ASSERT_FALSE(no_bits_byte.has_value());
  EXPECT_EQ(no_bits_byte.error().text(), "Invalid DeltaOfDelta input");
  auto overlong_meaning = DeltaOfDeltaDecoder<std::int64_t>::create(hex("01 0A 09 FF"));
  ASSERT_FALSE(overlong_meaning.has_value());

  auto none = decode(hex("00 00"), 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->first.empty());
  auto less = decode(hex("00 00"), 1);
  ASSERT_FALSE(less.has_value());
  EXPECT_EQ(less.error().text(), "The elements of decoder is less than n (1)");

  // A count the bits cannot hold (each value after the first costs one bit at
  // least) is refused before anything is reserved.
  auto huge = decode(hex("01 0A 08 00"), std::size_t{1} << 40);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().text(), "The elements of decoder is less than n (1099511627776)");
  auto nine = decode(hex("01 0A 08 00"), 9);  // 8 zero bits: 8 steps of 0
  ASSERT_TRUE(nine.has_value());
  EXPECT_EQ(nine->first, std::vector<std::int64_t>(9, 5));
  auto ten = decode(hex("01 0A 08 00"), 10);
  ASSERT_FALSE(ten.has_value());
  EXPECT_EQ(ten.error().text(), "The elements of decoder is less than n (10)");

  // The first code bit is there, its payload is cut off.
  auto cut = decode(hex("01 00 02 80"), 2);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().text(), "Invalid DeltaOfDelta input");

  auto negative = decode<std::uint32_t>(encode({3, 1, -1}), 3);
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().text(), "-1 cannot be safely converted from i128");

  DeltaOfDeltaEncoder enc;
  ASSERT_TRUE(enc.append(INT64_MIN).has_value());
  auto delta_overflow = enc.append(1);
  ASSERT_FALSE(delta_overflow.has_value());
  EXPECT_EQ(delta_overflow.error().message(), "`delta overflow 64 bits` during rle encoding");
  ASSERT_TRUE(enc.append(-1).has_value());  // the failed append changed nothing
  auto dod_overflow = enc.append(-3);
  ASSERT_FALSE(dod_overflow.has_value());
  EXPECT_EQ(dod_overflow.error().text(), "delta of delta overflow 64 bits");
}

TEST(DorvColumnarDeltaOfDelta, RestStartsAfterTheLastByteRead) {
  std::vector<std::uint8_t> first = encode({1, 2, 3, 5});
  std::vector<std::uint8_t> both = first;
  both.insert(both.end(), {0xAA, 0xBB});
  // The meaningful-bits byte describes the end of the whole buffer, so the
  // reader relies on being asked for exactly the values written.
  auto taken = decode(both, 4);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->first, (std::vector<std::int64_t>{1, 2, 3, 5}));
  EXPECT_EQ(std::vector<std::uint8_t>(taken->second.begin(), taken->second.end()),
            (std::vector<std::uint8_t>{0xAA, 0xBB}));
}

// The wrapping append takes what append refuses and reads back through the
// decoder's 64-bit sums; where append succeeds it writes the same bytes.
TEST(DorvColumnarDeltaOfDelta, WrappingAppendHoldsEveryValue) {
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  struct Case {
    std::vector<std::int64_t> values;
    bool append_refuses;  // a difference or a second difference overflows
  };
  const Case cases[] = {
      {{kMin, 1}, true},
      {{kMax, kMin}, true},
      {{kMin, kMax, kMin, kMax}, true},
      {{0, 6917529027641081856, 0}, true},  // only the second difference overflows
      {{-1, kMax, kMax, kMin}, true},
      {{0, kMax}, false},
      {{kMin, -1, kMax - 1}, false},
      {{5, 6, 7, 9, -100, 1'048'576}, false},
      {{}, false},
      {{kMin}, false},
  };
  for (const Case& c : cases) {
    const std::string name = ::testing::PrintToString(c.values);
    DeltaOfDeltaEncoder wrapping;
    DeltaOfDeltaEncoder checked;
    bool refused = false;
    for (const std::int64_t v : c.values) {
      wrapping.append_wrapping(v);
      refused = refused || !checked.append(v).has_value();
    }
    EXPECT_EQ(refused, c.append_refuses) << name;
    const std::vector<std::uint8_t> bytes = std::move(wrapping).finish();
    if (!refused) {
      EXPECT_EQ(bytes, std::move(checked).finish()) << name;
    }
    auto back = decode(bytes, c.values.size());
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(back->first, c.values) << name;
  }
}

TEST(DorvColumnarDeltaOfDelta, RandomRoundTrips) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 500; ++round) {
    std::vector<std::int64_t> values;
    std::int64_t v = static_cast<std::int64_t>(rng() % 1000);
    std::size_t len = rng() % 100;
    for (std::size_t i = 0; i < len; ++i) {
      int shape = static_cast<int>(rng() % 4);
      std::int64_t step = shape == 0   ? 1
                          : shape == 1 ? static_cast<std::int64_t>(rng() % 5000)
                          : shape == 2 ? static_cast<std::int64_t>(rng() % 3000000)
                                       : -static_cast<std::int64_t>(rng() % 100);
      v += step;
      values.push_back(v);
    }
    auto back = decode(encode(values), values.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->first, values);
  }
}

}  // namespace
}  // namespace dorv::columnar
