// The event diffs a committed transaction's hints make, from edits applied
// through a document's transaction.
#include "dorv/internal/txn/hint_diffs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "../dorv/doc_edits.h"
#include "dorv/internal/dorv/doc.h"

namespace dorv::internal {
namespace {

using common::ContainerType;
using common::DorvValue;

// A document with an open transaction. The edits of a test gather in that transaction, and its
// diffs are read from it without a commit.
struct Fixture {
  DorvDoc doc;
  Fixture() { doc->start_auto_commit(); }
  std::vector<TxnContainerDiff> diffs() {
    // The guard has to stay alive for the whole call, because the transaction below is a reference
    // into the locked slot. It is dropped on return, so a test can go on editing afterwards.
    auto slot = doc->txn->lock();
    const Transaction& txn = slot->value();
    return hints_to_diffs(txn.local_ops(), txn.event_hints(), txn.start_lamport(), txn.peer(),
                          doc->arena);
  }
};

template <class D>
std::string debug_text(const D& d) {
  return to_debug_string(d);
}

TEST(DorvHintDiffs, TypingAtTheEndIsOneInsertion) {
  Fixture f;
  const ContainerIdx text = test::root(f.doc, "t", ContainerType::text());
  ASSERT_TRUE(test::insert_text(f.doc, text, 0, "ab"));
  ASSERT_TRUE(test::insert_text(f.doc, text, 2, "c"));
  // The second insertion starts at 2, where the first ended, so both share one hint. The lock
  // taken here is released at the end of the statement, before diffs() takes it again.
  EXPECT_EQ(f.doc->txn->lock()->value().event_hints().at(text).size(), 1u);
  const std::vector<TxnContainerDiff> diffs = f.diffs();
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(
      debug_text(std::get<TextDiff>(diffs[0].diff)),
      debug_text(delta::TextDeltaBuilder().insert(delta::StringSlice(std::string("abc"))).build()));
}

TEST(DorvHintDiffs, AnOpJoinedAcrossTwoHintsIsSplitBetweenThem) {
  Fixture f;
  const ContainerIdx text = test::root(f.doc, "t", ContainerType::text());
  ASSERT_TRUE(test::insert_text(f.doc, text, 0, "ab"));
  StyleMeta bold;
  bold.insert("bold", StyleMetaItem{1, 2, DorvValue(true)});
  // Applied as a raw op so that the test can choose the hint itself. The op continues the run at
  // position 2, but its style differs from that of the plain hint before it.
  ASSERT_TRUE(test::apply(f.doc, text, raw_op::ListOp(raw_op::Insert{raw_op::Text{"c", 1}, 2}),
                          EventHint{EventHint::InsertText{bold, 2, 1, 1}}));
  // The ops are one run, the hints two.
  EXPECT_EQ(f.doc->txn->lock()->value().local_ops().size(), 1u);
  const std::vector<TxnContainerDiff> diffs = f.diffs();
  // One op of three characters has to serve hints of 2 and 1, so it is cut after "ab". Each diff
  // counts from the state left by the one before, which is why the second starts by keeping 2
  // characters.
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(
      debug_text(std::get<TextDiff>(diffs[0].diff)),
      debug_text(delta::TextDeltaBuilder().insert(delta::StringSlice(std::string("ab"))).build()));
  // The event carries just the style's key and value, not the other fields of the hint's style
  // item.
  delta::TextMeta styled;
  styled.insert("bold", DorvValue(true));
  EXPECT_EQ(debug_text(std::get<TextDiff>(diffs[1].diff)),
            debug_text(delta::TextDeltaBuilder()
                           .retain(2)
                           .insert(delta::StringSlice(std::string("c")), styled)
                           .build()));
}

TEST(DorvHintDiffs, BackspacesBecomeOneDeletion) {
  Fixture f;
  const ContainerIdx text = test::root(f.doc, "t", ContainerType::text());
  ASSERT_TRUE(test::insert_text(f.doc, text, 0, "hello!"));
  const common::PeerID peer = f.doc->peer_id();
  // The text was typed in one go as the document's first op, so the character at each position has
  // that position as its counter too. This lets the loop build the id of each deleted character
  // from `pos`.
  for (std::int64_t pos : {5, 4, 3}) {
    const DeleteSpan span{pos, -1};
    ASSERT_TRUE(test::apply(f.doc, text,
                            raw_op::ListOp(DeleteSpanWithId{{peer, static_cast<int>(pos)}, span}),
                            EventHint{EventHint::DeleteText{span, 1}}));
  }
  const std::vector<TxnContainerDiff> diffs = f.diffs();
  // The insertion keeps a diff of its own; edits in one container are not folded into a net result
  // of "hel".
  ASSERT_EQ(diffs.size(), 2u);
  // The three hints join to {5, -3}. An event counts from the front, so this becomes keeping 3
  // characters and deleting the 3 at positions 3 to 5.
  EXPECT_EQ(debug_text(std::get<TextDiff>(diffs[1].diff)),
            debug_text(delta::TextDeltaBuilder().retain(3).delete_len(3).build()));
}

TEST(DorvHintDiffs, ListInsertionsPackEightValuesToAnItem) {
  Fixture f;
  const ContainerIdx list = test::root(f.doc, "l", ContainerType::list());
  std::vector<DorvValue> values;
  for (int i = 0; i < 10; ++i) {
    values.emplace_back(i);
  }
  ASSERT_TRUE(test::list_insert(f.doc, list, 0, values));
  const std::vector<TxnContainerDiff> diffs = f.diffs();
  ASSERT_EQ(diffs.size(), 1u);
  const std::vector<ListDiff::Item> items = std::get<ListDiff>(diffs[0].diff).items();
  // Ten values fill one item of 8 and leave 2 for the next. The last check finds the value 9 at
  // index 1 of the second item, so the order runs on across the cut.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].as_replace()->value.size(), 8u);
  EXPECT_EQ(items[1].as_replace()->value.size(), 2u);
  EXPECT_EQ(items[1].as_replace()->value.items()[1], (ValueOrContainerId{DorvValue(9)}));
}

TEST(DorvHintDiffs, MapEntriesCarryTheRunningLamportTime) {
  Fixture f;
  const ContainerIdx text = test::root(f.doc, "t", ContainerType::text());
  const ContainerIdx map = test::root(f.doc, "m", ContainerType::map());
  ASSERT_TRUE(test::insert_text(f.doc, text, 0, "abc"));
  // The three typed characters take counters 0 to 2, so the map entry set next is op 3, and the
  // child's id is the id of that op.
  const common::ContainerID child =
      common::ContainerID::new_normal({f.doc->peer_id(), 3}, ContainerType::list());
  ASSERT_TRUE(test::map_set(f.doc, map, "a", DorvValue(child)));
  // An entry without a value is a deletion. It still takes an op of its own and must show up as an
  // entry with an empty value.
  ASSERT_TRUE(test::map_set(f.doc, map, "b", std::nullopt));
  const std::vector<TxnContainerDiff> diffs = f.diffs();
  ASSERT_EQ(diffs.size(), 3u);
  // The text's hint comes first or last in the hint map; the map's entries
  // follow each other.
  std::vector<ResolvedMapDelta> maps;
  // Picks out the map's diffs by type, so the checks hold wherever the text's diff ends up.
  for (const TxnContainerDiff& d : diffs) {
    if (const auto* m = std::get_if<ResolvedMapDelta>(&d.diff)) {
      maps.push_back(*m);
    }
  }
  ASSERT_EQ(maps.size(), 2u);
  const ResolvedMapValue& a = maps[0].updated.at("a");
  const ResolvedMapValue& b = maps[1].updated.at("b");
  EXPECT_EQ(a.value, (ValueOrContainerId{child}));
  EXPECT_EQ(a.peer, f.doc->peer_id());
  EXPECT_EQ(b.value, std::nullopt);
  // Each op moves the time on by its length. With the transaction starting at s, "abc" takes s to
  // s + 2, "a" gets s + 3 and "b" gets s + 4, also though both come from the same container.
  EXPECT_EQ(b.lamport, a.lamport + 1);
}

// Two diffs alike: deltas by their text, map and tree changes by value.
bool same_diff(const Diff& a, const Diff& b) {
  // Has to come first: std::get below throws if the second diff holds another alternative than the
  // first.
  if (a.index() != b.index()) {
    return false;
  }
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, ResolvedMapDelta> || std::is_same_v<T, TreeDiff>) {
          return x == y;
        } else {
          return debug_text(x) == debug_text(y);
        }
      },
      a);
}

TEST(DorvHintDiffs, ACommitsRecordHoldsItsDiffsReadyInTheLinearMode) {
  Fixture f;
  const ContainerIdx text = test::root(f.doc, "t", ContainerType::text());
  const ContainerIdx map = test::root(f.doc, "m", ContainerType::map());
  const ContainerIdx list = test::root(f.doc, "l", ContainerType::list());
  ASSERT_TRUE(test::insert_text(f.doc, text, 0, "ab"));
  ASSERT_TRUE(test::map_set(f.doc, map, "k", DorvValue(7)));
  ASSERT_TRUE(test::list_insert(f.doc, list, 0, {DorvValue(1), DorvValue(2)}));
  const std::vector<TxnContainerDiff> diffs = f.diffs();
  ASSERT_EQ(diffs.size(), 3u);
  // The version names the last op of the edits above: the text takes counters 0 and 1, the map
  // entry 2 and the two list values 3 and 4.
  const Frontiers version(common::ID{f.doc->peer_id(), 4});
  const InternalDocDiff record =
      local_doc_diff(diffs, common::InternalString("a longer origin"), version);
  EXPECT_EQ(record.origin, common::InternalString("a longer origin"));
  EXPECT_EQ(record.trigger, TriggerKind::local);
  EXPECT_EQ(record.new_version.get(), version);
  const std::vector<InternalContainerDiff>& entries = record.diff.get();
  ASSERT_EQ(entries.size(), diffs.size());
  // The record must keep the diffs in the given order, one entry for each.
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].idx, diffs[i].idx);
    EXPECT_FALSE(entries[i].brought_back);
    EXPECT_EQ(entries[i].diff_mode, DiffMode::linear);
    const auto* ready = std::get_if<std::shared_ptr<const ExternalDiff>>(&entries[i].diff);
    // Checks both that the entry holds a finished diff and that the pointer is not null, before
    // the next line follows it.
    ASSERT_TRUE(ready && *ready);
    EXPECT_TRUE(same_diff((*ready)->diff, diffs[i].diff));
  }
  // Without diffs the record is still made, with an empty list of entries.
  EXPECT_TRUE(local_doc_diff({}, {}, {}).diff.get().empty());
}

TEST(DorvHintDiffsDeathTest, BrokenPairingsStop) {
  SharedArena arena;
  const ContainerIdx map =
      arena.register_container(common::ContainerID::new_root("m", ContainerType::map()));
  OpVec ops;
  // A single op of length 1, used with three different sets of hints below.
  ops.push(Op(0, map, MapSet{"k", DorvValue(1)}));
  EventHints too_long;
  // This hint claims two atoms while the op has one, so the lengths cannot be paired up.
  too_long[map].push_back(EventHint{EventHint::InsertList{0, 2}});
  EXPECT_DEATH(hints_to_diffs(ops, too_long, 0, 1, arena), "Op/hint length mismatch");
  // The container is present but its list of hints is empty, so the op finds no partner. This
  // differs from the case above, where a hint exists but has the wrong length.
  EXPECT_DEATH(hints_to_diffs(ops, EventHints{{map, {}}}, 0, 1, arena),
               "internal error: entered unreachable code: Missing hint for op");
  // Hints beyond the ops are dropped.
  EventHints extra;
  extra[map] = {EventHint{EventHint::Map{"k", DorvValue(1)}},
                EventHint{EventHint::Map{"j", std::nullopt}}};
  // The entry for "k" uses up the only op, so "j" gives no diff and the call returns normally.
  EXPECT_EQ(hints_to_diffs(ops, extra, 0, 1, arena).size(), 1u);
}

}  // namespace
}  // namespace dorv::internal
