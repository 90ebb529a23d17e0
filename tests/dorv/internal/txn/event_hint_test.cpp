// Joining event hints, and the commit's timestamp rule.
#include "dorv/internal/txn/event_hint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "dorv/internal/txn/change_modifier.h"

namespace dorv::internal {
namespace {

// An insertion without styles whose two lengths are equal, so tests can give one number for both.
EventHint typed(std::uint32_t pos, std::uint32_t len = 1) {
  return EventHint{EventHint::InsertText{{}, pos, len, len}};
}
// The sign of the length gives the direction, and the unsigned field holds its size: a backspace
// at 5 is {5, -1} with length 1.
EventHint deleted_text(std::int64_t pos, std::int64_t len) {
  return EventHint{
      EventHint::DeleteText{{pos, len}, static_cast<std::uint32_t>(len < 0 ? -len : len)}};
}
EventHint deleted_list(std::int64_t pos, std::int64_t len) {
  return EventHint{EventHint::DeleteList{{pos, len}}};
}

// The hints a container keeps after the hints arrive one by one.
std::vector<EventHint> recorded(const std::vector<EventHint>& hints) {
  std::vector<EventHint> out;
  for (const EventHint& h : hints) {
    if (!out.empty() && out.back().can_merge(h)) {
      out.back().merge_right(h);
    } else {
      out.push_back(h);
    }
  }
  return out;
}

TEST(DorvEventHint, JoinsRunsOfTypingInsertingAndDeleting) {
  // Typing with this style right after plain typing must start a new hint, although the positions
  // follow on.
  StyleMeta bold;
  bold.insert("bold", StyleMetaItem{1, 2, common::DorvValue(true)});
  struct Case {
    const char* name;
    std::vector<EventHint> hints;
    std::size_t kept;
    // The first kept hint's atom length.
    std::size_t first_atoms;
  };
  // An insertion joins when it starts where the last one ended: 2 atoms at 4 end at 6, so 3 more
  // at 6 make one hint of 5. A second insertion at 0 goes in front of the first and stays
  // separate. Hints of different kinds do not join, nor do two map hints, even with the same key.
  const std::vector<Case> cases = {
      {"typed at 0, 1, 2", {typed(0), typed(1), typed(2)}, 1, 3},
      {"typed at 0 then 5", {typed(0), typed(5)}, 2, 1},
      {"typed runs of 2 and 3", {typed(4, 2), typed(6, 3)}, 1, 5},
      {"typed with other styles",
       {typed(0), EventHint{EventHint::InsertText{bold, 1, 1, 1}}},
       2,
       1},
      {"backspaces at 5, 4, 3",
       {deleted_text(5, -1), deleted_text(4, -1), deleted_text(3, -1)},
       1,
       3},
      {"deletes at 5 then 7", {deleted_text(5, -1), deleted_text(7, -1)}, 2, 1},
      {"forward deletes at 5, 5", {deleted_text(5, 1), deleted_text(5, 1)}, 1, 2},
      {"forward run then one more", {deleted_list(2, 3), deleted_list(2, 1)}, 1, 4},
      {"backward run then one more", {deleted_list(5, -2), deleted_list(3, -1)}, 1, 3},
      {"backward run then a forward one", {deleted_list(5, -2), deleted_list(3, 2)}, 2, 2},
      {"list inserts at 0 (2) then 2",
       {EventHint{EventHint::InsertList{0, 2}}, EventHint{EventHint::InsertList{2, 1}}},
       1,
       3},
      {"list inserts at 0 then 0",
       {EventHint{EventHint::InsertList{0, 1}}, EventHint{EventHint::InsertList{0, 1}}},
       2,
       1},
      {"text then list deletion", {deleted_text(5, -1), deleted_list(4, -1)}, 2, 1},
      {"two map hints",
       {EventHint{EventHint::Map{"a", std::nullopt}}, EventHint{EventHint::Map{"a", std::nullopt}}},
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<EventHint> kept = recorded(c.hints);
    ASSERT_EQ(kept.size(), c.kept);
    // The sizes add up whatever the direction: three backspaces give 3, not -3.
    EXPECT_EQ(kept[0].atom_len(), c.first_atoms);
  }
  const std::vector<EventHint> typing = recorded({typed(0), typed(1), typed(2)});
  // The length in event units has to grow along with the atom length; the table above does not
  // look at it.
  EXPECT_EQ(std::get<EventHint::InsertText>(typing[0].v).event_len, 3u);
  const std::vector<EventHint> backspaces =
      recorded({deleted_text(5, -1), deleted_text(4, -1), deleted_text(3, -1)});
  // The joined span keeps the first position, 5, and adds the signed lengths to -3, so it covers
  // positions 5, 4 and 3.
  EXPECT_EQ(std::get<EventHint::DeleteText>(backspaces[0].v).span, (DeleteSpan{5, -3}));
}

TEST(DorvEventHint, DeleteSpanRule) {
  struct Case {
    DeleteSpan first;
    DeleteSpan second;
    bool joins;
  };
  // A forward run leaves its position in place, so the next one starts at the same spot: {5, 3}
  // then {5, 2}. A backward run moves down: {5, -3} takes 5, 4 and 3, so the next starts at 2. A
  // span of length 1 fits either direction, which is why {5, 1} joins {4, -3} and {5, 3} joins {5,
  // -1}. Two longer spans of opposite direction stay apart even when the positions fit.
  for (const Case& c : std::vector<Case>{{{5, 1}, {5, 1}, true},
                                         {{5, -1}, {4, -1}, true},
                                         {{5, 1}, {6, 1}, false},
                                         {{5, 1}, {5, 3}, true},
                                         {{5, 1}, {4, -3}, true},
                                         {{5, 1}, {5, -3}, false},
                                         {{5, -3}, {2, 1}, true},
                                         {{5, 3}, {5, -1}, true},
                                         {{5, 3}, {6, 1}, false},
                                         {{5, -3}, {2, -2}, true},
                                         {{5, -3}, {2, 2}, false},
                                         {{5, 3}, {5, 2}, true},
                                         {{5, 3}, {5, -2}, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "(" << c.first.pos << ", " << c.first.signed_len << ") then (" << c.second.pos
                 << ", " << c.second.signed_len << ")");
    EXPECT_EQ(delete_spans_continue(c.first, c.second), c.joins);
  }
}

TEST(DorvEventHintDeathTest, MergingHintsThatNeverJoinStops) {
  EventHint map{EventHint::Map{"a", std::nullopt}};
  // Map hints do not join, so calling merge_right without asking can_merge is a broken
  // precondition, and it must stop rather than drop one of the two entries.
  EXPECT_DEATH(map.merge_right(EventHint{EventHint::Map{"b", std::nullopt}}),
               "internal error: entered unreachable code");
}

TEST(DorvCommitTimestamp, RoundsTheClockAndNeverGoesBehindTheDependencies) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  // The clock is given in milliseconds since the epoch, while the other times and the result are
  // whole seconds.
  struct Case {
    const char* name;
    std::optional<std::int64_t> explicit_timestamp;
    bool record;
    milliseconds clock;
    std::int64_t latest;
    std::int64_t expected;
  };
  // An explicit time is taken in place of the clock, and with neither an explicit time nor
  // recording the start value is 0. The result is then raised to the latest dependency: explicit 5
  // with latest 9 gives 9. The clock is rounded to the nearest second with halves going up, so
  // 12,499 ms gives 12 and 12,500 ms gives 13. A clock before the epoch gives 0 here.
  for (const Case& c : std::vector<Case>{
           {"not recorded", std::nullopt, false, milliseconds(12'900), 0, 0},
           {"not recorded, dependencies later", std::nullopt, false, milliseconds(12'900), 8, 8},
           {"12.499 s", std::nullopt, true, milliseconds(12'499), 0, 12},
           {"12.500 s", std::nullopt, true, milliseconds(12'500), 0, 13},
           {"0.499 s", std::nullopt, true, milliseconds(499), 0, 0},
           {"dependencies later than the clock", std::nullopt, true, milliseconds(12'500), 20, 20},
           {"explicit", 5, true, milliseconds(12'500), 0, 5},
           {"explicit behind the dependencies", 5, false, milliseconds(0), 9, 9},
           {"before the epoch", std::nullopt, true, milliseconds(-5'000), 0, 0}}) {
    SCOPED_TRACE(c.name);
    // The clock reading is an argument, so the results do not depend on when the test runs.
    EXPECT_EQ(commit_timestamp(c.explicit_timestamp, c.record, system_clock::time_point(c.clock),
                               c.latest),
              c.expected);
  }
}

}  // namespace
}  // namespace dorv::internal
