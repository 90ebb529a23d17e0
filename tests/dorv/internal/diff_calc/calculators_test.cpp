// The calculators of each container kind: the map's winning writes and its
// history path, the list's items and ids, the text's styles in both modes,
// the movable list's winning moves and sets, the tree's cache walk.
#include <gtest/gtest.h>

#include "dorv/internal/diff_calc/container_diff_calc.h"
#include "replica.h"

namespace dorv::internal::diff_test {
namespace {

using common::InternalString;

// Puts a single operation in a change of its own. The change handed back is the committed one:
// tests read its id and Lamport time to name elements, and pass it to another replica's import.
Change commit_one(Replica& r, ContainerIdx c, InnerContent content) {
  Change change = r.next_change();
  r.push_op(change, c, std::move(content));
  return r.commit(std::move(change));
}

// The values go into the arena of the World, and the operation carries just the index range. Two
// calls give two ranges, so a test that compares slices has to keep the range it inserted.
SliceRange values_of(World& w, std::vector<DorvValue> values) {
  const auto range = w.arena.alloc_values(values);
  return {range.start, range.end};
}

// The third field is a length in unicode units, taken as end minus start of the arena's range, so
// "abcdef" gives 6. The position in the container comes last.
InnerListOp text_insert(World& w, std::uint32_t pos, const std::string& text) {
  const AllocatedStr s = w.arena.alloc_str_with_slice(text);
  return list_op::InsertText{s.bytes, s.unicode.start, s.unicode.end - s.unicode.start, pos};
}

// The one difference a calculation gives for `idx`.
const InternalDiff* diff_of(const CalcDiffOutput& out, ContainerIdx idx) {
  // The pointer leads into out, so out must be kept in a variable for as long as the result is
  // used. A null result can mean two things: no entry for idx, or a first entry for it that holds
  // something other than an InternalDiff.
  for (const auto& d : out.diffs) {
    if (d.idx == idx)
      return std::get_if<InternalDiff>(&d.diff);
  }
  return nullptr;
}

// One version in the two forms that calc_diff_internal asks for. Both must describe the same point
// of the history.
struct Versions {
  VersionVector vv;
  Frontiers frontiers;
};
// The members are values, so the result stays at this point while later commits move the log on.
Versions now(Replica& r) {
  return {r.oplog().vv(), r.oplog().frontiers()};
}

// Each call runs a new calculator, so nothing carries over from one calculation to the next. A
// failure is recorded without ending the test and gives an empty output; callers then stop at
// their own checks, such as ASSERT_TRUE on diff_of.
CalcDiffOutput calc(Replica& r, const Versions& from, const Versions& to,
                    RetainMode retain = RetainMode::persist) {
  DiffCalculator calculator(retain);
  auto out = calculator.calc_diff_internal(r.oplog(), from.vv, from.frontiers, to.vv, to.frontiers);
  EXPECT_TRUE(out) << (out ? std::string() : out.error().message());
  return out ? std::move(*out) : CalcDiffOutput{};
}

// Builds an operation that is in no log, so that a test can choose its peer and Lamport time
// freely. A nullopt value stands for deleting the key.
RichOp map_op(ContainerIdx map, const char* key, std::optional<DorvValue> value,
              common::PeerID peer, common::Lamport lamport) {
  return RichOp::owned(Op(0, map, MapSet{InternalString(key), std::move(value)}), peer, lamport, 0,
                       0, 1);
}

// Nothing is committed to the replica and all versions passed are empty, so the answers can come
// from the fed operations alone. Each case feeds the same key twice and expects one winner.
TEST(DorvMapDiffCalc, WinningWrites) {
  World w;
  Replica r(w, 1);
  struct Case {
    const char* name;
    DiffMode mode;
    std::vector<RichOp> ops;
    std::optional<MapValue> expected;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"equal Lamport: the higher peer", DiffMode::linear, {}, MapValue{DorvValue(2), 5, 2}});
  // The winner is fed first. With Lamport 5 on both sides, the later call for peer 1 must not
  // replace peer 2's value, which a rule of "last fed wins" would do.
  cases.back().ops.push_back(map_op(w.map, "k", DorvValue(2), 2, 5));
  cases.back().ops.push_back(map_op(w.map, "k", DorvValue(1), 1, 5));
  cases.push_back(
      {"a later deletion", DiffMode::import_greater_updates, {}, MapValue{std::nullopt, 6, 1}});
  // The deletion at Lamport 6 beats the write at 5 and stays in updated as nullopt with its own
  // Lamport time and peer. Dropping the key instead would make at() throw.
  cases.back().ops.push_back(map_op(w.map, "k", DorvValue(1), 1, 5));
  cases.back().ops.push_back(map_op(w.map, "k", std::nullopt, 1, 6));
  for (Case& c : cases) {
    MapDiffCalculator calc(w.map);
    ASSERT_TRUE(calc.start_tracking(r.oplog(), {}, c.mode));
    for (const RichOp& op : c.ops)
      ASSERT_TRUE(calc.apply_change(r.oplog(), op, nullptr));
    const Frontiers none;
    const VersionVector empty;
    // Neither case stores a container, so the callback that reports children must not run at all.
    auto out = calc.calculate_diff(w.map, r.oplog(), {empty, empty, none, none, empty},
                                   [](const common::ContainerID&) { FAIL(); });
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->second, c.mode) << c.name;
    EXPECT_EQ(out->first.get<MapDelta>()->updated.at(InternalString("k")), c.expected) << c.name;
    // Ending the round puts the mode back to checkout, whichever mode the case had started with.
    calc.finish_this_round();
    EXPECT_EQ(calc.mode(), DiffMode::checkout);
  }
}

// Peer 1 writes "a" = 1, then after the first saved version "k" = child, "a" = 2 and "a" = 1. The
// value of "a" is thus the same at both ends, but the operation behind it is not.
TEST(DorvMapDiffCalc, HistoryPath) {
  World w;
  Replica r(w, 1);
  const Change first = commit_one(r, w.map, MapSet{InternalString("a"), DorvValue(1)});
  const Versions before = now(r);
  // The id is taken before the commit below, because next_id moves on as operations are added and
  // the child must carry the id of the operation that stores it.
  const common::ContainerID child =
      common::ContainerID::new_normal(r.oplog().next_id(1), common::ContainerType::text());
  commit_one(r, w.map, MapSet{InternalString("k"), DorvValue(child)});
  commit_one(r, w.map, MapSet{InternalString("a"), DorvValue(2)});
  commit_one(r, w.map, MapSet{InternalString("a"), DorvValue(1)});
  const Versions after = now(r);

  // In a checkout the operations fed record nothing: the answer is the
  // history cache's, the keys whose winning write differs ("a" holds an
  // equal value, written by another operation).
  MapDiffCalculator calc(w.map);
  ASSERT_TRUE(calc.start_tracking(r.oplog(), before.vv, DiffMode::checkout));
  // Lamport 99 would win any comparison, so a recorded "z" would show up as a third key. The size
  // checks of 2 below rule that out.
  ASSERT_TRUE(calc.apply_change(r.oplog(), map_op(w.map, "z", DorvValue(9), 9, 99), nullptr));
  std::vector<common::ContainerID> reported;
  // Going back, "k" has no write at the target and comes out as nullopt, while "a" returns to the
  // first change's write with that change's Lamport time. No container appears at the target, so
  // nothing is reported.
  auto back = calc.calculate_diff(
      w.map, r.oplog(), {after.vv, before.vv, after.frontiers, before.frontiers, before.vv},
      [&](const common::ContainerID& id) { reported.push_back(id); });
  ASSERT_TRUE(back);
  const MapDelta& delta = *back->first.get<MapDelta>();
  EXPECT_EQ(delta.updated.size(), 2u);
  EXPECT_EQ(delta.updated.at(InternalString("k")), std::nullopt);
  EXPECT_EQ(delta.updated.at(InternalString("a")), (MapValue{DorvValue(1), first.lamport, 1}));
  EXPECT_TRUE(reported.empty());

  // The same calculator answers the opposite direction without a new start_tracking. The last
  // version stays before.vv both times, as it is the part of the history that both ends contain.
  // Now "k" gains the child, which is reported once.
  auto forward = calc.calculate_diff(
      w.map, r.oplog(), {before.vv, after.vv, before.frontiers, after.frontiers, before.vv},
      [&](const common::ContainerID& id) { reported.push_back(id); });
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->second, DiffMode::checkout);
  EXPECT_EQ(forward->first.get<MapDelta>()->updated.size(), 2u);
  EXPECT_EQ(reported, std::vector{child});
}

// This calculator accepts an operation even without start_tracking and keeps nothing of it: the
// result is the Unknown kind in checkout mode. The empty callback will do, since there is no child
// to report.
TEST(DorvMapDiffCalc, UnknownKindIsEmpty) {
  World w;
  Replica r(w, 1);
  UnknownDiffCalculator calc;
  ASSERT_TRUE(calc.apply_change(r.oplog(), map_op(w.map, "k", DorvValue(1), 1, 1), nullptr));
  const VersionVector empty;
  const Frontiers none;
  auto out = calc.calculate_diff(w.map, r.oplog(), {empty, empty, none, none, empty}, {});
  ASSERT_TRUE(out);
  EXPECT_TRUE(std::holds_alternative<InternalDiff::Unknown>(out->first.variant()));
  EXPECT_EQ(out->second, DiffMode::checkout);
}

// Values 1, 2, 3 take counters 0 to 2 and value 4 takes counter 3. The deletion then removes two
// values from index 1, starting at id {1, 1}, which leaves 1 and 4.
TEST(DorvListDiffCalc, ItemsCarryTheirIds) {
  World w;
  Replica r(w, 1);
  const Change first = commit_one(
      r, w.list,
      InnerListOp(list_op::Insert{values_of(w, {DorvValue(1), DorvValue(2), DorvValue(3)}), 0}));
  const Versions v1 = now(r);
  const SliceRange fourth = values_of(w, {DorvValue(4)});
  const Change add = commit_one(r, w.list, InnerListOp(list_op::Insert{fourth, 3}));
  const Versions v2 = now(r);
  commit_one(r, w.list, InnerListOp(DeleteSpanWithId{{1, 1}, DeleteSpan{1, 2}}));
  const Versions v3 = now(r);

  using Item = Delta<SliceWithId>::Item;
  struct Case {
    const char* name;
    const Versions* from;
    const Versions* to;
    std::vector<Item> expected;
  };
  // The slice is read back from the committed operation, so the expected range for values 2 and 3
  // can be given as its start plus one up to its end.
  const SliceRange first_range =
      std::get<list_op::Insert>(first.ops[0].content.as_list()->variant()).slice;
  // In the second case the first value is kept, then 2 and 3 return. Value 2 was the second
  // element of its insertion, hence Lamport first.lamport + 1 and counter 1. Value 4 follows
  // unchanged, and the script has no closing retain for it.
  const Case cases[] = {
      {"one value at index 3",
       &v1,
       &v2,
       {Item::retain(3),
        Item::insert(SliceWithId{fourth, {1, add.lamport, add.id.counter}, std::nullopt})}},
      // Back before a deletion: the old values with the ids they were
      // inserted with.
      {"before the deletion",
       &v3,
       &v2,
       {Item::retain(1),
        Item::insert(SliceWithId{SliceRange{first_range.start + 1, first_range.end},
                                 {1, first.lamport + 1, 1},
                                 std::nullopt})}},
  };
  for (const Case& c : cases) {
    const CalcDiffOutput out = calc(r, *c.from, *c.to);
    const InternalDiff* diff = diff_of(out, w.list);
    ASSERT_TRUE(diff) << c.name;
    EXPECT_EQ(diff->get<InternalDiff::ListRaw>()->delta.vec, c.expected) << c.name;
  }
  // The mode is the checkout's in a linear calculation too.
  const CalcDiffOutput linear = calc(r, v1, v2, RetainMode::once);
  EXPECT_EQ(linear.mode, DiffMode::linear);
  EXPECT_EQ(linear.diffs.at(0).diff_mode, DiffMode::checkout);
}

// Forward from v1 to v2 the replayed insertion is new to the source; backward the source already
// contains it, and that sets the flag.
TEST(DorvListDiffCalc, OperationsInsideTheSourceRebuild) {
  World w;
  Replica r(w, 1);
  commit_one(r, w.list, InnerListOp(list_op::Insert{values_of(w, {DorvValue(1)}), 0}));
  const Versions v1 = now(r);
  commit_one(r, w.list, InnerListOp(list_op::Insert{values_of(w, {DorvValue(2)}), 1}));
  const Versions v2 = now(r);
  for (const auto& [from, to, inside] : {std::tuple{&v1, &v2, false}, std::tuple{&v2, &v1, true}}) {
    // The calculator is held here instead of going through calc(), whose own one is gone when it
    // returns: the flag is read from the list calculator after the calculation has run.
    DiffCalculator calculator(RetainMode::persist);
    ASSERT_TRUE(
        calculator.calc_diff_internal(r.oplog(), from->vv, from->frontiers, to->vv, to->frontiers));
    const auto& list = std::get<ListDiffCalculator>(
        calculator.get_or_create_calc(w.list, std::nullopt).calc->variant());
    EXPECT_EQ(list.has_op_inside_from(), inside);
  }
}

// The list holds two containers with a plain value between them, so two child entries are expected
// besides the list's own. Each is marked brought_back and carries no difference, just the notice
// that the container appeared. Nothing is ever committed inside the children.
TEST(DorvListDiffCalc, ContainerValuesAreReportedOncePerElement) {
  World w;
  Replica r(w, 1);
  const Versions v0 = now(r);
  const common::ContainerID a =
      common::ContainerID::new_normal({7, 1}, common::ContainerType::map());
  const common::ContainerID b =
      common::ContainerID::new_normal({7, 2}, common::ContainerType::text());
  commit_one(
      r, w.list,
      InnerListOp(list_op::Insert{values_of(w, {DorvValue(a), DorvValue(1), DorvValue(b)}), 0}));
  const CalcDiffOutput out = calc(r, v0, now(r), RetainMode::once);
  std::size_t children = 0;
  for (const auto& d : out.diffs) {
    if (d.idx != w.list) {
      ++children;
      EXPECT_TRUE(d.brought_back);
      EXPECT_TRUE(std::holds_alternative<std::monostate>(d.diff));
    }
  }
  EXPECT_EQ(children, 2u);
}

// The style anchors a text difference carries, in order.
std::vector<std::pair<std::string, AnchorType>> anchors(const InternalDiff& diff) {
  // Text chunks and retains are passed over, so the result shows the order of the anchors but not
  // their positions.
  std::vector<std::pair<std::string, AnchorType>> out;
  diff.get<InternalDiff::RichtextRaw>()->delta.iter([&](const RichtextDeltaItem& item) {
    if (const auto* rep = item.as_replace()) {
      if (const StyleAnchor* a = rep->value.anchor())
        out.emplace_back(std::string(a->style->key.as_str()), a->anchor_type);
    }
  });
  return out;
}

// Gives the start half of a style. Each use is followed by a StyleEnd operation with the next
// counter, which carries no key or range of its own and so depends on directly following its
// start.
InnerListOp style(std::uint32_t start, std::uint32_t end, const char* key) {
  return list_op::StyleStart{start, end, InternalString(key), DorvValue(true),
                             TextStyleInfoFlag{0x04}};
}

// Both replicas share the base text, and each commits its style before importing the other's, so
// the two are concurrent. Bold covers 0 to 3 and link 2 to 5, overlapping at "c".
TEST(DorvRichtextDiffCalc, ConcurrentOverlappingStyles) {
  World w;
  Replica a(w, 1);
  Replica b(w, 2);
  const Change base = commit_one(a, w.text, text_insert(w, 0, "abcdef"));
  ASSERT_TRUE(b.import({base}));
  const Versions v0 = now(a);
  Change bold = a.next_change();
  a.push_op(bold, w.text, style(0, 3, "bold"));
  a.push_op(bold, w.text, InnerListOp(list_op::StyleEnd{}));
  bold = a.commit(std::move(bold));
  Change link = b.next_change();
  b.push_op(link, w.text, style(2, 5, "link"));
  b.push_op(link, w.text, InnerListOp(list_op::StyleEnd{}));
  link = b.commit(std::move(link));
  ASSERT_TRUE(a.import({link}));
  ASSERT_TRUE(b.import({bold}));
  EXPECT_EQ(a.snapshot_bytes(), b.snapshot_bytes());

  // Both styles are new since v0, so two starts and two ends make four anchors. RetainMode::once
  // does not force the linear mode: with two concurrent branches to merge, the difference is still
  // marked checkout.
  const CalcDiffOutput out = calc(a, v0, now(a), RetainMode::once);
  const auto got = anchors(*diff_of(out, w.text));
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair{std::string("bold"), AnchorType::Start}),
            1);
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair{std::string("link"), AnchorType::End}), 1);
  EXPECT_EQ(out.diffs.at(0).diff_mode, DiffMode::checkout);
}

// The source version falls inside the style, so the replay covers the end without its start. The
// end must still come out with the key "bold", which the StyleEnd operation itself does not hold.
TEST(DorvRichtextDiffCalc, StyleEndWhoseStartIsBeforeTheReplay) {
  World w;
  Replica a(w, 1);
  commit_one(a, w.text, text_insert(w, 0, "abc"));
  Change styled = a.next_change();
  a.push_op(styled, w.text, style(0, 2, "bold"));
  a.push_op(styled, w.text, InnerListOp(list_op::StyleEnd{}));
  styled = a.commit(std::move(styled));
  // The version between the style's start and its end.
  const Versions between{VersionVector{{1, 4}}, Frontiers(common::ID{1, 3})};
  for (RetainMode retain : {RetainMode::once, RetainMode::persist}) {
    const CalcDiffOutput out = calc(a, between, now(a), retain);
    const InternalDiff* diff = diff_of(out, w.text);
    ASSERT_TRUE(diff);
    std::vector<std::string> items;
    // An anchor takes up one place in the rope just as a character does, so "retain 3" passes the
    // start anchor, "a" and "b".
    diff->get<InternalDiff::RichtextRaw>()->delta.iter([&](const RichtextDeltaItem& item) {
      if (const auto* r = item.as_retain())
        items.push_back("retain " + std::to_string(r->len));
      else if (item.as_replace()->value.anchor())
        items.push_back("end of " +
                        std::string(item.as_replace()->value.anchor()->style->key.as_str()));
    });
    // The start anchor sits at 0, the end after "ab".
    EXPECT_EQ(items, (std::vector<std::string>{"retain 3", "end of bold"}));
    // The retain mode changes how the answer is computed, which shows in diff_mode, but the items
    // must be the same either way.
    EXPECT_EQ(out.diffs.at(0).diff_mode,
              retain == RetainMode::once ? DiffMode::linear : DiffMode::checkout);
  }
}

// The operations are fed by hand and the replica's log stays empty, so the rope is built from
// these three calls alone. Their order matters: the end belongs to the start fed just before it.
TEST(DorvRichtextDiffCalc, LinearModeAppliesOperationsToTheRope) {
  World w;
  Replica a(w, 1);
  RichtextDiffCalculator calc;
  const VersionVector empty;
  const Frontiers none;
  const DiffCalcVersionInfo info{empty, empty, none, none, empty};
  ASSERT_TRUE(calc.start_tracking(a.oplog(), empty, DiffMode::linear));
  ASSERT_TRUE(calc.apply_change(
      a.oplog(), RichOp::owned(Op(0, w.text, text_insert(w, 0, "abc")), 1, 0, 0, 0, 3), nullptr));
  ASSERT_TRUE(calc.apply_change(
      a.oplog(), RichOp::owned(Op(3, w.text, style(1, 2, "bold")), 1, 3, 0, 0, 1), nullptr));
  ASSERT_TRUE(calc.apply_change(
      a.oplog(), RichOp::owned(Op(4, w.text, InnerListOp(list_op::StyleEnd{})), 1, 4, 0, 0, 1),
      nullptr));
  auto out = calc.calculate_diff(w.text, a.oplog(), info, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->second, DiffMode::linear);
  // "a", the start, "b", the end at the start's end + 1, "c".
  std::vector<std::string> items;
  // Each item can be read as a replace without a check, because the rope starts from nothing and
  // so has nothing to retain.
  out->first.get<InternalDiff::RichtextRaw>()->delta.iter([&](const RichtextDeltaItem& item) {
    const auto& v = item.as_replace()->value;
    items.push_back(v.text()                                       ? std::string(v.text()->as_str())
                    : v.anchor()->anchor_type == AnchorType::Start ? "<"
                                                                   : ">");
  });
  EXPECT_EQ(items, (std::vector<std::string>{"a", "<", "b", ">", "c"}));
  // Ending the round drops the rope, so the same question asked again gives an empty difference.
  // Without this, one round's edits would leak into the next.
  calc.finish_this_round();
  auto again = calc.calculate_diff(w.text, a.oplog(), info, {});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->first.is_empty());
}

// Each replica has seen just the base when it moves and sets the first element, so the paired
// operations have equal Lamport times. Alone, peer 1 would end with 2, 3, 10 and peer 2 with 2,
// 20, 3.
TEST(DorvMovableListDiffCalc, ConcurrentMovesAndSets) {
  World w;
  Replica a(w, 1);
  Replica b(w, 2);
  const Change base = commit_one(
      a, w.movable,
      InnerListOp(list_op::Insert{values_of(w, {DorvValue(1), DorvValue(2), DorvValue(3)}), 0}));
  ASSERT_TRUE(b.import({base}));
  // An element is named by the peer and Lamport time of its insertion. That name stays valid after
  // a move, so the sets below still reach the element at its new index.
  const common::IdLp first{1, base.lamport};
  const Change move_a = commit_one(a, w.movable, InnerListOp(list_op::Move{0, first, 2}));
  const Change move_b = commit_one(b, w.movable, InnerListOp(list_op::Move{0, first, 1}));
  const Change set_a = commit_one(a, w.movable, InnerListOp(list_op::Set{first, DorvValue(10)}));
  const Change set_b = commit_one(b, w.movable, InnerListOp(list_op::Set{first, DorvValue(20)}));
  ASSERT_TRUE(a.import({move_b, set_b}));
  ASSERT_TRUE(b.import({move_a, set_a}));
  // Equal Lamport times: peer 2's move and set win.
  const DorvValue expected(std::vector<DorvValue>{DorvValue(2), DorvValue(20), DorvValue(3)});
  EXPECT_EQ(a.value(w.movable), expected);
  EXPECT_EQ(b.value(w.movable), expected);
  EXPECT_EQ(a.snapshot_bytes(), b.snapshot_bytes());
}

// The element of value 1 is named by base.lamport and that of value 2 by base.lamport + 1. The
// second is set to the child, then the first is moved behind it.
TEST(DorvMovableListDiffCalc, CheckoutResolvesElementsFromHistory) {
  World w;
  Replica a(w, 1);
  const Versions v0 = now(a);
  const Change base = commit_one(
      a, w.movable, InnerListOp(list_op::Insert{values_of(w, {DorvValue(1), DorvValue(2)}), 0}));
  const Versions v1 = now(a);
  const common::ContainerID child =
      common::ContainerID::new_normal(a.oplog().next_id(1), common::ContainerType::map());
  commit_one(a, w.movable, InnerListOp(list_op::Set{{1, base.lamport + 1}, DorvValue(child)}));
  commit_one(a, w.movable, InnerListOp(list_op::Move{0, {1, base.lamport}, 1}));
  const Versions v2 = now(a);
  EXPECT_EQ(a.value(w.movable), DorvValue(std::vector<DorvValue>{DorvValue(child), DorvValue(1)}));

  // Forward: the moved element is listed with its unchanged value, the set
  // one holds the child (reported only for an element new at the target).
  const CalcDiffOutput forward = calc(a, v1, v2);
  const auto& delta = *diff_of(forward, w.movable)->get<MovableListInnerDelta>();
  ASSERT_EQ(delta.elements.size(), 2u);
  EXPECT_EQ(delta.elements.at(common::CompactIdLp::make(1, base.lamport)).value, DorvValue(1));
  EXPECT_EQ(delta.elements.at(common::CompactIdLp::make(1, base.lamport + 1)).value,
            DorvValue(child));
  // The one entry is the list itself. The child is absent although its value is new, because the
  // element that holds it already existed at v1.
  EXPECT_EQ(forward.diffs.size(), 1u);

  // Before the insertion: the elements are dropped, their slots deleted.
  const CalcDiffOutput back = calc(a, v2, v0);
  const auto& gone = *diff_of(back, w.movable)->get<MovableListInnerDelta>();
  EXPECT_TRUE(gone.elements.empty());
  EXPECT_EQ(gone.list.vec, (std::vector{Delta<IdFullVec>::Item::delete_n(2)}));

  // From empty to the end the child is new.
  const CalcDiffOutput fresh = calc(a, v0, v2);
  // From v0 the element holding the child is itself new, so this time the child must have an entry
  // of its own.
  bool child_listed = false;
  for (const auto& d : fresh.diffs)
    child_listed = child_listed || d.idx == *w.arena.id_to_idx(child);
  EXPECT_TRUE(child_listed);
}

// Tree items as text: "Create n@1 under Root", ...
std::vector<std::string> tree_items(const InternalDiff* diff) {
  std::vector<std::string> out;
  if (!diff)
    return out;
  for (const TreeDeltaItem& item : diff->get<TreeDelta>()->diff) {
    // The names are picked by the index of the action's variant, so their order must follow the
    // order of its alternatives. A new kind put in the middle would shift the labels.
    static const char* names[] = {"Create", "UnCreate", "Move", "Delete", "MoveInDelete"};
    out.push_back(std::string(names[item.action.v.index()]) + " " +
                  std::to_string(item.target.counter) + "@" + std::to_string(item.target.peer));
  }
  return out;
}

// The position is a single byte, and siblings sort by it: 0x20 comes before 0x40 whatever the
// order of creation. The node has to equal the id of the operation that creates it when it is
// committed, as in {1, 0} for peer 1's first.
std::shared_ptr<const TreeOp> create(common::TreeID node, std::optional<common::TreeID> parent,
                                     std::uint8_t position) {
  return std::make_shared<const TreeOp>(TreeOp{
      TreeOp::Create{node, parent, fractional_index::FractionalIndex::from_bytes({position})}});
}
std::shared_ptr<const TreeOp> move(common::TreeID node, std::optional<common::TreeID> parent) {
  return std::make_shared<const TreeOp>(
      TreeOp{TreeOp::Move{node, parent, fractional_index::FractionalIndex::from_bytes({0x80})}});
}

// Replica b applies its own move first, putting n2 under n1. Peer 1's move has the same Lamport
// time but the lower peer, so it sorts earlier; on import b has to take its own move back, apply
// n1 under n2, and then find its move void.
TEST(DorvTreeDiffCalc, MutualMovesConvergeInBothImportOrders) {
  World w;
  Replica a(w, 1);
  Replica b(w, 2);
  const common::TreeID n1{1, 0}, n2{1, 1};
  std::vector<Change> base{commit_one(a, w.tree, create(n1, std::nullopt, 0x40)),
                           commit_one(a, w.tree, create(n2, std::nullopt, 0x80))};
  ASSERT_TRUE(b.import(base));
  const Change a_moves = commit_one(a, w.tree, move(n1, n2));
  const Change b_moves = commit_one(b, w.tree, move(n2, n1));
  // The equal times are a precondition of the case: they leave the peer to decide the order.
  ASSERT_EQ(a_moves.lamport, b_moves.lamport);
  ASSERT_TRUE(a.import({b_moves}));
  ASSERT_TRUE(b.import({a_moves}));
  // Peer 2's move comes second and would make a cycle: n1 ends under n2.
  for (Replica* r : {&a, &b}) {
    const auto* tree = r->container(w.tree)->as_tree();
    EXPECT_EQ(tree->get_node(n1)->parent, TreeParentId(n2));
    EXPECT_EQ(tree->get_node(n2)->parent, TreeParentId(TreeParentId::Root{}));
  }
  EXPECT_EQ(a.snapshot_bytes(), b.snapshot_bytes());
  // A third replica taking them in either order agrees.
  for (bool a_first : {true, false}) {
    Replica c(w, 3);
    ASSERT_TRUE(c.import(base));
    ASSERT_TRUE(c.import({a_first ? a_moves : b_moves}));
    ASSERT_TRUE(c.import({a_first ? b_moves : a_moves}));
    EXPECT_EQ(c.snapshot_bytes(), a.snapshot_bytes());
  }
}

// Deleting p moves that one node; c1 and c2 stay below it and are deleted along with it. The later
// move of c1 under c2 therefore takes place wholly among deleted nodes.
TEST(DorvTreeDiffCalc, CheckoutItems) {
  World w;
  Replica a(w, 1);
  const Versions v0 = now(a);
  const common::TreeID p{1, 0}, c1{1, 1}, c2{1, 2};
  commit_one(a, w.tree, create(p, std::nullopt, 0x80));
  commit_one(a, w.tree, create(c1, p, 0x40));
  commit_one(a, w.tree, create(c2, p, 0x20));
  const Versions created = now(a);
  commit_one(a, w.tree, std::make_shared<const TreeOp>(TreeOp{TreeOp::Delete{p}}));
  const Versions deleted = now(a);
  commit_one(a, w.tree, move(c1, c2));
  const Versions moved = now(a);

  struct Case {
    const char* name;
    const Versions* from;
    const Versions* to;
    std::vector<std::string> items;
  };
  // Creations are undone from the last to the first, so a child goes before its parent. Undoing
  // the deletion creates the parent first, then c2 at 0x20 before c1 at 0x40. The last case
  // expects no items, which tree_items also gives when there is no tree difference at all.
  const Case cases[] = {
      {"before the creations", &created, &v0, {"UnCreate 2@1", "UnCreate 1@1", "UnCreate 0@1"}},
      {"the creations again", &v0, &created, {"Create 0@1", "Create 1@1", "Create 2@1"}},
      {"a deletion takes the subtree", &created, &deleted, {"Delete 0@1"}},
      // Undone, the node comes back with its children in sibling order.
      {"undoing the deletion", &deleted, &created, {"Create 0@1", "Create 2@1", "Create 1@1"}},
      {"a move inside the deleted subtree", &deleted, &moved, {"MoveInDelete 1@1"}},
      {"equal versions", &created, &created, {}},
  };
  for (const Case& c : cases) {
    const CalcDiffOutput out = calc(a, *c.from, *c.to);
    EXPECT_EQ(tree_items(diff_of(out, w.tree)), c.items) << c.name;
  }
}

// A creation that names its own node as the parent would make a cycle: it
// takes no effect in the move cache, and a checkout over it ends.
TEST(DorvTreeDiffCalc, ANodeCreatedUnderItselfTakesNoEffect) {
  World w;
  Replica a(w, 1);
  const common::TreeID n{1, 0};
  HistoryCacheForImporting history;
  // The history is filled by hand with one operation, peer 1 at Lamport 0 and counter 0. The
  // version {1: 1} passed to move_to includes it, so the cache does meet the operation and has to
  // turn it down.
  history.ops.emplace(common::IdLp{1, 0}, GroupedTreeOpInfo{create(n, n, 0x80), 0});
  TreeCacheOps cache(*history.tree.lock());
  TreeParentToChildrenCache children;
  std::vector<TreeDeltaItem> items;
  ASSERT_TRUE(cache.move_to(VersionVector{{1, 1}}, 10, history, &children, &items));
  // Refused means no trace: no item is given out, and the node is still reported as Unexist rather
  // than as its own parent.
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(cache.get_parent_with_id(n).parent, TreeParentId(TreeParentId::Unexist{}));
}

// Two unrelated creations are fed with Lamport 5 before Lamport 3. Linear mode gives them back as
// fed, 5 then 3, while import_greater_updates sorts them to 3 then 5.
TEST(DorvTreeDiffCalc, FedModesKeepOrSortTheOperations) {
  World w;
  Replica a(w, 1);
  const VersionVector empty;
  const Frontiers none;
  for (const auto& [mode, expected] :
       {std::pair{DiffMode::linear, std::vector<common::Lamport>{5, 3}},
        std::pair{DiffMode::import_greater_updates, std::vector<common::Lamport>{3, 5}}}) {
    // Each mode gets its own calculator, so operations kept from the first pass cannot appear in
    // the second.
    TreeDiffCalculator calc(w.tree);
    ASSERT_TRUE(calc.start_tracking(a.oplog(), empty, mode));
    ASSERT_TRUE(calc.apply_change(
        a.oplog(), RichOp::owned(Op(0, w.tree, create({1, 0}, std::nullopt, 1)), 1, 5, 0, 0, 1),
        nullptr));
    ASSERT_TRUE(calc.apply_change(
        a.oplog(), RichOp::owned(Op(0, w.tree, create({2, 0}, std::nullopt, 1)), 2, 3, 0, 0, 1),
        nullptr));
    auto out = calc.calculate_diff(w.tree, a.oplog(), {empty, empty, none, none, empty}, {});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->second, mode);
    std::vector<common::Lamport> got;
    for (const auto& item : out->first.get<TreeDelta>()->diff)
      got.push_back(item.last_effective_move_op_id.lamport);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace dorv::internal::diff_test
