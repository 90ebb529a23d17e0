// Identifiers and spans: byte forms, texts, conversions, join and slice rules.
#include "dorv/common/ids.h"

#include <gtest/gtest.h>

#include "dorv/common/error.h"
#include "dorv/rle/rle.h"

namespace dorv::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checked at compile time; the push_rle_element calls in SpanJoins depend on IdSpan being
// joinable.
static_assert(rle::Mergable<IdSpan>);
static_assert(rle::Sliceable<IdSpan>);

// The peer fills the first eight bytes and the counter the last four, both big-endian. Counters
// are two's complement, so -1 becomes ff ff ff ff and its key sorts after that of counter 0,
// unlike in the ID ordering checked below.
TEST(DorvIds, KeyFormVectors) {
  struct Case {
    ID id;
    Bytes bytes;
  };
  const Case cases[] = {
      {{1, 2}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2}},
      {{1, -1}, {0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff}},
      {{UINT64_MAX, INT32_MIN}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x80, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto bytes = c.id.to_bytes();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), c.bytes);
    EXPECT_EQ(ID::from_bytes(c.bytes), c.id);
  }
  // Keys of one peer sort by counter in byte order.
  EXPECT_LT((ID{3, 9}.to_bytes()), (ID{3, 10}.to_bytes()));
}

// Tries empty input and the lengths on either side of 12; the message must report the length that
// was given.
TEST(DorvIds, KeyFormRefusesOtherLengths) {
  for (std::size_t n : {0u, 11u, 13u}) {
    const Bytes bytes(n, 0);
    auto r = ID::from_bytes(bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Decode error: (Invalid ID bytes. Expected 12 bytes but got " +
                                       std::to_string(n) + " bytes)");
  }
}

// The peer is an unsigned varint, followed by the counter as a zigzag varint. For {300, 5}, 300
// gives ac 02, and 5 becomes 10, written 0a.
TEST(DorvIds, CompactFormVectors) {
  struct Case {
    ID id;
    Bytes bytes;
  };
  const Case cases[] = {
      {{1, -1}, {0x01, 0x01}},
      {{300, 5}, {0xac, 0x02, 0x0a}},
      {{0, INT32_MAX}, {0x00, 0xfe, 0xff, 0xff, 0xff, 0x0f}},
  };
  for (const auto& c : cases) {
    Bytes out;
    c.id.write_to(out);
    EXPECT_EQ(out, c.bytes);
    WireReader in(out);
    EXPECT_EQ(ID::read_from(in), c.id);
    EXPECT_TRUE(in.at_end());
  }
  // Peer 01 reads well, so the error comes from the counter, whose fifth byte 0x10 sets bit 32,
  // one past the 32-bit range.
  const Bytes bad_counter = {0x01, 0xff, 0xff, 0xff, 0xff, 0x10};
  WireReader in(bad_counter);
  EXPECT_EQ(ID::read_from(in).error().kind, WireErrorKind::bad_varint);
  // 0x81 announces a further byte, but the input ends there.
  const Bytes truncated = {0x81};
  WireReader in2(truncated);
  EXPECT_EQ(ID::read_from(in2).error().kind, WireErrorKind::end_of_input);
}

// ID prints as counter@peer in both forms, while TreeID uses that short form only in to_string and
// spells out its fields for debugging.
TEST(DorvIds, TextForms) {
  EXPECT_EQ(to_string(ID{7, 12}), "12@7");
  EXPECT_EQ(to_debug_string(ID{7, 12}), "12@7");
  EXPECT_EQ(to_string(TreeID{7, -3}), "-3@7");
  EXPECT_EQ(to_debug_string(TreeID{7, -3}), "TreeID { peer: 7, counter: -3 }");
  EXPECT_EQ(to_debug_string(IdLp{7, 4}), "L4@7");
  EXPECT_EQ(to_debug_string(IdFull{1, 2, 3}), "IdFull { peer: 1, lamport: 2, counter: 3 }");
  EXPECT_EQ(to_debug_string(*CompactId::try_from({1, 5})), "CompactId { peer: 1, counter: 5 }");
  EXPECT_EQ(to_debug_string(CompactIdLp::make(1, 9)), "CompactIdLp { peer: 1, lamport: 9 }");
  EXPECT_EQ(to_debug_string(CounterSpan{3, 1}), "3~1");
  EXPECT_EQ(to_debug_string(IdSpan{2, {0, 4}}), "IdSpan { peer: 2, counter: 0~4 }");
}

// ID compares the peer first and then the signed counter. IdLp compares the lamport first and uses
// the peer only to break ties.
TEST(DorvIds, Ordering) {
  EXPECT_LT((ID{1, 100}), (ID{2, -5}));
  EXPECT_LT((ID{1, -1}), (ID{1, 0}));
  EXPECT_LT((IdLp{9, 1}), (IdLp{1, 2}));  // lamport first
  EXPECT_LT((IdLp{1, 2}), (IdLp{9, 2}));
}

// The compact types cannot hold the largest counter or lamport. try_from reports that as nullopt,
// while inc and make end the process.
TEST(DorvIds, CompactIds) {
  EXPECT_EQ(CompactId::try_from({1, INT32_MAX}), std::nullopt);
  auto c = CompactId::try_from({1, -1});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->to_id(), (ID{1, -1}));
  EXPECT_EQ(c->inc(5).to_id(), (ID{1, 4}));
  EXPECT_EQ(CompactIdLp::try_from({1, UINT32_MAX}), std::nullopt);
  EXPECT_EQ(CompactIdLp::try_from({1, 0})->to_idlp(), (IdLp{1, 0}));
  // The start value is accepted; adding 2 reaches INT32_MAX, so the check must sit in inc as well
  // as in try_from.
  EXPECT_DEATH(CompactId::try_from({1, INT32_MAX - 2})->inc(2), "2147483647");
  EXPECT_DEATH(CompactIdLp::make(1, UINT32_MAX), "4294967295");
}

TEST(DorvIds, SetStartAndSlice) {
  struct SetStart {
    CounterSpan span;
    Counter s;
    CounterSpan want;
  };
  // A new start is held at the end of the span and never crosses it: {3, 6} moved to 10 gives {6,
  // 6}, and the backward {6, 3} moved to 1 gives {3, 3}. Moving away from the end is allowed, as 8
  // shows for {6, 3}.
  const SetStart set_starts[] = {
      {{3, 6}, 10, {6, 6}}, {{3, 6}, 4, {4, 6}}, {{6, 3}, 1, {3, 3}},
      {{6, 3}, 8, {8, 3}},  {{5, 5}, 2, {5, 5}},
  };
  for (const auto& c : set_starts) {
    CounterSpan s = c.span;
    s.set_start(c.s);
    EXPECT_EQ(s, c.want);
  }
  struct Slice {
    CounterSpan span;
    std::size_t from, to;
    CounterSpan want;
  };
  // Offsets count from the start in the direction of the span, so {6, 3} cut from 1 to 3 runs from
  // 6-1=5 to 6-3=3. An empty cut keeps its position, giving {6, 6}.
  const Slice slices[] = {
      {{3, 6}, 0, 3, {3, 6}},
      {{3, 6}, 1, 2, {4, 5}},
      {{6, 3}, 1, 3, {5, 3}},
      {{6, 3}, 0, 0, {6, 6}},
      {{INT32_MIN, INT32_MAX}, 1, 2, {INT32_MIN + 1, INT32_MIN + 2}},
  };
  for (const auto& c : slices)
    EXPECT_EQ(c.span.slice(c.from, c.to), c.want);
  // The distance is 2^32-1, which a signed 32-bit subtraction could not hold.
  EXPECT_EQ((CounterSpan{INT32_MIN, INT32_MAX}.content_len()), UINT32_MAX);
  // Parentheses keep the comma in {3, 6} from splitting the macro argument.
  EXPECT_DEATH(CounterSpan({3, 6}).slice(2, 1), "assertion failed: from <= to");
  EXPECT_DEATH(CounterSpan({3, 6}).slice(0, 4), "assertion failed: to - from <= content_len\\(\\)");
}

TEST(DorvIds, SpanJoins) {
  struct Case {
    CounterSpan a, b;
    std::optional<CounterSpan> joined;
  };
  // The end is exclusive in both directions. A span of one counter has no fixed direction: {6, 7}
  // holds just 6 and {5, 6} just 5, so together they run backward as {6, 4}. Longer spans join
  // only when both run the same way, which is why {3, 6} refuses {6, 4}.
  const Case cases[] = {
      {{5, 6}, {6, 7}, CounterSpan{5, 7}},
      {{6, 7}, {5, 6}, CounterSpan{6, 4}},
      {{3, 6}, {6, 4}, std::nullopt},
      {{3, 6}, {6, 7}, CounterSpan{3, 7}},
      {{6, 3}, {3, 2}, CounterSpan{6, 2}},
      {{5, 6}, {6, 9}, CounterSpan{5, 9}},
      {{5, 6}, {4, 1}, CounterSpan{5, 1}},
      {{5, 6}, {6, 3}, std::nullopt},
      {{3, 6}, {6, 9}, CounterSpan{3, 9}},
      {{3, 6}, {7, 9}, std::nullopt},
      {{9, 6}, {6, 3}, CounterSpan{9, 3}},
      // Joins whose result would leave the 32-bit range are refused.
      {{INT32_MAX - 1, INT32_MAX}, {INT32_MAX, INT32_MAX - 1}, std::nullopt},
      {{INT32_MAX - 1, INT32_MAX}, {INT32_MAX, INT32_MAX}, std::nullopt},
  };
  for (const auto& c : cases) {
    IdSpan a{1, c.a};
    const IdSpan b{1, c.b};
    // The assertion stops the test on a wrong answer, so merge below is called only on pairs that
    // is_mergable has accepted.
    ASSERT_EQ(a.is_mergable(b), c.joined.has_value())
        << to_debug_string(c.a) << " + " << to_debug_string(c.b);
    if (c.joined) {
      a.merge(b);
      EXPECT_EQ(a.counter, *c.joined);
    }
  }
  // The counters touch, but spans of different peers must stay apart.
  EXPECT_FALSE((IdSpan{1, {5, 6}}.is_mergable(IdSpan{2, {6, 7}})));
  std::vector<IdSpan> v;
  // The result tells whether the element was joined to the last one: false for the first, which is
  // appended, and true for the second, which extends it.
  EXPECT_FALSE(rle::push_rle_element(v, IdSpan{1, {0, 2}}));
  EXPECT_TRUE(rle::push_rle_element(v, IdSpan{1, {2, 3}}));
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].counter, (CounterSpan{0, 3}));
}

TEST(DorvIds, SliceRangeOn) {
  struct Case {
    IdSpan a, b;
    std::optional<OffsetRange> want;
  };
  // The result is the overlap in offsets of the second span. {4, 8} on {2, 6} overlaps in [4, 6),
  // and taking off the start 2 gives {2, 4}. Spans that merely touch, or belong to different
  // peers, give nullopt.
  const Case cases[] = {
      {{1, {2, 5}}, {1, {0, 10}}, OffsetRange{2, 5}},
      {{1, {0, 10}}, {1, {2, 5}}, OffsetRange{0, 3}},
      {{1, {4, 8}}, {1, {2, 6}}, OffsetRange{2, 4}},
      {{1, {0, 2}}, {1, {2, 4}}, std::nullopt},
      {{1, {0, 3}}, {2, {0, 3}}, std::nullopt},
      {{1, {5, 2}}, {1, {0, 4}}, OffsetRange{2, 4}},  // taken as [2, 5)
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.a.get_slice_range_on(c.b), c.want);
}

}  // namespace
}  // namespace dorv::common
