// The diff calculation driver: equal versions, fast-forwards, the affected
// set of concurrent versions, the container filter, operations cut by a
// replay item, the mode a persisting calculator passes and returns, child
// containers brought into view, empty differences, and refused operations.
#include <gtest/gtest.h>

#include "dorv/internal/diff_calc/container_diff_calc.h"
#include "replica.h"

namespace dorv::internal::diff_test {
namespace {

using common::InternalString;

// One map write of `r` on top of what it holds.
Change map_set(Replica& r, ContainerIdx map, const char* key, std::optional<DorvValue> value) {
  Change c = r.next_change();
  r.push_op(c, map, MapSet{InternalString(key), std::move(value)});
  return r.commit(std::move(c));
}

Change text_insert(World& w, Replica& r, std::uint32_t pos, const std::string& text) {
  Change c = r.next_change();
  const AllocatedStr s = w.arena.alloc_str_with_slice(text);
  r.push_op(c, w.text,
            InnerListOp(list_op::InsertText{s.bytes, s.unicode.start,
                                            s.unicode.end - s.unicode.start, pos}));
  return r.commit(std::move(c));
}

const InternalContainerDiff* entry_for(const CalcDiffOutput& out, ContainerIdx idx) {
  for (const auto& d : out.diffs) {
    if (d.idx == idx)
      return &d;
  }
  return nullptr;
}

const MapDelta& map_delta_of(const InternalContainerDiff& d) {
  return *std::get<InternalDiff>(d.diff).get<MapDelta>();
}

TEST(DorvDiffDriver, VersionsAndModes) {
  World w;
  Replica a(w, 1);
  map_set(a, w.map, "k", DorvValue(1));
  const VersionVector v1 = a.oplog().vv();
  const Frontiers f1 = a.oplog().frontiers();
  map_set(a, w.map, "k", DorvValue(2));
  text_insert(w, a, 0, "hi");
  const VersionVector v2 = a.oplog().vv();
  const Frontiers f2 = a.oplog().frontiers();

  struct Case {
    const char* name;
    RetainMode retain;
    const VersionVector* from;
    const Frontiers* from_fr;
    const VersionVector* to;
    const Frontiers* to_fr;
    std::size_t diffs;
    DiffMode mode;
    DiffMode map_mode;
  };
  const Case cases[] = {
      {"equal versions", RetainMode::once, &v2, &f2, &v2, &f2, 0, DiffMode::linear,
       DiffMode::linear},
      {"fast-forward", RetainMode::once, &v1, &f1, &v2, &f2, 2, DiffMode::linear, DiffMode::linear},
      {"backwards", RetainMode::once, &v2, &f2, &v1, &f1, 2, DiffMode::checkout,
       DiffMode::checkout},
      // A persisting calculator runs every container as a checkout and
      // answers the history's mode.
      {"persist forward", RetainMode::persist, &v1, &f1, &v2, &f2, 2, DiffMode::linear,
       DiffMode::checkout},
  };
  for (const Case& c : cases) {
    DiffCalculator calc(c.retain);
    auto out = calc.calc_diff_internal(a.oplog(), *c.from, *c.from_fr, *c.to, *c.to_fr);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->diffs.size(), c.diffs) << c.name;
    EXPECT_EQ(out->mode, c.mode) << c.name;
    if (const auto* map = entry_for(*out, w.map)) {
      EXPECT_EQ(map->diff_mode, c.map_mode) << c.name;
      EXPECT_FALSE(map->brought_back) << c.name;
    }
  }
}

TEST(DorvDiffDriver, ConcurrentVersionsFeedOnlyAffectedContainers) {
  World w;
  Replica a(w, 1);
  Replica b(w, 2);
  const Change base = map_set(a, w.map, "k", DorvValue(1));
  ASSERT_TRUE(b.import({base}));
  text_insert(w, a, 0, "a");
  // b edits the map only.
  const Change from_b = map_set(b, w.map, "k", DorvValue(2));

  // a imports b's map write: the replay starts at their common ancestor and
  // replays a's text insert too, but the text is the same in both versions.
  const VersionVector from = a.oplog().vv();
  const Frontiers from_fr = a.oplog().frontiers();
  internal::testing::import_batch(a.oplog(), {from_b});
  DiffCalculator calc(RetainMode::once);
  auto out =
      calc.calc_diff_internal(a.oplog(), from, from_fr, a.oplog().vv(), a.oplog().frontiers());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->mode, DiffMode::import);
  ASSERT_EQ(out->diffs.size(), 1u);
  EXPECT_EQ(out->diffs[0].idx, w.map);
  EXPECT_EQ(map_delta_of(out->diffs[0]).updated.at(InternalString("k")),
            (MapValue{DorvValue(2), from_b.lamport, 2}));

  // Versions that differ only in a container outside the filter.
  DiffCalculator filtered(RetainMode::once);
  auto none =
      filtered.calc_diff_internal(a.oplog(), from, from_fr, a.oplog().vv(), a.oplog().frontiers(),
                                  [&](ContainerIdx idx) { return idx != w.map; });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->diffs.empty());
  EXPECT_EQ(none->mode, DiffMode::import);
}

TEST(DorvDiffDriver, OperationsCutByTheReplayRange) {
  World w;
  Replica a(w, 1);
  text_insert(w, a, 0, "hello");
  // The version after the first three characters of the one insert.
  const VersionVector mid{{1, 3}};
  const Frontiers mid_fr(common::ID{1, 2});
  const VersionVector end = a.oplog().vv();
  for (const auto& [from, to, text] : {std::tuple{&mid, &end, "lo"}, std::tuple{&end, &mid, ""}}) {
    DiffCalculator calc(RetainMode::once);
    auto out =
        calc.calc_diff_internal(a.oplog(), *from, from == &mid ? mid_fr : a.oplog().frontiers(),
                                *to, to == &mid ? mid_fr : a.oplog().frontiers());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->diffs.size(), 1u);
    const auto& rope =
        std::get<InternalDiff>(out->diffs[0].diff).get<InternalDiff::RichtextRaw>()->delta;
    std::string inserted;
    std::size_t retained = 0, deleted = 0;
    rope.iter([&](const RichtextDeltaItem& item) {
      if (const auto* r = item.as_retain()) {
        retained += r->len;
        return;
      }
      const auto& rep = *item.as_replace();
      deleted += rep.delete_count;
      if (const TextChunk* t = rep.value.text())
        inserted += std::string(t->as_str());
    });
    EXPECT_EQ(inserted, text);
    EXPECT_EQ(retained, 3u);
    EXPECT_EQ(deleted, std::string(text).empty() ? 2u : 0u);
  }
}

TEST(DorvDiffDriver, ChildContainersAreListedOnce) {
  World w;
  Replica a(w, 1);
  map_set(a, w.map, "x", DorvValue(0));
  const VersionVector before = a.oplog().vv();
  const Frontiers before_fr = a.oplog().frontiers();
  // Two children: one that receives an edit of its own, one that does not.
  const common::ContainerID edited =
      common::ContainerID::new_normal(a.oplog().next_id(1), common::ContainerType::list());
  map_set(a, w.map, "edited", DorvValue(edited));
  const common::ContainerID quiet =
      common::ContainerID::new_normal(a.oplog().next_id(1), common::ContainerType::text());
  map_set(a, w.map, "quiet", DorvValue(quiet));
  const ContainerIdx edited_idx = w.arena.register_container(edited);
  {
    Change c = a.next_change();
    const DorvValue values[] = {DorvValue(5)};
    const auto range = w.arena.alloc_values(values);
    a.push_op(c, edited_idx, InnerListOp(list_op::Insert{{range.start, range.end}, 0}));
    a.commit(std::move(c));
  }
  // Forward as a checkout: the map's calculator reports both children.
  {
    DiffCalculator calc(RetainMode::persist);
    auto out = calc.calc_diff_internal(a.oplog(), before, before_fr, a.oplog().vv(),
                                       a.oplog().frontiers());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->diffs.size(), 3u);
    const auto* edited_entry = entry_for(*out, edited_idx);
    const auto* quiet_entry = entry_for(*out, *w.arena.id_to_idx(quiet));
    ASSERT_TRUE(edited_entry && quiet_entry);
    EXPECT_TRUE(edited_entry->brought_back);
    EXPECT_TRUE(std::holds_alternative<InternalDiff>(edited_entry->diff));
    EXPECT_TRUE(quiet_entry->brought_back);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(quiet_entry->diff));
    EXPECT_EQ(quiet_entry->diff_mode, DiffMode::checkout);
  }
  // Forward along one line the map reports nothing (the state registers
  // the children of what it applies): the edited child comes with its own
  // difference only.
  {
    DiffCalculator calc(RetainMode::once);
    auto out = calc.calc_diff_internal(a.oplog(), before, before_fr, a.oplog().vv(),
                                       a.oplog().frontiers());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->mode, DiffMode::linear);
    ASSERT_EQ(out->diffs.size(), 2u);
    const auto* edited_entry = entry_for(*out, edited_idx);
    ASSERT_TRUE(edited_entry);
    EXPECT_FALSE(edited_entry->brought_back);
  }
  // A replica taking the history in one import shows the child's value.
  Replica b(w, 2);
  std::vector<Change> all;
  for (common::Counter c = 0; c < a.oplog().vv().get_clamped(1);) {
    const auto ref = a.oplog().change_store().get_change({1, c});
    ASSERT_TRUE(ref);
    all.push_back(ref->change());
    c = static_cast<common::Counter>(ref->change().end_counter());
  }
  ASSERT_TRUE(b.import(std::move(all)));
  EXPECT_EQ(b.value(edited_idx), DorvValue(std::vector<DorvValue>{DorvValue(5)}));
}

TEST(DorvDiffDriver, EmptyDifferencesAreLeftOut) {
  World w;
  Replica a(w, 1);
  map_set(a, w.map, "k", DorvValue(1));
  const VersionVector v1 = a.oplog().vv();
  const Frontiers f1 = a.oplog().frontiers();
  // A list element inserted and deleted again: the list received
  // operations, but its difference is empty.
  {
    Change c = a.next_change();
    const DorvValue values[] = {DorvValue(5)};
    const auto range = w.arena.alloc_values(values);
    a.push_op(c, w.list, InnerListOp(list_op::Insert{{range.start, range.end}, 0}));
    a.commit(std::move(c));
  }
  {
    Change c = a.next_change();
    a.push_op(c, w.list, InnerListOp(DeleteSpanWithId{{1, 1}, DeleteSpan{0, 1}}));
    a.commit(std::move(c));
  }
  for (RetainMode retain : {RetainMode::once, RetainMode::persist}) {
    DiffCalculator calc(retain);
    auto out = calc.calc_diff_internal(a.oplog(), v1, f1, a.oplog().vv(), a.oplog().frontiers());
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->diffs.empty());
    EXPECT_EQ(out->mode, DiffMode::linear);
  }
}

// A key written again with an equal value by another operation: the new
// winner comes through, so the state holds its stamp.
TEST(DorvDiffDriver, AnEqualValueOfAnotherWriteComesThrough) {
  World w;
  Replica a(w, 1);
  map_set(a, w.map, "k", DorvValue(1));
  const VersionVector v1 = a.oplog().vv();
  const Frontiers f1 = a.oplog().frontiers();
  const Change again = map_set(a, w.map, "k", DorvValue(1));
  DiffCalculator calc(RetainMode::persist);
  auto out = calc.calc_diff_internal(a.oplog(), v1, f1, a.oplog().vv(), a.oplog().frontiers());
  ASSERT_TRUE(out);
  ASSERT_EQ(out->diffs.size(), 1u);
  EXPECT_EQ(map_delta_of(out->diffs[0]).updated.at(InternalString("k")),
            (MapValue{DorvValue(1), again.lamport, 1}));
}

// Operations only a malformed change holds are the engine's error, and the
// import that brought them can roll back.
TEST(DorvDiffDriver, MalformedOperationsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(World&, Replica&, Change&)> make;
  };
  const Case cases[] = {
      {"list insert past the end",
       [](World& w, Replica& r, Change& c) {
         const DorvValue values[] = {DorvValue(1)};
         const auto range = w.arena.alloc_values(values);
         r.push_op(c, w.list, InnerListOp(list_op::Insert{{range.start, range.end}, 5}));
       }},
      {"style end without its start",
       [](World& w, Replica& r, Change& c) {
         r.push_op(c, w.text, InnerListOp(list_op::StyleEnd{}));
       }},
      {"list operation on a map",
       [](World& w, Replica& r, Change& c) {
         r.push_op(c, w.map, InnerListOp(list_op::StyleEnd{}));
       }},
      {"text insert past the end",
       [](World& w, Replica& r, Change& c) {
         const AllocatedStr s = w.arena.alloc_str_with_slice("x");
         r.push_op(c, w.text, InnerListOp(list_op::InsertText{s.bytes, s.unicode.start, 1, 9}));
       }},
      {"movable-list move of an element nowhere",
       [](World& w, Replica& r, Change& c) {
         r.push_op(c, w.movable, InnerListOp(list_op::Move{0, {5, 5}, 0}));
       }},
      {"text delete below 0",
       [](World& w, Replica& r, Change& c) {
         r.push_op(c, w.text, InnerListOp(DeleteSpanWithId{{1, 0}, DeleteSpan{0, -3}}));
       }},
  };
  for (const Case& k : cases) {
    World w;
    Replica r(w, 1);
    text_insert(w, r, 0, "ok");
    const VersionVector before = r.oplog().vv();
    const auto before_value = r.value(w.text);
    Change c = r.next_change();
    k.make(w, r, c);
    r.oplog().begin_import_rollback_with_arena(w.arena.checkpoint_for_rollback());
    auto imported = r.import({c});
    ASSERT_FALSE(imported) << k.name;
    r.oplog().rollback_import();
    EXPECT_EQ(r.oplog().vv(), before) << k.name;
    EXPECT_EQ(r.value(w.text), before_value) << k.name;
    // The history works on.
    text_insert(w, r, 2, "!");
    EXPECT_EQ(r.value(w.text), DorvValue(std::string("ok!"))) << k.name;
  }
}

TEST(DorvDiffDriver, CalculatorsByKind) {
  World w;
  const ContainerIdx unknown = w.arena.register_container(
      common::ContainerID::new_root("future", *common::ContainerType::unknown(9)));
  DiffCalculator calc(RetainMode::once);
  const std::pair<ContainerIdx, std::size_t> kinds[] = {{w.map, 0},  {w.list, 1},    {w.text, 2},
                                                        {w.tree, 3}, {w.movable, 4}, {unknown, 5}};
  for (const auto& [idx, variant] : kinds)
    EXPECT_EQ(calc.get_or_create_calc(idx, 1).calc->variant().index(), variant);
  // The entry stays with its depth.
  EXPECT_EQ(calc.get_or_create_calc(w.map, 7).depth, 1);
  EXPECT_EQ(calc.calculator_count(), 6u);
}

}  // namespace
}  // namespace dorv::internal::diff_test
