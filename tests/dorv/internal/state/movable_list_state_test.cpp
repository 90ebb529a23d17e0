// The movable list state: local inserts, deletions, moves and sets;
// differences in their three passes and their validation; its snapshot bytes
// with every refusal; and a model check against a plain sequence of slots.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../base/hex.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"
#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/internal/state/movable_list_state.h"
#include "state_ops.h"

namespace dorv::internal::state {
namespace {

using common::CompactIdLp;
using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using common::IdFull;
using common::IdLp;
using test::Editor;
using test::encode;
using test::error_text;
using test::idx_of;
using testing::hex;

const ContainerIdx kList = idx_of(ContainerType::movable_list());

// The same n gives an equal id each time, and ids of different n never clash.
ContainerID child(common::Counter n) {
  return ContainerID::new_normal({99, n}, ContainerType::text());
}

// The first stage reads the visible values and returns the bytes after them; the second lays those
// values onto the slots described there. Errors of either stage come back unchanged.
std::expected<MovableListState, common::DorvError> decode(bytes::ByteView bytes) {
  auto value = MovableListState::decode_value(bytes);
  if (!value)
    return std::unexpected(value.error());
  return MovableListState::decode_snapshot_fast(kList, value->first, value->second);
}

// get() returns a pointer that is used without a check, so this relies on the state's value being
// a list.
std::vector<DorvValue> values(const MovableListState& s) {
  return s.get_value().get<common::DorvListValue>()->get();
}

// Drops the counter: peer and Lamport time alone name an element or a slot throughout these tests.
IdLp idlp(const IdFull& id) {
  return {id.peer, id.lamport};
}

TEST(DorvMovableListState, LocalMoveDropsTheOldSlot) {
  MovableListState s(kList);
  Editor ed(kList);
  // Taken before the insertion, this is the id its first value will get. B and C follow with the
  // next Lamport times and counters.
  const IdFull a = ed.next_id();
  test::apply(s, ed.insert(0, {"A", "B", "C"}));
  // The target index counts the list without the moved element: taking A out leaves B and C, and
  // index 2 is then the end.
  test::apply(s, ed.move(0, idlp(a), 2));
  EXPECT_EQ(values(s), (std::vector<DorvValue>{"B", "C", "A"}));
  // op_len() counts dead slots as well, so 3 shows that a local move leaves none behind.
  EXPECT_EQ(s.inner().op_len(), 3u);
  // The element is still named by the id it was inserted with, although it now sits on the slot
  // the first move made.
  test::apply(s, ed.move(2, idlp(a), 0));
  EXPECT_EQ(values(s), (std::vector<DorvValue>{"A", "B", "C"}));
  const IdFull b{a.peer, a.lamport + 1, a.counter + 1};
  test::apply(s, ed.move(1, idlp(b), 2));
  EXPECT_EQ(values(s), (std::vector<DorvValue>{"A", "C", "B"}));
  EXPECT_EQ(s.inner().op_len(), 3u);
}

TEST(DorvMovableListState, LocalSetAndDeleteReportChildren) {
  MovableListState s(kList);
  Editor ed(kList);
  const IdFull first = ed.next_id();
  test::apply(s, ed.insert(0, {DorvValue(child(1)), DorvValue(2), DorvValue(child(3))}));
  EXPECT_EQ(s.get_child_index(child(3)), 2u);
  const auto set = test::apply(s, ed.set(idlp(first), DorvValue("x")));
  EXPECT_EQ(set.deleted_containers, std::vector<ContainerID>{child(1)});
  // The hint for child 1 is stale: its element holds another value now.
  EXPECT_EQ(s.get_child_index(child(1)), std::nullopt);
  // A negative length deletes backwards from the position: from 2 with -2 covers indexes 2 and 1,
  // which leaves only x.
  const auto del = test::apply(s, ed.del(2, -2));
  EXPECT_EQ(del.deleted_containers, std::vector<ContainerID>{child(3)});
  EXPECT_EQ(values(s), std::vector<DorvValue>{"x"});
  EXPECT_EQ(s.get_child_index(child(3)), std::nullopt);
}

// A state of slots A B C D of peer 1 (lamports 0..3), with element ids equal
// to the slot ids.
MovableListState abcd() {
  MovableListState s(kList);
  Editor ed(kList, 1);
  test::apply(s, ed.insert(0, {"A", "B", "C", "D"}));
  return s;
}

// The items walk the slots from left to right, as retain, delete and insert; the elements say,
// apart from that walk, which slot or value an element gets. Position and setter id are optional,
// and an empty one leaves that part as it was.
InternalDiff movable_diff(std::vector<DeltaItem<IdFullVec>> items,
                          std::vector<std::pair<CompactIdLp, ElementDelta>> elements) {
  MovableListInnerDelta d;
  for (auto& item : items)
    d.list.push(std::move(item));
  for (auto& [id, e] : elements)
    d.elements.emplace(id, std::move(e));
  return d;
}

// Validation comes first and must pass before the state is changed. ASSERT_TRUE leaves only this
// helper, so after a refusal the calling test goes on with the state unchanged.
void apply(MovableListState& s, const InternalDiff& diff, DiffMode mode) {
  const auto ok = s.validate_diff(diff, mode);
  ASSERT_TRUE(ok) << error_text(ok.error());
  s.apply_diff(diff, StateDiffContext{SharedArena(), mode});
}

using Item = DeltaItem<IdFullVec>;

TEST(DorvMovableListState, DiffMovesAnElementOffADeletedSlot) {
  // The slot of B goes and B is placed on a new slot after D, value unchanged.
  for (const DiffMode mode : {DiffMode::checkout, DiffMode::import}) {
    MovableListState s = abcd();
    const IdFull slot{2, 10, 0};
    const CompactIdLp b = CompactIdLp::make(1, 1);
    // A checkout is given the element whole, with position, value and setter. The import leaves
    // the setter empty, which means that the value stays, and the default value beside it is not
    // used.
    const ElementDelta placed = mode == DiffMode::checkout
                                    ? ElementDelta{idlp(slot), DorvValue("B"), IdLp{1, 1}}
                                    : ElementDelta{idlp(slot), DorvValue(), std::nullopt};
    // The walk keeps A, drops B's slot, keeps C and D and adds the new slot at the end. The
    // element must outlive its deleted slot because the same difference places it elsewhere.
    apply(s,
          movable_diff({Item::retain(1), Item::delete_n(1), Item::retain(2), Item::insert({slot})},
                       {{b, placed}}),
          mode);
    EXPECT_EQ(values(s), (std::vector<DorvValue>{"A", "C", "D", "B"})) << static_cast<int>(mode);
    EXPECT_EQ(s.inner().element(b)->pos, idlp(slot));
    EXPECT_EQ(s.inner().op_len(), 4u);
  }
}

TEST(DorvMovableListState, DiffSetsByMode) {
  const CompactIdLp elem_c = CompactIdLp::make(1, 2);
  struct Case {
    DiffMode mode;
    IdLp value_id;
    const char* expected;
  };
  // The ids are peer first, then Lamport time, and are weighed against C's own setter {1, 2}, the
  // id it was inserted with. Lamport times are compared before peers, so {0, 3} beats {1, 2}
  // although its peer is lower.
  const std::vector<Case> cases = {
      {DiffMode::import, {0, 2}, "C"},      // lower peer at the same Lamport time
      {DiffMode::import, {1, 2}, "C"},      // equal
      {DiffMode::import, {0, 3}, "new"},    // later
      {DiffMode::checkout, {0, 1}, "new"},  // checkouts apply what they are given
      {DiffMode::linear, {0, 1}, "new"},
  };
  for (const Case& c : cases) {
    MovableListState s = abcd();
    apply(s, movable_diff({}, {{elem_c, ElementDelta{std::nullopt, DorvValue("new"), c.value_id}}}),
          c.mode);
    // C keeps index 2 in each case, because the difference has no list items and no position.
    EXPECT_EQ(values(s)[2], DorvValue(c.expected)) << static_cast<int>(c.mode);
  }
}

TEST(DorvMovableListState, DiffPlacesOnAnUnknownSlot) {
  // A position on a slot the state does not have removes the element; its
  // old slot stays, dead.
  MovableListState s = abcd();
  apply(s,
        movable_diff(
            {}, {{CompactIdLp::make(1, 1), ElementDelta{IdLp{9, 9}, DorvValue("B"), IdLp{1, 1}}}}),
        DiffMode::checkout);
  EXPECT_EQ(values(s), (std::vector<DorvValue>{"A", "C", "D"}));
  // No slot was added or deleted: B's old one still counts among the four but shows nothing.
  EXPECT_EQ(s.inner().op_len(), 4u);
  EXPECT_EQ(s.inner().element(CompactIdLp::make(1, 1)), nullptr);
  // A slot the same difference inserts takes an element that is new here.
  const IdFull slot{3, 20, 0};
  // With no retain before it, the insertion goes to the front. The element's id, slot and setter
  // are all {3, 20}, just as for a freshly inserted value.
  apply(s,
        movable_diff(
            {Item::insert({slot})},
            {{CompactIdLp::make(3, 20), ElementDelta{idlp(slot), DorvValue("N"), idlp(slot)}}}),
        DiffMode::import);
  EXPECT_EQ(values(s), (std::vector<DorvValue>{"N", "A", "C", "D"}));
  // In import mode a move to an earlier-stamped slot loses.
  apply(s,
        movable_diff(
            {}, {{CompactIdLp::make(3, 20), ElementDelta{IdLp{1, 3}, DorvValue(), std::nullopt}}}),
        DiffMode::import);
  // N sits on a slot stamped {3, 20}, later than D's slot {1, 3}, so it stays where it is and D
  // keeps its slot.
  EXPECT_EQ(values(s), (std::vector<DorvValue>{"N", "A", "C", "D"}));
}

TEST(DorvMovableListState, ValidateDiff) {
  const MovableListState s = abcd();
  const CompactIdLp b = CompactIdLp::make(1, 1);
  struct Case {
    const char* name;
    InternalDiff diff;
    DiffMode mode;
    std::string error;  // empty: accepted
  };
  // Without a position this delta can't bring an element into the state; it needs one that is
  // already there.
  const ElementDelta set_only{std::nullopt, DorvValue("x"), IdLp{5, 5}};
  // Retains and deletions are measured against the four slots of the state: retaining all four and
  // then inserting is in range, while deleting 2 from index 3 would reach index 5. Setting B while
  // deleting its slot depends on the mode: an import accepts it, a checkout refuses it as a change
  // to an element that is no longer there.
  const std::vector<Case> cases = {
      {"retain all and insert", movable_diff({Item::retain(4), Item::insert({{5, 9, 0}})}, {}),
       DiffMode::checkout, ""},
      {"retain past the end", movable_diff({Item::retain(5)}, {}), DiffMode::checkout,
       "movable list diff retains 5 items but state only has 4"},
      {"delete past the end", movable_diff({Item::retain(3), Item::delete_n(2)}, {}),
       DiffMode::import, "movable list diff deletes 2 at 3 but state only has 4"},
      {"insert a slot the state has", movable_diff({Item::insert({{1, 2, 2}})}, {}),
       DiffMode::import, "movable list diff inserts an item it already has"},
      {"insert one slot twice", movable_diff({Item::insert({{5, 9, 0}, {5, 9, 0}})}, {}),
       DiffMode::import, "movable list diff inserts an item it already has"},
      {"set an element it lacks", movable_diff({}, {{CompactIdLp::make(8, 8), set_only}}),
       DiffMode::import, "movable list diff changes an element it neither has nor places"},
      {"set an element it has", movable_diff({}, {{b, set_only}}), DiffMode::import, ""},
      {"set an element whose slot it deletes, importing",
       movable_diff({Item::retain(1), Item::delete_n(1)}, {{b, set_only}}), DiffMode::import, ""},
      {"set an element whose slot it deletes, in a checkout",
       movable_diff({Item::retain(1), Item::delete_n(1)}, {{b, set_only}}), DiffMode::checkout,
       "movable list diff changes an element it neither has nor places"},
  };
  for (const Case& c : cases) {
    const auto checked = s.validate_diff(c.diff, c.mode);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << error_text(checked.error());
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    ASSERT_TRUE(checked.error().is<common::DorvError::Unknown>());
    // A search that may match only at position 0 tests for a prefix, as the message goes on with
    // more text after " at ".
    EXPECT_EQ(error_text(checked.error()).rfind(c.error + " at ", 0), 0u)
        << c.name << ": " << error_text(checked.error());
  }
  // A set of an element whose slot an import deletes ends with the element.
  MovableListState t = abcd();
  apply(t, movable_diff({Item::retain(1), Item::delete_n(1)}, {{b, set_only}}), DiffMode::import);
  EXPECT_EQ(values(t), (std::vector<DorvValue>{"A", "C", "D"}));
  // The set can't keep B alive, since it gives no new slot: the element goes along with its slot.
  EXPECT_EQ(t.inner().element(b), nullptr);
}

TEST(DorvMovableListState, RemoteSetKeepsThePlace) {
  MovableListState s = abcd();
  // The setter {4, 9} is later than C's {1, 2}, so the import applies the value; the empty
  // position leaves C on its slot.
  apply(s,
        movable_diff({}, {{CompactIdLp::make(1, 2),
                           ElementDelta{std::nullopt, DorvValue("c"), IdLp{4, 9}}}}),
        DiffMode::import);
  EXPECT_EQ(values(s), (std::vector<DorvValue>{"A", "B", "c", "D"}));
  EXPECT_EQ(s.inner().get_list_item_index(IdLp{1, 2}, IndexKind::visible), 2u);
}

// Snapshot bodies written by hand: the value section, a peer table and four
// row vectors.
struct Body {
  std::vector<DorvValue> values;
  // The rows below name a peer by its index in this table, not by its id.
  std::vector<common::PeerID> peers = {1};
  // The number of row vectors announced at the head of the metadata: items, slots, element ids and
  // last-set ids.
  std::uint64_t fields = 4;
  // Each item holds the number of dead slots that follow it, whether its element id equals its
  // slot's id, and whether its last-set id equals its element id. A false flag takes one row from
  // elems or setters. The first item is a sentinel that shows no value and only carries the dead
  // slots before the first visible one.
  std::vector<std::tuple<std::uint64_t, bool, bool>> items = {{0, true, true}};
  // Rows in slot order, dead slots included: peer index, counter, and Lamport time less the
  // counter.
  std::vector<columnar::EncodedListId> slots;
  // Rows here and in setters are a peer index and a Lamport time, used up in item order by the
  // items whose flag is false.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> elems;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> setters;
  // Row vectors written by hand in place of the ones above.
  std::optional<std::vector<std::uint8_t>> raw_items, raw_slots, raw_elems, raw_setters;

  // Writes the values, then the peer table, then the metadata, which runs to the end of the body.
  // The counts come from the vectors but nothing is checked for agreement between them, so a test
  // can break one rule at a time.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    common::put_uleb128(out, values.size());
    for (const auto& v : values)
      v.write_to(out);
    common::put_uleb128(out, peers.size());
    for (const auto p : peers)
      common::put_le(out, p);
    columnar::ColumnarEncoder meta;
    meta.put_varint(fields);
    // Writes the bytes given by hand, if there are any, and tells the caller to leave out the rows
    // it would have built. The vector in the structured field is then ignored.
    const auto raw = [&meta](const std::optional<std::vector<std::uint8_t>>& r) {
      if (r)
        meta.put_raw(*r);
      return r.has_value();
    };
    if (!raw(raw_items)) {
      // A row vector starts with its number of columns, and each field of the row is then written
      // as a column of its own.
      meta.put_varint(3);
      columnar::DeltaRleColumn<std::uint64_t> counts;
      columnar::BoolRleColumn pos_flags;
      columnar::BoolRleColumn set_flags;
      for (const auto& [n, b, c] : items) {
        counts.values.push_back(n);
        pos_flags.values.push_back(b);
        set_flags.values.push_back(c);
      }
      counts.serialize(meta);
      pos_flags.serialize(meta);
      set_flags.serialize(meta);
    }
    if (!raw(raw_slots))
      columnar::serialize_columns(slots, meta);
    // Element ids and last-set ids have the same two-column form, so one loop writes both, in the
    // order the reader expects them.
    for (const auto& [ids, r] :
         {std::pair{&elems, &raw_elems}, std::pair{&setters, &raw_setters}}) {
      if (raw(*r))
        continue;
      meta.put_varint(2);
      columnar::DeltaRleColumn<std::uint64_t> peer;
      columnar::DeltaRleColumn<std::uint32_t> lamport;
      for (const auto& [p, l] : *ids) {
        peer.values.push_back(p);
        lamport.values.push_back(l);
      }
      peer.serialize(meta);
      lamport.serialize(meta);
    }
    const auto& m = meta.bytes();
    out.insert(out.end(), m.begin(), m.end());
    return out;
  }
};

TEST(DorvMovableListState, SnapshotBytes) {
  // Even an empty list writes its four row vectors, with the sentinel as the one item.
  EXPECT_EQ(encode(MovableListState(kList)),
            hex("00 00 04 03 02 01 00 02 00 01 02 00 01 03 00 00 00 02 00 00 02 00 00"));
  const auto empty = decode(encode(MovableListState(kList)));
  ASSERT_TRUE(empty) << error_text(empty.error());
  EXPECT_TRUE(empty->is_state_empty());

  // Two dead slots before the first visible one; C moved (an element-id
  // row), D set (a last-set row); A and B never moved or set.
  MovableListState s = abcd();
  Editor ed(kList, 2);
  // Moves the editor's clock on, so that its next operation gets Lamport time 10, later than the
  // slots of peer 1.
  ed.see(10);
  test::apply(s, ed.move(2, IdLp{1, 2}, 0));  // C to the front: slot (2, 10)
  test::apply(s, ed.set(IdLp{1, 3}, DorvValue("d")));
  // Two remote moves leave A's and B's slots dead behind them.
  apply(s,
        movable_diff(
            {Item::retain(4), Item::insert({{3, 30, 0}, {3, 31, 1}})},
            {{CompactIdLp::make(1, 0), ElementDelta{IdLp{3, 30}, DorvValue(), std::nullopt}},
             {CompactIdLp::make(1, 1), ElementDelta{IdLp{3, 31}, DorvValue(), std::nullopt}}}),
        DiffMode::import);
  // After the local steps the slots hold C, A, B and D. The import adds two at the end and moves A
  // and B there, so the six slots are C, dead, dead, d, A, B.
  EXPECT_EQ(values(s), (std::vector<DorvValue>{"C", "d", "A", "B"}));
  const std::vector<std::uint8_t> bytes = encode(s);
  const auto back = decode(bytes);
  ASSERT_TRUE(back) << error_text(back.error());
  EXPECT_EQ(values(*back), values(s));
  // Equal values don't show that dead slots, element ids and setters came back; equal bytes do.
  EXPECT_EQ(encode(*back), bytes);
  EXPECT_EQ(back->inner().op_len(), 6u);
  // The items: the sentinel (no dead slot first), C (moved: its slot is not
  // its id, followed by the dead slots of A and B), d (set), A and B (moved).
  Body expected;
  expected.values = {"C", "d", "A", "B"};
  // Peers are listed as the slots first meet them: 2 from C's new slot, 1 from the dead slots
  // after it, 3 from the last two.
  expected.peers = {2, 1, 3};
  expected.items = {
      {0, true, true}, {2, false, true}, {0, true, false}, {0, false, true}, {0, false, true}};
  // The third number is the Lamport time less the counter: the last slot has time 31 and counter
  // 1, which gives 30, the same as for the slot before it.
  expected.slots = {{0, 0, 10}, {1, 0, 0}, {1, 1, 0}, {1, 3, 0}, {2, 0, 30}, {2, 1, 30}};
  // Rows for the three moved elements C, A and B in list order. Each was inserted by peer 1, at
  // index 1 of the table, at Lamport times 2, 0 and 1.
  expected.elems = {{1, 2}, {1, 0}, {1, 1}};
  // The set of d was the editor's second operation, right after the move at time 10, hence peer 2
  // at time 11.
  expected.setters = {{0, 11}};
  EXPECT_EQ(bytes, expected.bytes());
}

TEST(DorvMovableListState, DecodingRefusals) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // Starts from a body that decodes, applies one change and returns the bytes. The body has a dead
  // slot at counter 0, carried by the sentinel, and then A on the slot at counter 1, with its
  // element id and last-set id equal to that slot's. Most cases thus differ from a good body in a
  // single point.
  const auto with = [](auto change) {
    Body b;
    b.values = {"A"};
    b.items = {{1, true, true}, {0, true, true}};
    b.slots = {{0, 0, 0}, {0, 1, 0}};
    change(b);
    return b.bytes();
  };
  // The slots are used in order, first those of the sentinel's dead run and then A's. Cutting them
  // to one row therefore leaves A without a slot, and clearing them already fails at the dead one.
  // Rows no item asks for are refused as unused.
  const std::vector<Case> cases = {
      {"no value", {}, "Decode list value failed"},
      {"no peer table", hex("00"), "Decode movable list state failed: invalid peer table length"},
      {"three fields", with([](Body& b) { b.fields = 3; }),
       "Decode movable list state failed: invalid metadata: "},
      {"metadata cut short", hex("00 00 04 03"),
       "Decode movable list state failed: invalid metadata: "},
      {"no sentinel", with([](Body& b) { b.items.clear(); }),
       "Decode movable list state failed: missing sentinel item"},
      {"no slot for an item", with([](Body& b) { b.slots.resize(1); }),
       "Decode movable list state failed: missing list item id"},
      {"no slot for a dead item", with([](Body& b) { b.slots.clear(); }),
       "Decode movable list state failed: missing invisible list item id"},
      {"no element id", with([](Body& b) { std::get<1>(b.items[1]) = false; }),
       "Decode movable list state failed: missing element id"},
      {"no last set id", with([](Body& b) { std::get<2>(b.items[1]) = false; }),
       "Decode movable list state failed: missing last set id"},
      {"no value for an item", with([](Body& b) { b.values.clear(); }),
       "Decode movable list state failed: missing list value"},
      {"an element id too many", with([](Body& b) {
         // Both flags of A are still true, so no item takes this row and it is left over at the
         // end.
         b.elems = {{0, 5}};
       }),
       "Decode movable list state failed: unused element id"},
      {"a slot too many", with([](Body& b) {
         b.slots.push_back({0, 2, 0});
       }),
       "Decode movable list state failed: unused list item id"},
      {"a last set id too many", with([](Body& b) {
         b.setters = {{0, 5}};
       }),
       "Decode movable list state failed: unused last set id"},
      {"a value too many", with([](Body& b) { b.values.push_back("B"); }),
       "Decode movable list state failed: unused list value"},
      {"a peer index out of range", with([](Body& b) { b.slots[1].peer_idx = 1; }),
       "Decode movable list state failed: peer index out of range"},
      {"an element peer out of range", with([](Body& b) {
         // The false flag makes the item read the row; index 3 then points outside the table of
         // one peer.
         std::get<1>(b.items[1]) = false;
         b.elems = {{3, 1}};
       }),
       "Decode movable list state failed: peer index out of range"},
      {"a negative counter", with([](Body& b) { b.slots[0].counter = -1; }),
       "Decode movable list state failed: negative counter"},
      {"an overflowing lamport", with([](Body& b) {
         // The Lamport time is counter plus offset: 2147483647 + 1 is 2^31, one more than a signed
         // 32-bit number holds.
         b.slots[1] = {0, 2147483647, 1};
       }),
       "Decode movable list state failed: lamport overflow"},
      {"a negative lamport", with([](Body& b) {
         // 5 - 6 gives a Lamport time of -1.
         b.slots[1] = {0, 5, -6};
       }),
       "Decode movable list state failed: negative lamport"},
      {"one slot twice", with([](Body& b) { b.slots[1] = b.slots[0]; }),
       "Decode movable list state failed: duplicate list item id"},
      {"one element twice", with([](Body& b) {
         // A takes its element id from its own slot, peer index 0 at time 0. B's row names the
         // same id, so the second element clashes although the two slots differ.
         b.values = {"A", "B"};
         b.items = {{0, true, true}, {0, true, true}, {0, false, true}};
         b.elems = {{0, 0}};
       }),
       "Decode movable list state failed: duplicate element id"},
      // Row vectors whose first column's first value is -1 for an unsigned
      // column: the row that meets it does not read.
      {"an item that does not read", with([](Body& b) { b.raw_items = hex("03 02 01 01 00 00"); }),
       "Decode movable list state failed: invalid item: `-1 cannot be safely converted from "
       "i128` during rle decoding"},
      {"a dead slot id that does not read",
       with([](Body& b) { b.raw_slots = hex("03 02 01 01 00 00"); }),
       "Decode movable list state failed: invalid invisible list item id: "},
      {"a slot id that does not read", with([](Body& b) {
         // With no dead slots the first row belongs to a visible item, so the same bytes as in the
         // case before give the message for that kind of slot.
         b.items = {{0, true, true}, {0, true, true}};
         b.raw_slots = hex("03 02 01 01 00 00");
       }),
       "Decode movable list state failed: invalid list item id: "},
      {"an element id that does not read", with([](Body& b) {
         // The cleared flag makes the item need the row. The case of an extra element id below
         // uses the same bytes with the flag set, so there the row is only met in the check for
         // leftovers.
         std::get<1>(b.items[1]) = false;
         b.raw_elems = hex("02 02 01 01 00");
       }),
       "Decode movable list state failed: invalid element id: "},
      {"a last set id that does not read", with([](Body& b) {
         std::get<2>(b.items[1]) = false;
         b.raw_setters = hex("02 02 01 01 00");
       }),
       "Decode movable list state failed: invalid last set id: "},
      {"an extra element id that does not read",
       with([](Body& b) { b.raw_elems = hex("02 02 01 01 00"); }),
       "Decode movable list state failed: invalid extra element id: "},
      {"an extra slot id that does not read",
       // peer indexes 0, 0, -1; counters 0, 1, 1; offsets 0, 0, 0
       with([](Body& b) { b.raw_slots = hex("03 04 05 00 00 01 04 05 00 02 00 02 06 00"); }),
       "Decode movable list state failed: invalid extra list item id: "},
      {"an extra last set id that does not read",
       with([](Body& b) { b.raw_setters = hex("02 02 01 01 00"); }),
       "Decode movable list state failed: invalid extra last set id: "},
      {"an element id without a compact form", with([](Body& b) {
         // The row reads well as 32 bits, but the largest Lamport time has no compact id, so the
         // refusal comes from that conversion.
         std::get<1>(b.items[1]) = false;
         b.elems = {{0, 4294967295u}};
       }),
       "Decode movable list state failed: element id lamport overflow"},
  };
  for (const Case& c : cases) {
    const auto s = decode(c.bytes);
    ASSERT_FALSE(s) << c.name;
    ASSERT_TRUE(s.error().is<common::DorvError::DecodeError>()) << c.name;
    // Compared as a prefix, because several of the expected messages stop before the detail that
    // the reader adds.
    EXPECT_EQ(error_text(s.error()).rfind(c.error, 0), 0u)
        << c.name << ": " << error_text(s.error());
  }
  // The value handed over must be a list.
  const std::vector<std::uint8_t> good = with([](Body&) {});
  auto value = MovableListState::decode_value(good);
  ASSERT_TRUE(value);
  // The rest of the bytes is good, so the wrong kind of value is the only ground for refusal; the
  // last line confirms it by decoding the same bytes with the proper list.
  const auto s = MovableListState::decode_snapshot_fast(kList, DorvValue("A"), value->second);
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "Decode movable list state failed: value is not a list");
  EXPECT_TRUE(MovableListState::decode_snapshot_fast(kList, value->first, value->second));
}

TEST(DorvMovableListState, RunsOfDeadSlotsBeyondTheBudgetAreRefused) {
  // A sentinel of 10^12 dead slots whose ids are runs of a few bytes, all
  // distinct (counters 0, 1, 2, ...): refused once the slots made pass what
  // the body's bytes allow, after about a million.
  Body b;
  b.items = {{1'000'000'000'000ull, true, true}};
  // One column as a single run: a length of 10^9 and the step between neighbouring rows, which
  // takes a few bytes however long the run is.
  const auto run = [](std::int64_t delta) {
    columnar::ColumnarEncoder out;
    out.put_zigzag(1'000'000'000);
    out.put_zigzag128(delta);
    return std::move(out).into_bytes();
  };
  std::vector<std::uint8_t> slots = hex("03");
  // The peer index stays put, the counter rises by one per row and the offset stays put, so no two
  // slots are alike and the duplicate check can't end the decoding early. Each column is preceded
  // by its length in bytes.
  for (const std::int64_t delta : {0, 1, 0}) {
    const std::vector<std::uint8_t> column = run(delta);
    common::put_uleb128(slots, column.size());
    slots.insert(slots.end(), column.begin(), column.end());
  }
  b.raw_slots = slots;
  const auto s = decode(b.bytes());
  ASSERT_FALSE(s);
  // The runs hold 10^9 rows, far more than are read before the refusal, so it can't be put down to
  // missing rows.
  EXPECT_EQ(error_text(s.error()), "Decode movable list state failed: too many list items");
}

// The model: slots in order, each with its id and the element on it; the
// elements by id with value, setter and slot.
struct Model {
  // A slot without an element is dead: it still counts in op indexes but shows no value.
  struct Slot {
    IdFull id;
    std::optional<IdLp> elem;
  };
  // An element and its slot point at each other: pos names the slot whose elem is this element's
  // id. The steps below must change both sides together.
  struct Elem {
    DorvValue value;
    IdLp value_id;
    IdLp pos;
  };
  std::vector<Slot> slots;
  std::map<IdLp, Elem> elems;

  // at() throws if a slot names an element that is gone, so a broken model shows up here instead
  // of passing unnoticed.
  std::vector<DorvValue> visible() const {
    std::vector<DorvValue> out;
    for (const Slot& s : slots) {
      if (s.elem)
        out.push_back(elems.at(*s.elem).value);
    }
    return out;
  }
  // The op index of the slot holding the n-th visible element.
  std::size_t op_index_of_visible(std::size_t n) const {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // n goes down only at live slots, because the left side is tested first. With the slots A,
      // dead, B and n = 1, A lowers n to 0, the dead slot is passed over, and B at index 2 is
      // returned. If there are too few live slots the result is the number of slots.
      if (slots[i].elem && n-- == 0)
        return i;
    }
    return slots.size();
  }
  // Returns the number of slots if none has the id; the caller below asks only for the slot of an
  // element it has.
  std::size_t slot_of(IdLp id) const {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (idlp(slots[i].id) == id)
        return i;
    }
    return slots.size();
  }
};

TEST(DorvMovableListState, ModelCheck) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto below = [&rng](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    MovableListState s(kList);
    Model m;
    Editor ed(kList, 1);
    common::Counter remote = 0;
    common::Counter next_child = 0;
    // Each child gets a number of its own, so a container never sits on two elements and its index
    // in the list has one answer.
    auto fresh_value = [&] {
      return below(5) == 0 ? DorvValue(child(next_child++))
                           : DorvValue(static_cast<std::int64_t>(below(1000)));
    };
    for (int batch = 0; batch < 40; ++batch) {
      for (int step = 0; step < 10; ++step) {
        const std::size_t visible = m.visible().size();
        // Without a visible element only an insertion is possible, since moves, sets and remote
        // differences need one to work on. Otherwise kinds 4 to 6 all give a remote difference,
        // three times in seven.
        const std::size_t kind = visible == 0 ? 0 : below(7);
        if (kind == 0) {  // local insert
          std::vector<DorvValue> vs;
          for (std::size_t i = 0, n = 1 + below(3); i < n; ++i)
            vs.push_back(fresh_value());
          // Positions count slots, dead ones included, and the end is allowed.
          const std::size_t pos = below(m.slots.size() + 1);
          const IdFull id = ed.next_id();
          for (std::size_t i = 0; i < vs.size(); ++i) {
            // The values of one insertion take consecutive Lamport times and counters from the
            // first id on.
            const IdFull at{id.peer, id.lamport + static_cast<std::uint32_t>(i),
                            id.counter + static_cast<common::Counter>(i)};
            m.slots.insert(m.slots.begin() + static_cast<std::ptrdiff_t>(pos + i), {at, idlp(at)});
            // A new element is named by its first slot, and that id is its setter and its position
            // as well.
            m.elems[idlp(at)] = {vs[i], idlp(at), idlp(at)};
          }
          test::apply(s, ed.insert(pos, vs));
        } else if (kind == 1) {  // local delete of slots, dead ones included
          const std::size_t start = below(m.slots.size());
          // One to three slots, but no more than there are from start to the end.
          const std::size_t n = 1 + below(std::min<std::size_t>(3, m.slots.size() - start));
          std::vector<ContainerID> expected;
          // Children are expected in slot order for both directions of deletion below.
          for (std::size_t i = start; i < start + n; ++i) {
            if (!m.slots[i].elem)
              continue;
            const auto e = m.elems.find(*m.slots[i].elem);
            if (const auto* c = e->second.value.get<ContainerID>())
              expected.push_back(*c);
            m.elems.erase(e);
          }
          m.slots.erase(m.slots.begin() + static_cast<std::ptrdiff_t>(start),
                        m.slots.begin() + static_cast<std::ptrdiff_t>(start + n));
          // Two spellings of one range: with start 2 and n 3, position 4 with length -3 and
          // position 2 with length 3 both cover the slots 2 to 4.
          const auto op =
              below(2) == 0
                  ? ed.del(static_cast<std::int64_t>(start + n - 1), -static_cast<std::int64_t>(n))
                  : ed.del(static_cast<std::int64_t>(start), static_cast<std::int64_t>(n));
          EXPECT_EQ(test::apply(s, op).deleted_containers, expected);
        } else if (kind == 2) {  // local move of a visible element
          const std::size_t from = m.op_index_of_visible(below(visible));
          const std::size_t to = below(m.slots.size());
          const IdLp elem = *m.slots[from].elem;
          const IdFull id = ed.next_id();
          test::apply(
              s, ed.move(static_cast<std::uint32_t>(from), elem, static_cast<std::uint32_t>(to)));
          // The model inserts the new slot before it drops the old one, so a move to the right
          // aims one further. With A, B, C and a move from 0 to 2, the slot goes in at 3, and
          // dropping index 0 leaves it at 2. For a move to the left or in place, the insertion has
          // pushed the old slot to from + 1.
          const std::size_t at = from < to ? to + 1 : to;
          m.slots.insert(m.slots.begin() + static_cast<std::ptrdiff_t>(at), {id, elem});
          m.slots.erase(m.slots.begin() + static_cast<std::ptrdiff_t>(from < at ? from : from + 1));
          m.elems[elem].pos = idlp(id);
        } else if (kind == 3) {  // local set
          const IdLp elem = *m.slots[m.op_index_of_visible(below(visible))].elem;
          const DorvValue v = fresh_value();
          const IdFull id = ed.next_id();
          // Copied before the set, because it decides whether a replaced child has to be reported.
          const DorvValue old = m.elems[elem].value;
          const auto outcome = test::apply(s, ed.set(elem, v));
          m.elems[elem].value = v;
          m.elems[elem].value_id = idlp(id);
          EXPECT_EQ(outcome.deleted_containers.size(), old.is<ContainerID>() ? 1u : 0u);
        } else {  // a remote difference: a move that leaves a dead slot, a set, a delete
          const DiffMode mode = below(2) == 0 ? DiffMode::checkout : DiffMode::import;
          // Far above any Lamport time the local editor reaches in 400 steps, and rising with each
          // difference, so an imported move is later than the slot the element sits on.
          const common::Lamport stamp = 100000 + static_cast<common::Lamport>(remote);
          const IdFull slot{50 + seed, stamp, remote++};
          const std::size_t at = below(m.slots.size() + 1);
          const IdLp elem = *m.slots[m.op_index_of_visible(below(visible))].elem;
          MovableListInnerDelta d;
          if (at > 0)
            d.list.push(Item::retain(at));
          d.list.push(Item::insert({slot}));
          // A plain move to begin with: the empty setter says that the value is unchanged.
          ElementDelta e{idlp(slot), DorvValue(), std::nullopt};
          // A checkout states the element in full, so the current value and setter go along even
          // if nothing about them changes.
          if (mode == DiffMode::checkout) {
            e.value = m.elems[elem].value;
            e.value_id = m.elems[elem].value_id;
          }
          if (below(2) == 0) {
            e.value = fresh_value();
            e.value_id = IdLp{slot.peer, stamp};
          }
          d.elements.emplace(*CompactIdLp::try_from(elem), e);
          // Deletes a slot before the insertion point, of another element.
          std::optional<std::size_t> gone;
          // The moved element must not sit on slot 0, so that the deletion takes away another
          // element or a dead slot.
          if (at >= 2 && below(2) == 0 && (!m.slots[0].elem || *m.slots[0].elem != elem)) {
            MovableListInnerDelta with_delete;
            // The items are built anew because the deletion has to come first. Deleting 1 and
            // retaining at - 1 walks the same at slots as before, so the insertion point does not
            // move.
            with_delete.list.push(Item::delete_n(1));
            if (at > 1)
              with_delete.list.push(Item::retain(at - 1));
            with_delete.list.push(Item::insert({slot}));
            with_delete.elements = d.elements;
            d = std::move(with_delete);
            gone = 0;
          }
          apply(s, InternalDiff(d), mode);
          // The model: the new slot, the element on it, its old slot dead.
          const std::size_t old = m.slot_of(m.elems[elem].pos);
          m.slots[old].elem.reset();
          m.slots.insert(m.slots.begin() + static_cast<std::ptrdiff_t>(at), {slot, elem});
          Model::Elem& me = m.elems[elem];
          me.pos = idlp(slot);
          // A value that differs is set; in an import only by a later setter.
          if (e.value_id && !(e.value == me.value) &&
              (mode != DiffMode::import || me.value_id < *e.value_id)) {
            me.value = e.value;
            me.value_id = *e.value_id;
          }
          if (gone) {
            // Slot 0 goes last, since at and old were counted with it in place. An element still
            // on it has no other slot and goes too.
            if (m.slots[*gone].elem)
              m.elems.erase(*m.slots[*gone].elem);
            m.slots.erase(m.slots.begin());
          }
        }
      }
      ASSERT_EQ(values(s), m.visible()) << seed << " " << batch;
      ASSERT_EQ(s.inner().op_len(), m.slots.size());
      std::size_t i = 0;
      // Visits dead slots as well, so order, ids and dead places must all agree with the model,
      // beyond the visible values.
      s.inner().for_each_item([&](const ListItem& item) {
        EXPECT_EQ(item.id, m.slots[i].id) << seed << " " << batch << " " << i;
        EXPECT_EQ(item.pointed_by ? std::optional<IdLp>(item.pointed_by->to_idlp()) : std::nullopt,
                  m.slots[i].elem);
        ++i;
      });
      // With the lookups that follow, an equal count rules out elements left behind by deleted
      // slots.
      EXPECT_EQ(s.inner().element_count(), m.elems.size());
      for (const auto& [id, e] : m.elems) {
        const Element* got = s.inner().element(*CompactIdLp::try_from(id));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->value, e.value);
        EXPECT_EQ(got->value_id, e.value_id);
        EXPECT_EQ(got->pos, e.pos);
      }
      // Child indexes count live slots only, so this runs apart from the slot index.
      std::size_t visible_index = 0;
      for (const auto& slot : m.slots) {
        if (!slot.elem)
          continue;
        if (const auto* c = m.elems.at(*slot.elem).value.get<ContainerID>()) {
          EXPECT_EQ(s.get_child_index(*c), visible_index);
        }
        ++visible_index;
      }
      const std::vector<std::uint8_t> bytes = encode(s);
      const auto back = decode(bytes);
      ASSERT_TRUE(back) << error_text(back.error());
      EXPECT_EQ(back->get_value(), s.get_value());
      // The visible values say nothing about dead slots, ids and setters; encoding the decoded
      // state again must give them all back byte for byte.
      EXPECT_EQ(encode(*back), bytes);
    }
  }
}

}  // namespace
}  // namespace dorv::internal::state
