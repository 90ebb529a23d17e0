// The list state: its two forms, local operations, differences and their
// validation, and its snapshot bytes, with a model check against a plain
// vector of (value, id).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../../base/hex.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"
#include "dorv/common/endian.h"
#include "dorv/internal/state/list_state.h"
#include "state_ops.h"

namespace dorv::internal::state {

// Looks at which alternative of entries_ holds the list. The tests need this because to_vec,
// for_each and the encoded bytes give the same elements in either form, so a list left in the
// wrong form would pass every other check.
struct ListStateTestAccess {
  static bool is_tree(const ListState& s) {
    return std::holds_alternative<ListState::TreeForm>(s.entries_);
  }
};

namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using test::Editor;
using test::encode;
using test::error_text;
using test::idx_of;
using testing::hex;

const ContainerIdx kList = idx_of(ContainerType::list());

// Equal n gives an equal id, so a test can build the id again to look a child up. Different n
// gives different ids, so each lookup has one right answer.
ContainerID child(common::Counter n) {
  return ContainerID::new_normal({99, n}, ContainerType::map());
}

std::vector<DorvValue> ints(std::initializer_list<int> v) {
  return std::vector<DorvValue>(v.begin(), v.end());
}

// Reads a snapshot in its two steps: decode_value takes the values off the front and hands on the
// bytes it left, which decode_snapshot_fast reads as the peer table and the id rows. An error of
// either step is passed on unchanged, so its text tells which step refused the bytes.
std::expected<ListState, common::DorvError> decode(bytes::ByteView bytes) {
  auto value = ListState::decode_value(bytes);
  if (!value)
    return std::unexpected(value.error());
  return ListState::decode_snapshot_fast(kList, value->first, value->second);
}

// The tree form holds lists of more than four elements, and the switch works both ways. The
// child's position is asked again after each change, since it must survive both the move between
// forms and the shift caused by edits before it.
TEST(DorvListState, FormFollowsLength) {
  ListState s(kList);
  Editor ed(kList);
  for (int i = 0; i < 5; ++i) {
    const DorvValue v = i == 3 ? DorvValue(child(3)) : DorvValue(i);
    test::apply(s, ed.insert(static_cast<std::uint64_t>(i), {v}));
    // i is the index just inserted, so i == 4 is the fifth element and the first moment the tree
    // is expected.
    EXPECT_EQ(ListStateTestAccess::is_tree(s), i == 4) << i;
  }
  EXPECT_EQ(s.get_child_container_index(child(3)), 3u);
  // Five elements become four, which brings the vector form back, and the child at 3 moves to 2.
  s.delete_at(1);
  EXPECT_FALSE(ListStateTestAccess::is_tree(s));
  EXPECT_EQ(s.to_vec(), (std::vector<DorvValue>{0, 2, DorvValue(child(3)), 4}));
  EXPECT_EQ(s.get_child_container_index(child(3)), 2u);

  // An insert into four elements moves to the tree even at the end.
  s.insert(4, 5, {1, 1, 1});
  EXPECT_TRUE(ListStateTestAccess::is_tree(s));
  EXPECT_EQ(s.get_child_container_index(child(3)), 2u);
  s.insert(0, 6, {1, 2, 2});
  EXPECT_EQ(s.get_child_container_index(child(3)), 3u);
  // Removes the 6 and the 0 from six elements. Four remain (2, the child, 4 and 5), so the list is
  // a vector again with the child at 1.
  s.delete_range(0, 2);
  EXPECT_FALSE(ListStateTestAccess::is_tree(s));
  EXPECT_EQ(s.get_child_container_index(child(3)), 1u);
  EXPECT_EQ(s.get_child_container_index(child(4)), std::nullopt);
}

TEST(DorvListState, InsertBatchAdvancesIds) {
  ListState s(kList);
  s.insert_batch(0, ints({0, 1}), {5, 0, 0});
  // An IdFull here is peer, lamport, counter. The batch gives its first id to the first value and
  // raises both lamport and counter by one for each later value; the element it pushes from index
  // 1 to 4 keeps its own id {5, 1, 1}.
  s.insert_batch(1, ints({7, 8, 9}), {42, 20, 10});
  std::vector<common::IdFull> ids;
  s.for_each([&ids](const ListState::Elem& e) { ids.push_back(e.id); });
  EXPECT_EQ(ids, (std::vector<common::IdFull>{
                     {5, 0, 0}, {42, 20, 10}, {42, 21, 11}, {42, 22, 12}, {5, 1, 1}}));
}

TEST(DorvListState, BackwardDeletionReportsChildrenInOrder) {
  // n is the length left after the deletion: 9 elements fall to 6, which stays above the limit of
  // four, or 6 fall to 3, which crosses it.
  for (const int n : {6, 3}) {  // the tree form and the vector form
    ListState s(kList);
    Editor ed(kList);
    std::vector<DorvValue> values;
    for (int i = 0; i < n + 3; ++i)
      values.push_back(i == 3 || i == 5 ? DorvValue(child(i)) : DorvValue(i));
    test::apply(s, ed.insert(0, values));
    // A negative length deletes towards the front from the given position, so del(5, -3) covers 5,
    // 4 and 3. The children sit at both ends of that range, which makes the order of the report
    // visible: list order, not the order of deletion.
    const auto outcome = test::apply(s, ed.del(5, -3));
    EXPECT_EQ(outcome.deleted_containers, (std::vector<ContainerID>{child(3), child(5)})) << n;
    std::vector<DorvValue> left = values;
    left.erase(left.begin() + 3, left.begin() + 6);
    EXPECT_EQ(s.to_vec(), left) << n;
    EXPECT_EQ(s.get_child_container_index(child(3)), std::nullopt);
  }
}

InternalDiff list_diff(std::vector<DeltaItem<SliceWithId>> items) {
  InternalDiff::ListRaw raw;
  for (auto& item : items)
    raw.delta.push(std::move(item));
  return raw;
}

TEST(DorvListState, ValidateDiff) {
  ListState s(kList);
  s.insert_batch(0, ints({1, 2, 3}), {1, 0, 0});
  using Item = DeltaItem<SliceWithId>;
  // validate_diff gets no arena, so the range 0 to 2 matters only through its length of 2.
  const SliceWithId two{SliceRange{0, 2}, {2, 0, 0}, std::nullopt};
  struct Case {
    const char* name;
    InternalDiff diff;
    std::string error;  // empty: accepted
  };
  // Positions and lengths in the errors are those reached while walking the difference, not those
  // of the stored list. In the last case the insert moves the position to 2 and the length from 3
  // to 5, so deleting 4 would reach 6 and is refused.
  const std::vector<Case> cases = {
      {"retain all", list_diff({Item::retain(3)}), ""},
      {"insert at the end, delete after", list_diff({Item::retain(3), Item::insert(two)}), ""},
      {"retain past the end", list_diff({Item::retain(4)}),
       "list diff retains 4 items but state only has 3"},
      {"delete past the end", list_diff({Item::retain(2), Item::delete_n(2)}),
       "list diff deletes 2 at 2 but state only has 3"},
      {"delete inserted items too", list_diff({Item::insert(two), Item::delete_n(4)}),
       "list diff deletes 4 at 2 but state only has 5"},
  };
  for (const Case& c : cases) {
    const auto checked = s.validate_diff(c.diff);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.name;
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    ASSERT_TRUE(checked.error().is<common::DorvError::Unknown>()) << c.name;
    // rfind from position 0 is a test for a prefix. The text after " at " is left unchecked.
    EXPECT_EQ(error_text(checked.error()).rfind(c.error + " at ", 0), 0u)
        << c.name << ": " << error_text(checked.error());
  }
  // Checking a difference changes nothing, whether it was accepted or refused.
  EXPECT_EQ(s.to_vec(), ints({1, 2, 3}));
}

TEST(DorvListState, ApplyDiffReadsTheArena) {
  SharedArena arena;
  const common::OffsetRange r = arena.alloc_values(ints({10, 11, 12}));
  ListState s(kList);
  s.insert_batch(0, ints({1, 2, 3, 4}), {1, 0, 0});
  using Item = DeltaItem<SliceWithId>;
  // Traced on 1 2 3 4: keep 1, drop 2 and 3, put in 10 11 12 from the arena, keep 4, add "x". The
  // last insert carries its value directly instead of a range, so both kinds of slice are covered.
  const auto diff =
      list_diff({Item::retain(1), Item::delete_n(2),
                 Item::insert(SliceWithId{SliceRange{r.start, r.end}, {3, 9, 9}, {}}),
                 Item::retain(1), Item::insert(SliceWithId{DorvValue("x"), {4, 0, 0}, {}})});
  ASSERT_TRUE(s.validate_diff(diff));
  s.apply_diff(diff, StateDiffContext{arena, DiffMode::import});
  EXPECT_EQ(s.to_vec(), (std::vector<DorvValue>{1, 10, 11, 12, 4, "x"}));
  std::vector<common::IdFull> ids;
  s.for_each([&ids](const ListState::Elem& e) { ids.push_back(e.id); });
  // Index 2 holds 11, the second value of the slice that starts at {3, 9, 9}, so its lamport and
  // counter are each one higher.
  EXPECT_EQ(ids[2], (common::IdFull{3, 10, 10}));
  EXPECT_EQ(ids[5], (common::IdFull{4, 0, 0}));
}

TEST(DorvListState, SnapshotBytes) {
  ListState empty(kList);
  EXPECT_EQ(encode(empty), hex("00 00 01 03 00 00 00"));
  const auto back = decode(encode(empty));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(back->is_state_empty());
  EXPECT_FALSE(ListStateTestAccess::is_tree(*back));

  // Two elements of one peer share its entry.
  ListState two(kList);
  two.insert_batch(0, ints({5, 6}), {0x0102, 3, 1});
  const std::vector<std::uint8_t> bytes = encode(two);
  // Covers the bytes up to the end of the peer table: two values, then a count of one peer, then
  // 0x0102 in eight bytes with the lowest first. The id rows after it are left to the decode
  // below, which checks the values only.
  const std::vector<std::uint8_t> head = hex("02 03 0A 03 0C 01 02 01 00 00 00 00 00 00");
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  EXPECT_EQ(decode(bytes)->to_vec(), ints({5, 6}));
}

// Writes a snapshot by hand, in the order the reader takes it: value count, values, peer count,
// peers of eight bytes each, id rows. Nothing here checks that the parts agree, which lets a test
// pair values with too few rows, too many, or rows out of range.
std::vector<std::uint8_t> body(std::vector<DorvValue> values, std::vector<common::PeerID> peers,
                               const std::vector<columnar::EncodedListId>& rows) {
  std::vector<std::uint8_t> out;
  common::put_uleb128(out, values.size());
  for (const auto& v : values)
    v.write_to(out);
  common::put_uleb128(out, peers.size());
  for (const auto p : peers)
    common::put_le(out, p);
  const auto ids = columnar::to_vec(rows);
  out.insert(out.end(), ids.begin(), ids.end());
  return out;
}

TEST(DorvListState, DecodingRefusals) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // A peer count of one and that peer's eight bytes. The two inputs built from it are thus good up
  // to the id table, so the refusal has to come from there.
  const std::vector<std::uint8_t> peers_and_fields = hex("01 01 00 00 00 00 00 00 00");
  std::vector<std::uint8_t> no_fields = hex("01 02");
  no_fields.insert(no_fields.end(), peers_and_fields.begin(), peers_and_fields.end());
  no_fields.push_back(0x00);
  std::vector<std::uint8_t> two_columns = hex("01 02");
  two_columns.insert(two_columns.end(), peers_and_fields.begin(), peers_and_fields.end());
  const auto two_col = hex("01 02 02 00 02 00");
  two_columns.insert(two_columns.end(), two_col.begin(), two_col.end());
  // A row is peer index, counter, and lamport minus counter. So {0, -1, 1} has lamport 0 and fails
  // on its counter alone, {0, 5, -6} gives lamport -1, and {0, 2147483647, 1} goes one past the
  // largest signed 32-bit number. The huge peer count is 2^61, whose eight bytes each make 2^64,
  // more than 64 bits hold.
  const std::vector<Case> cases = {
      {"no value", {}, "Decode list value failed"},
      {"a value that does not read", hex("01 63"), "Decode list value failed"},
      {"a count beyond the bytes", hex("05 00"), "Decode list value failed"},
      {"no peer table", hex("00"), "Decode list state failed: invalid peer table length"},
      {"a short peer table", hex("00 01 01 02"), "Decode list state failed: truncated peer table"},
      {"a huge peer table", hex("00 80 80 80 80 80 80 80 80 20"),
       "Decode list state failed: peer table byte length overflow"},
      {"no id table", hex("00 00"),
       "Decode list state failed: invalid id table: compact serializer error: unexpected end of "
       "input"},
      {"a field count of 0", no_fields, "Decode list state failed: invalid id table: "},
      {"two columns", two_columns, "Decode list state failed: invalid id table: "},
      {"a row fewer than values", body(ints({1, 2}), {1}, {{0, 0, 0}}),
       "Decode list state failed: id/value length mismatch"},
      {"a row more than values", body(ints({1}), {1}, {{0, 0, 0}, {0, 1, 0}}),
       "Decode list state failed: id/value length mismatch"},
      {"a peer index equal to the table's length", body(ints({1}), {1}, {{1, 0, 0}}),
       "Decode list state failed: peer index out of range"},
      {"a negative counter", body(ints({1}), {1}, {{0, -1, 1}}),
       "Decode list state failed: negative counter"},
      {"an overflowing lamport", body(ints({1}), {1}, {{0, 2147483647, 1}}),
       "Decode list state failed: lamport overflow"},
      {"a negative lamport", body(ints({1}), {1}, {{0, 5, -6}}),
       "Decode list state failed: negative lamport"},
  };
  for (const Case& c : cases) {
    const auto s = decode(c.bytes);
    ASSERT_FALSE(s) << c.name;
    ASSERT_TRUE(s.error().is<common::DorvError::DecodeError>()) << c.name;
    EXPECT_EQ(error_text(s.error()).rfind(c.error, 0), 0u)
        << c.name << ": " << error_text(s.error());
  }
}

TEST(DorvListState, RunsOfRowsBeyondTheValuesAreRefusedUnread) {
  // Three columns of 10^12 rows in a few kilobytes: refused by their count.
  std::vector<std::uint8_t> bytes = hex("01 02 01 01 00 00 00 00 00 00 00 01 03");
  const std::vector<std::uint8_t> column = test::huge_run_column();
  for (int col = 0; col < 3; ++col) {
    common::put_uleb128(bytes, column.size());
    bytes.insert(bytes.end(), column.begin(), column.end());
  }
  const auto s = decode(bytes);
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "Decode list state failed: id/value length mismatch");
}

// The list against a vector of (value, id): random local edits and random
// differences, the child positions, and after each batch a snapshot round
// trip that gives the same value and the same bytes again.
TEST(DorvListState, ModelCheck) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    // Draws from 0 to n - 1. n must not be 0, because n - 1 would wrap to the largest size_t; the
    // callers below add one or check for an empty range first.
    auto below = [&rng](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    SharedArena arena;
    ListState s(kList);
    std::vector<ListState::Elem> model;
    Editor ed(kList, seed);
    // Only rises, so no child id is used twice and the position check at the end of a batch has
    // one right answer.
    common::Counter next_child = 0;
    common::Counter remote_counter = 0;
    for (int batch = 0; batch < 60; ++batch) {
      for (int step = 0; step < 12; ++step) {
        // 0 inserts, 1 deletes, anything higher applies a difference, so past 12 elements half of
        // the steps are differences. An empty model always inserts, since a deletion needs an
        // element to start from.
        const std::size_t kind = below(model.size() > 12 ? 4 : 3);
        if (kind == 0 || model.empty()) {
          std::vector<DorvValue> values;
          // A list shorter than three may take up to six values at once, which can jump over the
          // limit of four in a single operation.
          const std::size_t n = 1 + below(model.size() < 3 ? 6 : 3);
          for (std::size_t i = 0; i < n; ++i)
            values.push_back(below(4) == 0 ? DorvValue(child(next_child++))
                                           : DorvValue(static_cast<std::int64_t>(below(1000))));
          const std::size_t pos = below(model.size() + 1);
          // Read before ed.insert builds the operation, so that the model numbers its elements
          // from the same id.
          const common::IdFull id = ed.next_id();
          for (std::size_t i = 0; i < n; ++i)
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos + i),
                         {values[i],
                          {id.peer, id.lamport + static_cast<std::uint32_t>(i),
                           id.counter + static_cast<common::Counter>(i)}});
          test::apply(s, ed.insert(pos, values));
        } else if (kind == 1) {
          const std::size_t start = below(model.size());
          const std::size_t n = 1 + below(std::min<std::size_t>(3, model.size() - start));
          const bool backward = below(2) == 0;
          // Collected before the model is cut, and in list order for both directions of deletion.
          std::vector<ContainerID> expected;
          for (std::size_t i = start; i < start + n; ++i) {
            if (const auto* c = model[i].v.get<ContainerID>())
              expected.push_back(*c);
          }
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(start),
                      model.begin() + static_cast<std::ptrdiff_t>(start + n));
          // Both forms remove the same elements: with start 2 and n 3, forward is del(2, 3) and
          // backward is del(4, -3).
          const auto op =
              backward
                  ? ed.del(static_cast<std::int64_t>(start + n - 1), -static_cast<std::int64_t>(n))
                  : ed.del(static_cast<std::int64_t>(start), static_cast<std::int64_t>(n));
          EXPECT_EQ(test::apply(s, op).deleted_containers, expected);
        } else {
          // A difference: retain, delete and insert values of the arena.
          InternalDiff::ListRaw raw;
          // next grows into the expected list while at walks the old one. Inserted values go to
          // next only and leave at alone, so a deletion that follows an insert still takes old
          // elements.
          std::vector<ListState::Elem> next;
          std::size_t at = 0;
          while (at < model.size()) {
            // May be 0, or reach the end of the model. Reaching the end allows an insert after the
            // last element, and is why the deletion below checks at again.
            const std::size_t keep = below(model.size() - at + 1);
            raw.delta.push(DeltaItem<SliceWithId>::retain(keep));
            next.insert(next.end(), model.begin() + static_cast<std::ptrdiff_t>(at),
                        model.begin() + static_cast<std::ptrdiff_t>(at + keep));
            at += keep;
            if (below(2) == 0) {
              std::vector<DorvValue> values;
              for (std::size_t i = 0, n = 1 + below(3); i < n; ++i)
                values.push_back(static_cast<std::int64_t>(below(1000)));
              const common::OffsetRange r = arena.alloc_values(values);
              const common::IdFull id{
                  1000 + seed, 5000 + static_cast<std::uint32_t>(remote_counter), remote_counter};
              for (std::size_t i = 0; i < values.size(); ++i)
                next.push_back({values[i],
                                {id.peer, id.lamport + static_cast<std::uint32_t>(i),
                                 id.counter + static_cast<common::Counter>(i)}});
              remote_counter += static_cast<common::Counter>(values.size());
              raw.delta.push(DeltaItem<SliceWithId>::insert({SliceRange{r.start, r.end}, id, {}}));
            }
            if (at < model.size() && below(2) == 0) {
              const std::size_t n = 1 + below(std::min<std::size_t>(2, model.size() - at));
              raw.delta.push(DeltaItem<SliceWithId>::delete_n(n));
              at += n;
            }
          }
          const InternalDiff diff(raw);
          ASSERT_TRUE(s.validate_diff(diff));
          s.apply_diff(diff, StateDiffContext{arena, DiffMode::checkout});
          model = std::move(next);
        }
      }
      // Stops the test on a wrong length, because the walk below indexes the model by the state's
      // elements and could run past its end.
      ASSERT_EQ(s.len(), model.size());
      std::size_t i = 0;
      s.for_each([&](const ListState::Elem& e) {
        EXPECT_EQ(e.v, model[i].v) << seed << " " << batch << " " << i;
        EXPECT_EQ(e.id, model[i].id) << seed << " " << batch << " " << i;
        ++i;
      });
      EXPECT_EQ(ListStateTestAccess::is_tree(s), model.size() > 4);
      for (std::size_t k = 0; k < model.size(); ++k) {
        if (const auto* c = model[k].v.get<ContainerID>()) {
          EXPECT_EQ(s.get_child_index(*c), k) << seed << " " << batch;
        }
      }
      const std::vector<std::uint8_t> bytes = encode(s);
      const auto back = decode(bytes);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(back->get_value(), s.get_value());
      // get_value shows no ids, so the equal bytes are what covers them. They also show that the
      // encoding depends on the content alone, as s reached it through many edits and back
      // straight from a snapshot.
      EXPECT_EQ(encode(*back), bytes);
    }
  }
}

}  // namespace
}  // namespace dorv::internal::state
