// The tracker's elements: the contents of a span, and when spans join and
// how they are cut.
#include <gtest/gtest.h>

#include "dorv/internal/container/richtext/tracker/fugue_span.h"

namespace dorv::internal::tracker {
namespace {

using common::CompactId;
using common::ID;
using common::IdFull;

// The result of try_from is dereferenced unchecked, so call this only with a peer and counter that
// CompactId accepts.
CompactId cid(common::PeerID peer, common::Counter counter) {
  return *CompactId::try_from(ID{peer, counter});
}

// Each row pairs a factory with the length, the variant value and the debug string it must give;
// the debug string also labels a failing row.
TEST(TrackerRichtextChunk, ContentsLengthsAndForms) {
  struct Case {
    RichtextChunk chunk;
    std::uint32_t len;
    RichtextChunkValue::Variant value;
    std::string debug;
  };
  const Case cases[] = {
      {RichtextChunk::text(3, 5), 2, RichtextChunkValue::Text{3, 5}, "Text(3..5)"},
      {RichtextChunk::unknown(7), 7, RichtextChunkValue::Unknown{7}, "Unknown(7)"},
      {RichtextChunk::style_anchor(2, AnchorType::Start), 1,
       RichtextChunkValue::StyleAnchor{2, AnchorType::Start},
       "StyleAnchor { id: 2, anchor_type: Start }"},
      {RichtextChunk::style_anchor(4, AnchorType::End), 1,
       RichtextChunkValue::StyleAnchor{4, AnchorType::End},
       "StyleAnchor { id: 4, anchor_type: End }"},
      {RichtextChunk::move_anchor(), 1, RichtextChunkValue::MoveAnchor{}, "MoveAnchor"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.chunk.len(), c.len) << c.debug;
    EXPECT_EQ(c.chunk.value(), c.value) << c.debug;
    EXPECT_EQ(to_debug_string(c.chunk), c.debug);
  }
  // The forms without text report starts at the very top of the 32-bit range, a different one for
  // each form. The anchor's id does not show in them: the id here is 2, yet start() gives
  // 0xFFFFFFFE.
  EXPECT_EQ(RichtextChunk::style_anchor(2, AnchorType::Start).start(), 0xFFFF'FFFEu);
  EXPECT_EQ(RichtextChunk::style_anchor(2, AnchorType::End).start(), 0xFFFF'FFFDu);
  EXPECT_EQ(RichtextChunk::move_anchor().start(), 0xFFFF'FFFCu);
  // Start and end are equal here although the table above expects a length of 1, so the length of
  // this form cannot be had from end minus start.
  EXPECT_EQ(RichtextChunk::move_anchor().end(), 0xFFFF'FFFCu);
  EXPECT_EQ(RichtextChunk::unknown(7).start(), 0xFFFF'FFFFu);
}

TEST(TrackerRichtextChunk, JoiningAndSlicing) {
  struct Join {
    RichtextChunk left, right;
    bool joins;
    std::string joined;
  };
  // Text joins only where the left end equals the right start: 0..3 takes 3..5, but 4..5 leaves a
  // gap. Unknown chunks simply add their lengths, 2 + 3 = 5. Anchors stay apart even when both
  // sides are equal.
  const Join joins[] = {
      {RichtextChunk::text(0, 3), RichtextChunk::text(3, 5), true, "Text(0..5)"},
      {RichtextChunk::text(0, 3), RichtextChunk::text(4, 5), false, ""},
      {RichtextChunk::unknown(2), RichtextChunk::unknown(3), true, "Unknown(5)"},
      {RichtextChunk::text(0, 3), RichtextChunk::unknown(3), false, ""},
      {RichtextChunk::move_anchor(), RichtextChunk::move_anchor(), false, ""},
      {RichtextChunk::style_anchor(1, AnchorType::Start),
       RichtextChunk::style_anchor(1, AnchorType::Start), false, ""},
  };
  for (const Join& j : joins) {
    // A fatal check, so the merges below run only on pairs that can_merge has accepted.
    ASSERT_EQ(j.left.can_merge(j.right), j.joins) << to_debug_string(j.left);
    if (!j.joins)
      continue;
    RichtextChunk a = j.left;
    a.merge_right(j.right);
    RichtextChunk b = j.right;
    b.merge_left(j.left);
    EXPECT_EQ(to_debug_string(a), j.joined);
    // Extending the left chunk and extending the right one must end in the same chunk.
    EXPECT_EQ(a, b);
  }
  // Slice bounds are offsets into the chunk, not text positions: 10 + 2 = 12 and 10 + 5 = 15. An
  // unknown chunk keeps only the new length, 5 - 2 = 3.
  EXPECT_EQ(RichtextChunk::text(10, 20).slice(2, 5), RichtextChunk::text(12, 15));
  EXPECT_EQ(RichtextChunk::unknown(9).slice(2, 5), RichtextChunk::unknown(3));
  EXPECT_EQ(RichtextChunk::move_anchor().slice(0, 1), RichtextChunk::move_anchor());
}

// Peer 5's run of four elements from counter 10, anchored on 9@5.
FugueSpan run(common::Counter counter = 10, std::uint32_t text = 100, std::uint32_t len = 4) {
  FugueSpan s;
  // The lamport keeps a fixed distance of 20 from the counter, so runs built at adjoining counters
  // adjoin in lamport too: 10 gives 30, and 14 gives 34, just after a run of four.
  s.id = IdFull{5, static_cast<common::Lamport>(counter + 20), counter};
  s.real_id = cid(5, counter);
  s.origin_left = cid(5, counter - 1);
  s.origin_right = cid(7, 3);
  s.content = RichtextChunk::text(text, text + len);
  return s;
}

TEST(TrackerFugueSpan, JoinsOnlyARunThatContinuesIt) {
  // The left run holds counters 10..13, lamports 30..33 and text 100..104. The right one goes on
  // in all three, from 14, 34 and 104, and its left origin is the last element of the left run,
  // 13@5.
  const FugueSpan left = run();
  FugueSpan right = run(14, 104, 2);
  right.origin_left = cid(5, 13);
  ASSERT_TRUE(left.can_merge(right));
  FugueSpan joined = left;
  joined.merge_right(right);
  // The joined span has 4 + 2 = 6 elements and keeps the identity and left origin of its first
  // element.
  EXPECT_EQ(joined.rle_len(), 6u);
  EXPECT_EQ(joined.id.counter, 10);
  EXPECT_EQ(joined.origin_left, cid(5, 9));
  FugueSpan from_left = right;
  from_left.merge_left(left);
  EXPECT_EQ(to_debug_string(from_left), to_debug_string(joined));

  struct Breaks {
    const char* what;
    void (*change)(FugueSpan&);
  };
  // Each row spoils one property of a span that was just shown to join, so a failure names the
  // condition that was missed. Setting diff_status on one side is enough, even to a default
  // Status.
  const Breaks breaks[] = {
      {"another peer", [](FugueSpan& s) { s.id.peer = 6; }},
      {"another status", [](FugueSpan& s) { s.status.delete_times = 1; }},
      {"a second status", [](FugueSpan& s) { s.diff_status = Status{}; }},
      {"a counter gap", [](FugueSpan& s) { s.id.counter += 1; }},
      {"a lamport gap", [](FugueSpan& s) { s.id.lamport += 1; }},
      {"another left origin", [](FugueSpan& s) { s.origin_left = cid(5, 12); }},
      {"no left origin", [](FugueSpan& s) { s.origin_left.reset(); }},
      {"another right origin", [](FugueSpan& s) { s.origin_right = cid(7, 4); }},
      {"text that does not touch", [](FugueSpan& s) { s.content = RichtextChunk::text(105, 107); }},
      {"no true identity", [](FugueSpan& s) { s.real_id.reset(); }},
      {"a true identity that does not continue", [](FugueSpan& s) { s.real_id = cid(5, 15); }},
  };
  for (const Breaks& b : breaks) {
    // A fresh copy for each row keeps the changes from piling up.
    FugueSpan other = right;
    b.change(other);
    EXPECT_FALSE(left.can_merge(other)) << b.what;
  }
}

TEST(TrackerFugueSpan, PlaceholderRunsJoinWithoutIdentity) {
  FugueSpan a;
  a.id = IdFull{kPlaceholderPeer, 0, 0};
  a.content = RichtextChunk::unknown(3);
  // The tail must be cut before the next line shortens a to its first element.
  FugueSpan b = a.slice(1, 3);
  a = a.slice(0, 1);
  EXPECT_TRUE(a.can_merge(b));
  // An identity on one side only is enough to keep the two apart.
  b.real_id = cid(99, 1);
  EXPECT_FALSE(a.can_merge(b));
}

TEST(TrackerFugueSpan, SlicesMoveIdentitiesAndTheLeftOrigin) {
  const FugueSpan s = run();
  const FugueSpan head = s.slice(0, 2);
  EXPECT_EQ(head.id.counter, 10);
  EXPECT_EQ(head.origin_left, cid(5, 9));
  EXPECT_EQ(head.content, RichtextChunk::text(100, 102));
  // Cutting two elements in moves counter 10 to 12 and lamport 30 to 32. The left origin becomes
  // 11@5, the element just before the cut, while the right origin stays that of the whole run.
  // This is what lets the two halves join again below.
  const FugueSpan tail = s.slice(2, 4);
  EXPECT_EQ(tail.id.counter, 12);
  EXPECT_EQ(tail.id.lamport, 32u);
  EXPECT_EQ(tail.real_id, cid(5, 12));
  EXPECT_EQ(tail.origin_left, cid(5, 11));
  EXPECT_EQ(tail.origin_right, s.origin_right);
  EXPECT_EQ(tail.content, RichtextChunk::text(102, 104));
  EXPECT_TRUE(head.can_merge(tail));
}

TEST(TrackerFugueSpan, UpdatesWithSplitKeepTheLeftmostPiece) {
  struct Case {
    std::size_t from, to;
    std::vector<std::string> pieces;  // this span, then the pieces returned, "*" marks the updated
  };
  // The span itself keeps the leftmost piece, updated or not, and the others come back in order.
  // For 1..3 it keeps 100..101, first is the updated 101..103 and second is 103..104. The empty
  // range 2..2 neither cuts nor updates.
  const Case cases[] = {
      {0, 4, {"*Text(100..104)"}},
      {0, 1, {"*Text(100..101)", "Text(101..104)"}},
      {3, 4, {"Text(100..103)", "*Text(103..104)"}},
      {1, 3, {"Text(100..101)", "*Text(101..103)", "Text(103..104)"}},
      {2, 2, {"Text(100..104)"}},
  };
  for (const Case& c : cases) {
    FugueSpan s = run();
    btree::UpdateSplit<FugueSpan> out =
        s.update_with_split(c.from, c.to, [](FugueSpan& piece) { piece.status.future = true; });
    std::vector<std::string> got;
    const auto form = [](const FugueSpan& p) {
      return (p.status.future ? "*" : "") + to_debug_string(p.content);
    };
    got.push_back(form(s));
    if (out.first)
      got.push_back(form(*out.first));
    if (out.second)
      got.push_back(form(*out.second));
    EXPECT_EQ(got, c.pieces) << c.from << ".." << c.to;
  }
}

}  // namespace
}  // namespace dorv::internal::tracker
