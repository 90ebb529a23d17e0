// Version vectors and their persistent form: clamped comparisons, the
// difference, the spans one holds beyond another, the extension, the serial
// form and the sharing of the persistent trie.
#include "dorv/internal/version/version_vector.h"

#include <gtest/gtest.h>

#include <compare>
#include <random>
#include <set>

namespace dorv::internal {
namespace {

using common::CounterSpan;
using common::IdSpan;

constexpr common::PeerID A = 1, B = 2, C = 3;

TEST(VersionVector, ComparisonsClampAbsentAndNonPositiveValues) {
  struct Case {
    VersionVector a, b;
    std::partial_ordering order;
  };
  const Case cases[] = {
      {{{A, 3}}, {{A, 3}, {B, 0}}, std::partial_ordering::equivalent},
      {{{A, -2}}, {}, std::partial_ordering::equivalent},
      {{}, {}, std::partial_ordering::equivalent},
      {{}, {{B, 1}}, std::partial_ordering::less},
      {{{A, 3}}, {{A, 3}, {B, 1}}, std::partial_ordering::less},
      {{{A, 3}, {B, 1}}, {{A, 3}}, std::partial_ordering::greater},
      {{{A, 3}, {B, 1}}, {{A, 2}, {B, 2}}, std::partial_ordering::unordered},
      {{{A, 3}, {B, -5}}, {{A, 3}, {C, 0}}, std::partial_ordering::equivalent},
      {{{A, 1}}, {{B, 1}}, std::partial_ordering::unordered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_debug_string(c.a) + " vs " + to_debug_string(c.b));
    EXPECT_EQ(c.a.partial_cmp(c.b), c.order);
    // Equality has to follow the clamped comparison: a counter of zero or below counts the same as
    // an absent peer.
    EXPECT_EQ(c.a == c.b, c.order == std::partial_ordering::equivalent);
    // Comparing zero with an ordering reverses it: less becomes greater, while equivalent and
    // unordered stay as they are. Each case thus also checks the opposite direction.
    EXPECT_EQ(c.b.partial_cmp(c.a), 0 <=> c.order);
  }
}

TEST(VersionVector, DiffSplitsWhatEachSideHolds) {
  const VersionVector a{{A, 5}, {B, 2}};
  const VersionVector b{{A, 3}, {C, 4}};
  const auto d = a.diff(b);
  EXPECT_EQ(d.only_in_self.size(), 2u);
  // Spans are half-open and start where the other side ends: 5 against 3 leaves 3 to 5. A peer the
  // other side lacks starts at 0, as B does.
  EXPECT_EQ(d.only_in_self.at(A), (CounterSpan{3, 5}));
  EXPECT_EQ(d.only_in_self.at(B), (CounterSpan{0, 2}));
  EXPECT_EQ(d.only_in_other.size(), 1u);
  EXPECT_EQ(d.only_in_other.at(C), (CounterSpan{0, 4}));

  // Clamped: a negative entry on one side against a positive one.
  const auto e = VersionVector{{A, -3}}.diff(VersionVector{{A, 2}, {B, 0}});
  // The -3 counts as 0, so the other side's span for A starts at 0 and not at -3. B's 0 would give
  // an empty span, so it gets no entry at all.
  EXPECT_TRUE(e.only_in_self.empty());
  EXPECT_EQ(e.only_in_other.at(A), (CounterSpan{0, 2}));
  EXPECT_FALSE(e.only_in_other.contains(B));
}

TEST(VersionVector, SubIterYieldsOnlyWhatThisOneHoldsBeyond) {
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // argument at the commas inside the braces.
  EXPECT_TRUE((VersionVector{{A, 5}, {B, 0}}.sub_iter(VersionVector{{A, 7}}).empty()));
  EXPECT_EQ((VersionVector{{A, 5}, {B, 0}}.sub_len(VersionVector{{A, 7}})), 0u);

  const VersionVector a{{A, 5}, {B, 3}};
  const VersionVector b{{A, 2}, {B, -4}};
  // Collected in a set so that the test does not rely on the order in which the peers come.
  std::set<std::pair<common::PeerID, std::pair<int, int>>> spans;
  for (const IdSpan& s : a.sub_iter(b)) {
    spans.insert({s.peer, {s.counter.start, s.counter.end}});
  }
  EXPECT_EQ(spans, (decltype(spans){{A, {2, 5}}, {B, {0, 3}}}));
  // A adds 5 - 2 = 3 and B adds 3 - 0 = 3, its -4 on the other side being clamped to 0.
  EXPECT_EQ(a.sub_len(b), 6u);
}

TEST(VersionVector, ExtendTakesTheGreaterClampedValueAndSkipsNonPositive) {
  VersionVector v{{A, 4}, {B, -2}, {C, 9}};
  ImVersionVector other;
  other.insert(A, 2);
  other.insert(B, 3);
  other.insert(C, 0);
  other.insert(7, -1);
  other.insert(8, 6);
  v.extend_to_include_vv(other);
  EXPECT_EQ(v.get(A), 4);
  EXPECT_EQ(v.get(B), 3);
  EXPECT_EQ(v.get(C), 9);
  // A peer whose incoming counter is not positive gets no entry, which differs from an entry
  // holding 0. In the same way C's incoming 0 leaves the 9 in place.
  EXPECT_EQ(v.get(7), std::nullopt);
  EXPECT_EQ(v.get(8), 6);

  // The persistent form has to merge by the same rules: B's negative value gives way to 3, and C's
  // 0 creates no entry.
  ImVersionVector im;
  im.insert(B, -2);
  im.extend_to_include_vv(other);
  EXPECT_EQ(im.get(B), 3);
  EXPECT_EQ(im.get(C), std::nullopt);
  EXPECT_EQ(im.get(8), 6);
}

TEST(VersionVector, SerialFormRoundTripsAndReadsBytesAsWritten) {
  // The values sit at the edges: a peer that needs more than one byte, a negative counter, the
  // largest peer and the largest 32-bit counter.
  const VersionVector v{{A, 3}, {300, -1}, {~0ull, 2147483647}};
  const auto bytes = v.encode();
  const auto back = VersionVector::decode(bytes);
  ASSERT_TRUE(back);
  // The raw entries are compared because the vector's own equality clamps, and would not notice if
  // the entry with -1 were lost.
  EXPECT_EQ(back->entries(), v.entries());

  // One entry {150: -1}: count, LEB128 peer 96 01, zigzag counter 01.
  const std::vector<std::uint8_t> one = {0x01, 0x96, 0x01, 0x01};
  EXPECT_EQ((VersionVector{{150, -1}}.encode()), one);

  // A repeated peer keeps the value read last.
  const std::vector<std::uint8_t> twice = {0x02, 0x05, 0x02, 0x05, 0x08};
  const auto last = VersionVector::decode(twice);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->size(), 1u);
  // The zigzag bytes 02 and 08 stand for 1 and 4; the second replaces the first, and the size
  // stays at one.
  EXPECT_EQ(last->get(5), 4);
}

TEST(VersionVector, DecodeErrors) {
  using common::WireErrorKind;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    WireErrorKind kind;
  };
  const Case cases[] = {
      {"empty input", {}, WireErrorKind::end_of_input},
      {"count beyond the input", {0x03, 0x01, 0x02}, WireErrorKind::end_of_input},
      {"ends inside the peer", {0x01, 0x80}, WireErrorKind::end_of_input},
      {"ends before the counter", {0x01, 0x05, 0x80}, WireErrorKind::end_of_input},
      {"counter's fifth byte above 0x0F",
       {0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x10},
       WireErrorKind::bad_varint},
      {"counter of six bytes",
       {0x01, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       WireErrorKind::bad_varint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = VersionVector::decode(c.bytes);
    ASSERT_FALSE(r);
    // The kind separates input that stops too early from a malformed number. Four bytes of a
    // varint carry 28 bits, so the fifth may add four more, up to 0x0F, and it may not announce a
    // sixth byte.
    EXPECT_EQ(r.error().kind, c.kind);
  }
  // The largest fifth byte is accepted.
  EXPECT_TRUE(
      VersionVector::decode(std::vector<std::uint8_t>{0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
}

TEST(ImVersionVector, CopiesShareUntilWrittenAndAgreeWithAPlainMap) {
  // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
  std::mt19937_64 rng(40);
  ImVersionVector im;
  PeerMap model;
  std::vector<std::pair<ImVersionVector, PeerMap>> snapshots;
  for (int i = 0; i < 3000; ++i) {
    // About one peer in four is drawn from the whole 64-bit range, the rest from 0 to 499, so that
    // new peers and overwrites of existing ones both occur often.
    const common::PeerID peer = rng() % 4 == 0 ? rng() : rng() % 500;
    // The cast comes before the subtraction, which keeps it signed: the counters run from -100 to
    // 1899.
    const auto counter = static_cast<common::Counter>(rng() % 2000) - 100;
    im.insert(peer, counter);
    model[peer] = counter;
    // Takes 12 snapshots, at steps 0, 250 and so on up to 2750. Each shares its root with the live
    // vector until the next insert, which must not change what the snapshot reads.
    if (i % 250 == 0) {
      snapshots.emplace_back(im, model);
      EXPECT_TRUE(snapshots.back().first.shares_root_with(im));
    }
  }
  EXPECT_EQ(im.size(), model.size());
  std::size_t seen = 0;
  im.for_each([&](common::PeerID peer, common::Counter counter) {
    ++seen;
    // at throws for a peer the model does not know; the count below catches entries that were left
    // out.
    EXPECT_EQ(model.at(peer), counter);
  });
  EXPECT_EQ(seen, model.size());
  // Every earlier copy still reads what it held.
  for (const auto& [copy, then] : snapshots) {
    EXPECT_EQ(copy.size(), then.size());
    for (const auto& [peer, counter] : then) {
      EXPECT_EQ(copy.get(peer), counter);
    }
  }
  EXPECT_EQ(im.get(123456789), std::nullopt);
  const auto vv = VersionVector::from_im_vv(im);
  // Raw entries again, so zero and negative counters must survive the conversion too. The equality
  // on the way back clamps, and so checks less.
  EXPECT_EQ(vv.entries(), model);
  EXPECT_EQ(ImVersionVector::from_vv(vv), im);
}

TEST(ImVersionVector, EqualityClampsLikeTheVector) {
  ImVersionVector a, b;
  a.insert(A, 3);
  b.insert(A, 3);
  b.insert(B, 0);
  b.insert(C, -7);
  EXPECT_EQ(a, b);
  // With a counter of 1 the peer C begins to count, and the two vectors differ; its -7 made no
  // difference before.
  b.insert(C, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(to_debug_string(a), "ImVersionVector({1: 3})");
}

TEST(VersionVector, DebugForm) {
  // The text lists peers in ascending order and shows the stored -1 as it is, without clamping.
  EXPECT_EQ(to_debug_string(VersionVector{{B, 4}, {A, -1}}), "VersionVector({1: -1, 2: 4})");
  EXPECT_EQ(to_debug_string(VersionVector{}), "VersionVector({})");
}

}  // namespace
}  // namespace dorv::internal
