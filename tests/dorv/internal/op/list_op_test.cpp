// List operations: delete-span merges and slices checked against the
// deletions they stand for, text slices by Unicode scalar values, placeholder
// inserts, and the debug texts.
#include "dorv/internal/op/list_op.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace dorv::internal {
namespace {

using common::ID;

// The debug texts print this peer after the @ sign, so ids built from it read 7@7 or L4@7 there.
constexpr common::PeerID P = 7;

// The counter is the lowest id in the span whatever the direction, while pos is where the first
// deletion happens. So del(5, -2, 7) means position 5 with id 8, then position 4 with id 7.
DeleteSpanWithId del(std::int64_t pos, std::int64_t signed_len, common::Counter counter) {
  return {ID{P, counter}, DeleteSpan{pos, signed_len}};
}

// The single deletions a span stands for, in the order they happen:
// (position, id counter).
std::vector<std::pair<std::int64_t, common::Counter>> expand(const DeleteSpanWithId& d) {
  std::vector<std::pair<std::int64_t, common::Counter>> out;
  const auto len = static_cast<std::int64_t>(d.atom_len());
  for (std::int64_t k = 0; k < len; ++k) {
    if (d.span.signed_len > 0) {
      // Once an element is gone the next one moves into its place, so the position stays and the
      // id alone grows: del(5, 2, 7) gives (5, 7), (5, 8).
      out.emplace_back(d.span.pos, d.id_start.counter + static_cast<common::Counter>(k));
    } else {
      // Ids and positions fall together, and id_start is the lowest id, so the first deletion
      // holds the highest one: del(9, -3, 11) gives (9, 13), (8, 12), (7, 11). A span of length -1
      // gives the same pair as one of length 1, which is why a single fits runs of either
      // direction.
      out.emplace_back(d.span.pos - k,
                       d.id_start.counter + static_cast<common::Counter>(len - 1 - k));
    }
  }
  return out;
}

// Merging is judged twice, by the exact merged span and by its expansion, which must equal the
// deletions of a followed by those of b. The second check shows that the expected column itself
// stands for the right deletions.
TEST(DeleteSpan, MergeTable) {
  struct Case {
    const char* name;
    DeleteSpanWithId a, b;
    bool mergeable;
    DeleteSpanWithId merged;
  };
  const Case cases[] = {
      {"two at one position, ids ascending", del(5, 1, 7), del(5, 1, 8), true, del(5, 2, 7)},
      {"backspace, ids descending with positions", del(5, 1, 8), del(4, 1, 7), true, del(5, -2, 7)},
      {"backspace with ids ascending", del(5, 1, 7), del(4, 1, 8), false, {}},
      {"one at one position, ids descending", del(5, 1, 8), del(5, 1, 7), false, {}},
      {"single then forward", del(3, 1, 10), del(3, 3, 11), true, del(3, 4, 10)},
      {"single then backward", del(6, 1, 13), del(5, -3, 10), true, del(6, -4, 10)},
      {"forward then single", del(3, 3, 10), del(3, 1, 13), true, del(3, 4, 10)},
      {"forward then forward", del(3, 2, 10), del(3, 2, 12), true, del(3, 4, 10)},
      {"backward then single", del(9, -3, 11), del(6, 1, 10), true, del(9, -4, 10)},
      {"backward then backward", del(9, -2, 12), del(7, -3, 9), true, del(9, -5, 9)},
      {"forward then backward", del(3, 2, 10), del(3, -2, 12), false, {}},
      {"backward then forward", del(9, -2, 12), del(7, 2, 14), false, {}},
      {"forward, gap in ids", del(3, 2, 10), del(3, 2, 13), false, {}},
      {"other peer", del(5, 1, 7), {ID{P + 1, 8}, DeleteSpan{5, 1}}, false, {}},
      {"negative single", del(5, -1, 7), del(5, 1, 8), true, del(5, 2, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.is_mergable(c.b), c.mergeable);
    // A refused pair has no merged value in the table, and merge has the precondition that its
    // argument continues the span, so the row ends here.
    if (!c.mergeable) {
      continue;
    }
    DeleteSpanWithId merged = c.a;
    merged.merge(c.b);
    EXPECT_EQ(merged, c.merged) << to_debug_string(merged);
    auto want = expand(c.a);
    const auto tail = expand(c.b);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(expand(merged), want);
  }
}

TEST(DeleteSpan, MergedRunsStandForTheSameDeletions) {
  // A fixed seed keeps the 200 rounds repeatable, so a failing round fails again on the next run.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    // Adjacent deletions are folded greedily into runs, while singles keeps the same deletions
    // unmerged as the reference.
    std::vector<DeleteSpanWithId> runs;
    std::vector<std::pair<std::int64_t, common::Counter>> singles;
    std::size_t merges = 0;
    std::int64_t pos = 50;
    common::Counter id = 100;
    for (int i = 0; i < 40; ++i) {
      // Deleting forward takes the next element (the next id) at the same
      // position; a backspace takes the previous one, a position lower.
      switch (rng() % 4) {
        // Two of the four outcomes step forward, so longer forward runs are common enough to be
        // merged as runs and not just as pairs.
        case 0:
        case 1:
          id += 1;
          break;
        case 2:
          pos -= 1;
          id -= 1;
          break;
        // A jump usually breaks the current run. It may also continue it by chance, which does no
        // harm, as the final comparison holds either way.
        case 3:
          pos = static_cast<std::int64_t>(rng() % 100);
          id = static_cast<common::Counter>(rng() % 200);
          break;
      }
      // The sign of a single deletion is random because it carries no direction: merging has to
      // accept 1 and -1 alike and take the direction from the neighbour.
      const auto d = del(pos, rng() % 2 ? 1 : -1, id);
      singles.emplace_back(d.span.pos, d.id_start.counter);
      // The last run alone is tried, since joining an earlier one would change the order in which
      // the deletions happen.
      if (!runs.empty() && runs.back().is_mergable(d)) {
        runs.back().merge(d);
        ++merges;
      } else {
        runs.push_back(d);
      }
    }
    std::vector<std::pair<std::int64_t, common::Counter>> expanded;
    for (const auto& r : runs) {
      const auto e = expand(r);
      expanded.insert(expanded.end(), e.begin(), e.end());
    }
    ASSERT_EQ(expanded, singles);
    // Without this, an is_mergable that refused everything would pass the comparison above.
    EXPECT_GT(merges, 0u);
  }
}

TEST(DeleteSpan, Slices) {
  // del(10, -4, 100) stands for (10, 103), (9, 102), (8, 101), (7, 100). Items 1 and 2 are (9,
  // 102) and (8, 101), so the cut starts at position 9 and its lowest id is 101, counted from the
  // far end of the span.
  const auto back = InnerListOp(del(10, -4, 100)).slice(1, 3);
  EXPECT_EQ(*back.get<DeleteSpanWithId>(), del(9, -2, 101));
  // Going forward, the position stays at 5 and the lowest id moves by the start of the cut, from
  // 20 to 21.
  const auto fwd = InnerListOp(del(5, 4, 20)).slice(1, 3);
  EXPECT_EQ(*fwd.get<DeleteSpanWithId>(), del(5, 2, 21));
  for (const auto& span : {del(10, -6, 100), del(5, 6, 20)}) {
    const auto whole = expand(span);
    for (std::size_t from = 0; from < 6; ++from) {
      // Starting at from + 1 leaves out empty cuts; the 21 non-empty ranges of six deletions are
      // tried in both directions.
      for (std::size_t to = from + 1; to <= 6; ++to) {
        const auto cut = span.slice(from, to);
        EXPECT_EQ(expand(cut), decltype(whole)(whole.begin() + from, whole.begin() + to));
      }
    }
  }
  // Counters saturate at the bound instead of wrapping.
  EXPECT_EQ(del(0, 4, 2147483646).slice(2, 3).id_start.counter, 2147483647);
}

// Taking a by value gives merge something it may modify, so the death tests can pass temporaries.
// These spans carry no ids, which leaves direction and position as the things to check.
void merge_spans(DeleteSpan a, const DeleteSpan& b) {
  a.merge(b);
}

TEST(DeleteSpan, MergingSpansThatDoNotContinueStops) {
  // Two singles can continue at the same position (forward) or one lower (backward). Position 9 is
  // neither 5 nor 4, so no case applies.
  EXPECT_DEATH(merge_spans(DeleteSpan{5, 1}, DeleteSpan{9, 1}),
               "internal error: entered unreachable code");
  // Before a run, a single must sit where the run's previous deletion would have been, which is 7
  // for this forward run and not 5.
  EXPECT_DEATH(merge_spans(DeleteSpan{5, 1}, DeleteSpan{7, 3}),
               "assertion failed: self.pos == other.prev_pos\\(\\)");
  // After a forward run the next deletion is expected at the run's own position, 5, so a single at
  // 6 does not continue it.
  EXPECT_DEATH(merge_spans(DeleteSpan{5, 3}, DeleteSpan{6, 1}),
               "assertion failed: self.next_pos\\(\\) == other.pos");
  // The positions agree here; the opposite directions of two real runs are what stops the merge.
  EXPECT_DEATH(merge_spans(DeleteSpan{5, 3}, DeleteSpan{5, -3}),
               "self.direction\\(\\) == other.direction\\(\\)");
}

TEST(InnerListOp, TextSlicesCountUnicodeScalars) {
  // Five characters in six bytes: "a", "é" (two bytes), "x", "y", "z".
  const auto bytes = bytes::BytesSlice::from_bytes(bytes::view_of("a\xC3\xA9xyz"));
  // The text starts at scalar 10 of its buffer, is 5 scalars long and goes in at position 3. The
  // non-zero start and position make it visible that a slice moves both.
  const InnerListOp text = list_op::InsertText{bytes, 10, 5, 3};
  // Scalars 1 and 2 are "é" and "x", which take bytes 1 to 3. Start and position each move by 1,
  // to 11 and 4.
  const auto cut = text.slice(1, 3);
  const auto* t = cut.get<list_op::InsertText>();
  EXPECT_EQ(t->slice.as_str(), "\xC3\xA9x");
  EXPECT_EQ(t->unicode_start, 11u);
  EXPECT_EQ(t->unicode_len, 2u);
  EXPECT_EQ(t->pos, 4u);
  // "z" is scalar 4 but byte 5; using the scalar index as a byte offset would return "y".
  EXPECT_EQ(text.slice(4, 5).get<list_op::InsertText>()->slice.as_str(), "z");
  EXPECT_EQ(text.slice(0, 5).get<list_op::InsertText>()->slice.as_str(), "a\xC3\xA9xyz");

  // All ASCII: byte offsets directly.
  const InnerListOp ascii =
      list_op::InsertText{bytes::BytesSlice::from_bytes(bytes::view_of("hello")), 0, 5, 0};
  EXPECT_EQ(ascii.slice(2, 4).get<list_op::InsertText>()->slice.as_str(), "ll");

  // The two halves merge back into the whole.
  InnerListOp left = text.slice(0, 2);
  // The cut after two scalars lies at byte 3, and the right half starts at scalar 12 and position
  // 5, just where the left one ends in all three measures.
  const InnerListOp right = text.slice(2, 5);
  ASSERT_TRUE(left.is_mergable(right));
  left.merge(right);
  EXPECT_EQ(left, text);
}

TEST(InnerListOp, TextInsertsMergeOnlyWhenTheyTouchInOneBuffer) {
  const auto buffer = bytes::BytesSlice::from_bytes(bytes::view_of("abcdef"));
  // This insert ends at byte 3, scalar 3 and position 3. A continuing insert has to start at all
  // three, and the refused ones below each break one condition.
  const InnerListOp a = list_op::InsertText{buffer.slice(0, 3), 0, 3, 0};
  EXPECT_TRUE(a.is_mergable(list_op::InsertText{buffer.slice(3, 6), 3, 3, 3}));
  EXPECT_FALSE(a.is_mergable(list_op::InsertText{buffer.slice(3, 6), 3, 3, 4}));  // position gap
  EXPECT_FALSE(a.is_mergable(list_op::InsertText{buffer.slice(4, 6), 3, 2, 3}));  // byte gap
  EXPECT_FALSE(a.is_mergable(list_op::InsertText{buffer.slice(3, 6), 4, 3, 3}));  // unicode gap
  // The bytes are equal but live in a separate buffer, so what counts is the identity of the
  // storage and not its content.
  const auto other = bytes::BytesSlice::from_bytes(bytes::view_of("abcdef"));
  EXPECT_FALSE(a.is_mergable(list_op::InsertText{other.slice(3, 6), 3, 3, 3}));  // other buffer
}

TEST(InnerListOp, InsertsAndPlaceholders) {
  constexpr auto PH = SliceRange::PLACEHOLDER_START;
  // Placeholder ranges start at PLACEHOLDER_START whatever they follow, so b continues a although
  // its range does not begin at PH + 3. Merging adds the lengths, 3 + 2 = 5.
  InnerListOp a = list_op::Insert{{PH, PH + 3}, 4};
  const InnerListOp b = list_op::Insert{{PH, PH + 2}, 7};
  ASSERT_TRUE(a.is_mergable(b));
  a.merge(b);
  EXPECT_EQ(*a.get<list_op::Insert>(), (list_op::Insert{{PH, PH + 5}, 4}));
  // The position moves by 2 to 6, but the range is rebased to PH with length 2 and does not become
  // PH + 2 to PH + 4.
  const auto cut = a.slice(2, 4);
  EXPECT_EQ(*cut.get<list_op::Insert>(), (list_op::Insert{{PH, PH + 2}, 6}));

  // For real ranges both the range and the position have to continue: the next insert must start
  // at 13 and go in at position 0 + 3.
  InnerListOp c = list_op::Insert{{10, 13}, 0};
  EXPECT_TRUE(c.is_mergable(list_op::Insert{{13, 15}, 3}));
  EXPECT_FALSE(c.is_mergable(list_op::Insert{{14, 15}, 3}));
  EXPECT_FALSE(c.is_mergable(list_op::Insert{{13, 15}, 4}));
  c.merge(list_op::Insert{{13, 15}, 3});
  EXPECT_EQ(*c.get<list_op::Insert>(), (list_op::Insert{{10, 15}, 0}));
  EXPECT_EQ(*c.slice(1, 3).get<list_op::Insert>(), (list_op::Insert{{11, 13}, 1}));
  // A range whose end lies below its start has length zero; plain unsigned subtraction would wrap
  // to a huge count.
  EXPECT_EQ(InnerListOp(list_op::Insert{{9, 4}, 0}).atom_len(), 0u);
}

TEST(InnerListOp, OtherKindsNeverMergeAndSliceOnlyWhole) {
  const InnerListOp move = list_op::Move{1, {P, 4}, 2};
  // Even an equal move is refused, because such an operation is one indivisible unit of length 1.
  EXPECT_FALSE(move.is_mergable(list_op::Move{1, {P, 4}, 2}));
  EXPECT_EQ(move.atom_len(), 1u);
  EXPECT_EQ(move.slice(0, 1), move);
  EXPECT_DEATH((void)move.slice(0, 2), "assertion failed: from == 0 && to == 1");
  // The constant is copied first, as merge modifies the object it is called on.
  EXPECT_DEATH(InnerListOp(move).merge(move), "internal error: entered unreachable code");
}

TEST(InnerListOp, DebugTexts) {
  EXPECT_EQ(to_debug_string(InnerListOp(list_op::Insert{{2, 5}, 3})),
            "Insert { slice: SliceRange(2..5), pos: 3 }");
  EXPECT_EQ(
      to_debug_string(InnerListOp(del(5, -2, 7))),
      "Delete(DeleteSpanWithId { id_start: 7@7, span: DeleteSpan { pos: 5, signed_len: -2 } })");
  EXPECT_EQ(to_debug_string(InnerListOp(list_op::Move{1, {P, 4}, 2})),
            "Move { from: 1, elem_id: L4@7, to: 2 }");
  EXPECT_EQ(to_debug_string(InnerListOp(list_op::StyleEnd{})), "StyleEnd");
}

}  // namespace
}  // namespace dorv::internal
