// AnyRle, DeltaRle and BoolRle: byte layouts, decoder limits and messages,
// and agreement of the eager decoders with the lazy readers.
#include <gtest/gtest.h>

#include <random>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/rle.h"
#include "dorv/columnar/to_dorv_error.h"
#include "hex.h"

namespace dorv::columnar {
namespace {

using testing::hex;

// Checks run-length codecs from both ends: fixed byte strings pin the layouts and error texts, and
// seeded random columns must come back unchanged. The encoding helpers append value by value and
// then finish the encoder as an rvalue, which ends its use. Their bytes, or bytes written in hex,
// go to an eager decoder, to a lazy reader drained by drain_lazy, or to a core that counts values
// run by run. Where two of these read the same bytes, they must agree on values and on errors.
// AnyRle and DeltaRle counts are zigzag varints: 06 is a run of 3, 03 a literal group of 2.
template <class T>
std::vector<std::uint8_t> any_rle(const std::vector<T>& values) {
  AnyRleEncoder<T> enc;
  for (const T& v : values) {
    enc.append_value(v);
  }
  return std::move(enc).finish();
}

// Takes i128 whatever the column's type, so a test can encode values that the decoder's target
// type cannot hold, such as -1 for an unsigned column.
std::vector<std::uint8_t> delta_rle(const std::vector<i128>& values) {
  DeltaRleEncoder enc;
  for (i128 v : values) {
    enc.append(v);
  }
  return std::move(enc).finish();
}

// Produces alternating counts and no values. The first count is for false, so a column that starts
// with true opens with a zero count.
std::vector<std::uint8_t> bool_rle(const std::vector<bool>& values) {
  BoolRleEncoder enc;
  for (bool v : values) {
    enc.append(v);
  }
  return std::move(enc).finish();
}

// Pulls a lazy reader to its end and returns what the eager decoder would: the whole vector, or
// the first error with the values before it dropped. There is no cap on the length, so a valid run
// of a billion values would be stored in full. The caller has to name T, as it cannot be deduced
// from the reader.
template <class Iter, class T>
Result<std::vector<T>> drain_lazy(Iter iter) {
  std::vector<T> out;
  while (true) {
    Result<std::optional<T>> v;
    // if constexpr instantiates just the taken branch, so a reader needs no more than the one
    // method called on it.
    if constexpr (std::is_same_v<Iter, BoolRleIter>) {
      v = iter.next();
    } else {
      v = iter.try_next();
    }
    if (!v) {
      return std::unexpected(v.error());
    }
    // Two layers: a Result without a value is an error, while an empty optional inside a good
    // Result is the end of the column.
    if (!*v) {
      return out;
    }
    out.push_back(**v);
  }
}

TEST(DorvColumnarAnyRle, ByteLayouts) {
  struct Case {
    std::vector<std::uint64_t> values;
    std::string bytes;
  };
  // Equal neighbours become a run from length 2 on, and other values are gathered in literal
  // groups. {5, 5, 5, 7, 8} gives 06 05 (3 times 5), then 03 07 08 (2 literals). 300 takes two
  // varint bytes, AC 02: 44 + 2 * 128.
  const Case cases[] = {
      {{}, ""},
      {{7}, "01 07"},
      {{5, 5, 5, 7, 8}, "06 05 03 07 08"},
      {{1, 2, 2}, "01 01 04 02"},
      {{1, 2, 3}, "05 01 02 03"},
      {{4, 4}, "04 04"},
      {{300, 300, 1}, "04 AC 02 01 01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(any_rle(c.values), hex(c.bytes)) << c.bytes;
    EXPECT_EQ(AnyRleDecoder<std::uint64_t>(hex(c.bytes)).decode(), c.values) << c.bytes;
  }
  // A uint8_t value is written as one raw byte; as a varint, 200 would take two, C8 01.
  EXPECT_EQ(any_rle<std::uint8_t>({200, 200, 200}), hex("06 C8"));
  // Signed values are zigzag coded like the counts: -1 is 01 and 5 is 0A. T is spelled out because
  // a braced list cannot deduce it.
  EXPECT_EQ(any_rle<i128>({-1, 5}), hex("03 01 0A"));
}

// The zigzag form of 1e9 is 2e9, written 80 A8 D6 B9 07; that of -1e9 is one less, FF A7 D6 B9 07.
// A single try_next needs the count and one value, so the limit is tested without decoding a
// billion values.
TEST(DorvColumnarAnyRle, CountLimits) {
  // +-1e9 is accepted: a run of 1e9 and a literal group of 1e9 each give a value.
  auto run = AnyRleDecoder<std::uint64_t>(hex("80 A8 D6 B9 07 09")).try_next();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(**run, 9u);
  auto literal = AnyRleDecoder<std::uint64_t>(hex("FF A7 D6 B9 07 09")).try_next();
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(**literal, 9u);

  struct Case {
    std::string bytes;
    std::string message;
  };
  // A first byte of 82 or 81 moves the count one past the limit on either side. 02 promises 1
  // value and has none; 05 01 promises 3 and has 1.
  const Case failures[] = {
      {"82 A8 D6 B9 07 09", "`decode Rle count is too large : 1000000001` during rle decoding"},
      {"81 A8 D6 B9 07 09", "`decode Rle count is too large : -1000000001` during rle decoding"},
      {"00", "`Invalid count` during rle decoding"},
      {"02", "compact serializer error: unexpected end of input"},
      {"05 01", "compact serializer error: unexpected end of input"},
  };
  for (const Case& c : failures) {
    auto eager = AnyRleDecoder<std::uint64_t>(hex(c.bytes)).decode();
    ASSERT_FALSE(eager.has_value()) << c.bytes;
    EXPECT_EQ(eager.error().message(), c.message);
    // The hex vector is a temporary that lives until the full call has returned, so the reader's
    // input outlasts the draining.
    auto lazy = drain_lazy<AnyRleIter<std::uint64_t>, std::uint64_t>(
        AnyRleIter<std::uint64_t>(hex(c.bytes)));
    ASSERT_FALSE(lazy.has_value());
    EXPECT_EQ(lazy.error(), eager.error());
  }
}

// A count can break off in two ways. Ten FF bytes keep the continuation bit set beyond what 64
// bits can need, which is bad_varint and discards the 7 decoded before it. A lone 80 merely runs
// out of input, and the 7 is kept.
TEST(DorvColumnarAnyRle, MalformedCountIsAnErrorForEveryReader) {
  // A count whose varint never terminates: no encoder writes that.
  std::vector<std::uint8_t> bytes = hex("02 07 FF FF FF FF FF FF FF FF FF FF");
  auto eager = AnyRleDecoder<std::uint64_t>(bytes).decode();
  ASSERT_FALSE(eager.has_value());
  EXPECT_EQ(eager.error(), ColumnarError::serialize(SerializeErrorKind::bad_varint));
  auto lazy =
      drain_lazy<AnyRleIter<std::uint64_t>, std::uint64_t>(AnyRleIter<std::uint64_t>(bytes));
  ASSERT_FALSE(lazy.has_value());
  EXPECT_EQ(lazy.error(), eager.error());
  auto delta = DeltaRleDecoder<std::uint64_t>(bytes).decode();
  ASSERT_FALSE(delta.has_value());
  // A count cut off by the end of the input is a clean end for both.
  std::vector<std::uint8_t> cut = hex("02 07 80");
  EXPECT_EQ(AnyRleDecoder<std::uint64_t>(cut).decode(), std::vector<std::uint64_t>{7});
  auto lazy_cut =
      drain_lazy<AnyRleIter<std::uint64_t>, std::uint64_t>(AnyRleIter<std::uint64_t>(cut));
  EXPECT_EQ(lazy_cut, std::vector<std::uint64_t>{7});
}

// The encoders have to cut long runs themselves, since the decoders refuse a count above the
// limit. Values go in one at a time, so this loop takes a billion and one steps.
TEST(DorvColumnarAnyRle, RunsBeyondTheReaderLimitAreSplit) {
  AnyRleEncoder<std::uint8_t> any;
  BoolRleEncoder bools;
  for (std::int64_t i = 0; i < kMaxRleCount + 1; ++i) {
    any.append_value(7);
    bools.append(false);
  }
  // Brings the rest after the cut to two values, which form a run; a single 7 would be a literal
  // group, 01 07.
  any.append_value(7);
  // 1e9 as a run, then a run of 2.
  EXPECT_EQ(std::move(any).finish(), hex("80 A8 D6 B9 07 07 04 07"));
  // 1e9 false, a zero count (true), then 1 more false.
  EXPECT_EQ(std::move(bools).finish(), hex("80 94 EB DC 03 00 01"));
  // n may fall inside a run: one value is taken out of a billion.
  auto split = BoolRleDecoder(hex("80 94 EB DC 03 00 01")).take_n_finalize(1);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->first, std::vector<bool>{false});
}

// take_n_finalize returns the first n values and the bytes after them, so columns stored back to
// back can be read in turn. The bytes do not mark where a column ends; the caller has to know n.
TEST(DorvColumnarAnyRle, TakeNFinalizeSplitsColumns) {
  std::vector<std::uint8_t> first = any_rle<std::uint64_t>({1, 1, 1, 2});
  std::vector<std::uint8_t> second = any_rle<std::uint64_t>({9, 8});
  std::vector<std::uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  // The first column is 06 01 01 02 and the second 03 09 08. Taking 4 values stops exactly between
  // them, so the rest starts on a count.
  auto taken = AnyRleDecoder<std::uint64_t>(both).take_n_finalize(4);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->first, (std::vector<std::uint64_t>{1, 1, 1, 2}));
  EXPECT_EQ(AnyRleDecoder<std::uint64_t>(taken->second).decode(),
            (std::vector<std::uint64_t>{9, 8}));

  auto empty = AnyRleDecoder<std::uint64_t>(bytes::ByteView{}).take_n_finalize(0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->first.empty());
  EXPECT_TRUE(empty->second.empty());

  // The column ends cleanly after 4 values. Asking for a fifth has its own message with n in it,
  // unlike a group that is cut short, which reports end of input.
  auto short_input = AnyRleDecoder<std::uint64_t>(first).take_n_finalize(5);
  ASSERT_FALSE(short_input.has_value());
  EXPECT_EQ(short_input.error().message(),
            "`The elements of decoder is less than n(5)` during rle decoding");

  // A huge n from damaged data fails cleanly instead of reserving memory.
  auto huge = AnyRleDecoder<std::uint64_t>(first).take_n_finalize(SIZE_MAX);
  EXPECT_FALSE(huge.has_value());
}

// Each delta is taken from the value before it, the first from 0. 10, 11, 12, 13 has the deltas
// 10, 1, 1, 1: a literal 10 (01 14), then 3 times +1 (06 02).
TEST(DorvColumnarDeltaRle, LayoutAndConversions) {
  EXPECT_EQ(delta_rle({10, 11, 12, 13}), hex("01 14 06 02"));
  EXPECT_EQ(DeltaRleDecoder<std::uint64_t>(hex("01 14 06 02")).decode(),
            (std::vector<std::uint64_t>{10, 11, 12, 13}));
  EXPECT_TRUE(delta_rle({}).empty());

  // 0 then -1: the running value goes negative for an unsigned column.
  std::vector<std::uint8_t> negative = delta_rle({0, -1});
  auto u32 = DeltaRleDecoder<std::uint32_t>(negative).decode();
  ASSERT_FALSE(u32.has_value());
  EXPECT_EQ(u32.error().message(), "`-1 cannot be safely converted from i128` during rle decoding");
  // The same bytes are valid for a signed type: the range check depends on the type decoded to,
  // not on the stream.
  EXPECT_EQ(DeltaRleDecoder<std::int32_t>(negative).decode(), (std::vector<std::int32_t>{0, -1}));

  // 2^32, one past the largest uint32_t. text() gives the bare sentence, without the backticks and
  // suffix that message() adds.
  std::vector<std::uint8_t> big = delta_rle({4294967296});
  auto too_big = DeltaRleDecoder<std::uint32_t>(big).decode();
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().text(), "4294967296 cannot be safely converted from i128");

  auto lazy =
      drain_lazy<DeltaRleIter<std::uint32_t>, std::uint32_t>(DeltaRleIter<std::uint32_t>(negative));
  ASSERT_FALSE(lazy.has_value());
  EXPECT_EQ(lazy.error(), u32.error());
}

// max - min does not fit in i128, so the second append goes past the range of a delta. The first
// delta is min itself, which int64_t cannot hold, so decoding stops there and the error names min.
TEST(DorvColumnarDeltaRle, SaturatesAtTheLimits) {
  const i128 max = std::numeric_limits<i128>::max();
  const i128 min = std::numeric_limits<i128>::min();
  std::vector<std::uint8_t> bytes = delta_rle({min, max});
  auto back = DeltaRleDecoder<std::int64_t>(bytes).decode();
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().text(), i128_to_string(min) + " cannot be safely converted from i128");
  EXPECT_EQ(i128_to_string(min), "-170141183460469231731687303715884105728");
}

TEST(DorvColumnarBoolRle, ByteLayouts) {
  struct Case {
    std::vector<bool> values;
    std::string bytes;
  };
  // {true, true, false} is no false, 2 true, 1 false: 00 02 01. Counts are plain varints here, not
  // zigzag, so 02 means 2.
  const Case cases[] = {
      {{}, ""},
      {{false}, "01"},
      {{true}, "00 01"},
      {{true, true, false}, "00 02 01"},
      {{false, false}, "02"},
      {{false, true, true, false}, "01 02 01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bool_rle(c.values), hex(c.bytes)) << c.bytes;
    EXPECT_EQ(BoolRleDecoder(hex(c.bytes)).decode(), c.values) << c.bytes;
  }
  // Zero counts only switch the value.
  EXPECT_EQ(BoolRleDecoder(hex("00 00 03")).decode(), (std::vector<bool>{false, false, false}));
}

// 1e9 as a plain varint is 80 94 EB DC 03; a first byte of 81 makes it one too many.
TEST(DorvColumnarBoolRle, LimitsAndMalformedCounts) {
  auto too_large = BoolRleDecoder(hex("81 94 EB DC 03")).decode();
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().text(), "decode Rle count is too large : 1000000001");
  auto at_limit = BoolRleDecoder(hex("80 94 EB DC 03")).try_next();
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(**at_limit, false);

  // Nine FF bytes carry 63 bits, so the tenth byte has room for one more. 02 sets the bit above
  // that and the count overflows 64 bits, although the varint does end.
  std::vector<std::uint8_t> overlong = hex("01 FF FF FF FF FF FF FF FF FF 02");
  auto eager = BoolRleDecoder(overlong).decode();
  ASSERT_FALSE(eager.has_value());
  EXPECT_EQ(eager.error(), ColumnarError::serialize(SerializeErrorKind::bad_varint));
  auto lazy = drain_lazy<BoolRleIter, bool>(BoolRleIter(overlong));
  ASSERT_FALSE(lazy.has_value());
  EXPECT_EQ(lazy.error(), ColumnarError::serialize(SerializeErrorKind::bad_varint));
  auto cut = drain_lazy<BoolRleIter, bool>(BoolRleIter(hex("01 80")));
  EXPECT_EQ(cut, std::vector<bool>{false});

  auto short_input = BoolRleDecoder(hex("02")).take_n_finalize(3);
  ASSERT_FALSE(short_input.has_value());
  EXPECT_EQ(short_input.error().text(), "The elements of decoder is less than n(3)");
  // 02 supplies both values asked for, and the unread count 05 is the one byte left.
  auto split = BoolRleDecoder(hex("02 05")).take_n_finalize(2);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->second.size(), 1u);
}

// The fixed seed makes a failing round repeatable. A length of 0 is possible, so empty columns are
// allowed for.
TEST(DorvColumnarStrategies, RandomRoundTripsAgreeWithLazyReaders) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::size_t len = rng() % 200;
    std::vector<std::uint32_t> values;
    std::vector<bool> bools;
    std::vector<i128> wide;
    std::uint32_t v = static_cast<std::uint32_t>(rng() % 5);
    for (std::size_t i = 0; i < len; ++i) {
      // A new value is drawn about one time in three, so both runs and literal groups arise. Odd
      // rounds draw from 0 to 3, where a draw often equals the old value; even rounds reach 99999
      // and need longer varints.
      if (rng() % 3 == 0) {
        v = static_cast<std::uint32_t>(rng() % (round % 2 ? 4 : 100000));
      }
      values.push_back(v);
      bools.push_back(v % 2 == 0);
      // Shifted down so that small values turn negative: 3 becomes -47.
      wide.push_back(static_cast<i128>(v) - 50);
    }
    std::vector<std::uint8_t> any = any_rle(values);
    EXPECT_EQ(AnyRleDecoder<std::uint32_t>(any).decode(), values);
    auto lazy_any =
        drain_lazy<AnyRleIter<std::uint32_t>, std::uint32_t>(AnyRleIter<std::uint32_t>(any));
    EXPECT_EQ(lazy_any, values);
    std::vector<std::uint8_t> b = bool_rle(bools);
    EXPECT_EQ(BoolRleDecoder(b).decode(), bools);
    // The extra parentheses keep the macro from splitting its arguments at the comma between the
    // template arguments.
    EXPECT_EQ((drain_lazy<BoolRleIter, bool>(BoolRleIter(b))), bools);
    std::vector<std::uint8_t> d = delta_rle(wide);
    // The values lie between -50 and 99949, so narrowing to int64_t loses nothing.
    std::vector<std::int64_t> expected(wide.begin(), wide.end());
    EXPECT_EQ(DeltaRleDecoder<std::int64_t>(d).decode(), expected);
    auto lazy_delta =
        drain_lazy<DeltaRleIter<std::int64_t>, std::int64_t>(DeltaRleIter<std::int64_t>(d));
    EXPECT_EQ(lazy_delta, expected);
  }
}

// Counts and lengths from outside data: nothing is reserved for values the
// input cannot hold, and a run is counted and checked without stepping
// through its values.
TEST(DorvColumnarStrategies, HostileCounts) {
  // 2^40, printed as 1099511627776 in the messages below. Both inputs hold three values; reserving
  // n elements of uint64_t up front would ask for 8 TiB.
  constexpr std::size_t kHuge = std::size_t{1} << 40;
  auto any = AnyRleDecoder<std::uint64_t>(hex("06 05")).take_n_finalize(kHuge);
  ASSERT_FALSE(any.has_value());
  EXPECT_EQ(any.error().text(), "The elements of decoder is less than n(1099511627776)");
  auto bools = BoolRleDecoder(hex("03")).take_n_finalize(kHuge);
  ASSERT_FALSE(bools.has_value());
  EXPECT_EQ(bools.error().text(), "The elements of decoder is less than n(1099511627776)");

  // A billion-value run, after a literal group: counted at once.
  const std::vector<std::uint8_t> up =
      hex("01 06 80 A8 D6 B9 07 02 80 A8 D6 B9 07 02");  // 3, then +1 twice 1e9 times
  // One literal and two runs of 1e9 make 2'000'000'001 values. The last value is 2'000'000'003,
  // which fits uint64_t.
  EXPECT_EQ(detail::DeltaRleCore<std::uint64_t>(up).count_rest(), 2'000'000'001u);
  // Read as AnyRle, the bytes hold the deltas, one for each value, hence the same count.
  EXPECT_EQ(detail::AnyRleCore<i128>(up).count_rest(), 2'000'000'001u);
  // 3, then -1 a billion times: a size fails at the fourth step.
  auto down = detail::DeltaRleCore<std::uint64_t>(hex("01 06 80 A8 D6 B9 07 01")).count_rest();
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error().text(), "-1 cannot be safely converted from i128");
  // The lowest value is 3 - 1e9 = -999'999'997, which int32_t can hold, so the same run is counted
  // in full.
  EXPECT_EQ(detail::DeltaRleCore<std::int32_t>(hex("01 06 80 A8 D6 B9 07 01")).count_rest(),
            1'000'000'001u);
  // 2147483000, then +1 a billion times: a 32-bit signed value fails at the
  // 648th step.
  auto up_i32 =
      detail::DeltaRleCore<std::int32_t>(hex("01 F0 F5 FF FF 0F 80 A8 D6 B9 07 02")).count_rest();
  ASSERT_FALSE(up_i32.has_value());
  EXPECT_EQ(up_i32.error().text(), "2147483648 cannot be safely converted from i128");
}

// Counting a DeltaRle stream run by run agrees with decoding it value by
// value, at the edges of every target type.
template <class T>
void expect_count_agrees(const std::vector<std::uint8_t>& bytes) {
  // The error text names the value that did not fit, so equal errors mean that the count found the
  // same first bad value as the decoder.
  auto counted = detail::DeltaRleCore<T>(bytes).count_rest();
  auto decoded = DeltaRleDecoder<T>(bytes).decode();
  // ASSERT returns from this helper alone, so the calling test goes on to its next check. It also
  // keeps decoded->size() from being reached when decoding failed.
  ASSERT_EQ(counted.has_value(), decoded.has_value());
  if (counted) {
    EXPECT_EQ(*counted, decoded->size());
  } else {
    EXPECT_EQ(counted.error(), decoded.error());
  }
}

TEST(DorvColumnarDeltaRle, RunCountsAgreeWithDecoding) {
  std::mt19937_64 rng(11);
  // Limits of the four target types and values next to them, held as i128 so that the sums below
  // do not wrap.
  const i128 edges[] = {0,
                        1,
                        -1,
                        2,
                        255,
                        4'294'967'295,
                        4'294'967'296,
                        2'147'483'647,
                        -2'147'483'648,
                        INT64_MAX,
                        INT64_MIN,
                        static_cast<i128>(UINT64_MAX)};
  for (int round = 0; round < 1000; ++round) {
    std::vector<i128> values;
    // Starts at most 3 away from an edge, on either side; UINT64_MAX + 3, for one, is out of range
    // for the four types at once.
    i128 v = edges[rng() % std::size(edges)] + static_cast<i128>(rng() % 7) - 3;
    for (int group = 0; group < 4; ++group) {
      // Large steps leave a range within a few values, divided ones further into a run, and steps
      // of -2 to 2 creep over an edge.
      i128 step = rng() % 2 ? edges[rng() % std::size(edges)] / (1 + rng() % 1000)
                            : static_cast<i128>(rng() % 5) - 2;
      std::size_t repeat = 1 + rng() % 300;
      for (std::size_t i = 0; i < repeat; ++i) {
        values.push_back(v);
        // v also moves after the last push, so the next group's first delta still has the old
        // step. At most 1200 steps, each below 2^64 in size, stay far inside i128.
        v += step;
      }
    }
    std::vector<std::uint8_t> bytes = delta_rle(values);
    // One column is read as four types, so it may be valid for one and an error for another; both
    // outcomes are compared.
    expect_count_agrees<std::uint32_t>(bytes);
    expect_count_agrees<std::int32_t>(bytes);
    expect_count_agrees<std::uint64_t>(bytes);
    expect_count_agrees<std::int64_t>(bytes);
  }
}

TEST(DorvColumnarError, DisplayAndDebugForms) {
  EXPECT_EQ(ColumnarError::rle_encode("x").message(), "`x` during rle encoding");
  EXPECT_EQ(ColumnarError::rle_decode("x").message(), "`x` during rle decoding");
  EXPECT_EQ(ColumnarError::serialize(SerializeErrorKind::end_of_input).message(),
            "compact serializer error: unexpected end of input");
  EXPECT_EQ(ColumnarError::rle_decode("Invalid count").debug(),
            "RleDecodeError(\"Invalid count\")");
  EXPECT_EQ(ColumnarError::rle_encode("x").debug(), "RleEncodeError(\"x\")");
  // The debug form has its own name for the kind: bad_option_tag prints as DeserializeBadOption.
  EXPECT_EQ(ColumnarError::serialize(SerializeErrorKind::bad_option_tag).debug(),
            "SerializeError(DeserializeBadOption)");
}

// Both run-length kinds become a decode error, the encoding one included, with their full message
// inside. A serializer error becomes Unknown Error instead, so the Decode error prefix does not
// cover a malformed varint.
TEST(DorvColumnarError, ConvertsToTheEngineError) {
  EXPECT_EQ(to_dorv_error(ColumnarError::rle_decode("Invalid count")).message(),
            "Decode error: (Failed to decode Columnar: `Invalid count` during rle decoding)");
  EXPECT_EQ(to_dorv_error(ColumnarError::rle_encode("delta overflow 64 bits")).message(),
            "Decode error: (Failed to decode Columnar: `delta overflow 64 bits` during rle "
            "encoding)");
  EXPECT_EQ(to_dorv_error(ColumnarError::serialize(SerializeErrorKind::bad_varint)).message(),
            "Unknown Error (compact serializer error: malformed variable-length integer)");
}

}  // namespace
}  // namespace dorv::columnar
