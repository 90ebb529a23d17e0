// The change store in memory: block fill and merge rules at the size limit,
// the split of large changes, references that outlive later insertions, the
// root-name record, the rollback record and the lookups.
#include "dorv/internal/oplog/change_store.h"

#include <gtest/gtest.h>

#include "change_store_fixture.h"

namespace dorv::internal {
namespace {

using common::ID;
using testing::kPeer;
using testing::StoreFixture;

std::size_t changes_in(const ChangeStore& store, ID key) {
  return (*store.block_at(key))->changes->size();
}

TEST(ChangeStore, NewStoreIsEmpty) {
  StoreFixture f;
  EXPECT_EQ(f.store.block_count(), 0u);
  EXPECT_FALSE(f.store.get_change(ID{kPeer, 0}));
  EXPECT_FALSE(f.store.get_change_by_lamport_lte({kPeer, 10}));
  EXPECT_TRUE(f.store.iter_changes({kPeer, {0, 10}}).empty());
  EXPECT_FALSE(f.store.root_names_gave_up());
}

TEST(ChangeStore, DependencyEstimates) {
  StoreFixture f;
  Change c = f.text_change(0, 10);
  EXPECT_EQ(estimate_change_size(c), 14u);
  c.deps = Frontiers(ID{2, 0});
  EXPECT_EQ(estimate_change_size(c), 14u);
  c.deps = Frontiers{ID{2, 0}, ID{3, 0}, ID{4, 0}};
  EXPECT_EQ(estimate_change_size(c), 22u);
}

// The peer's block holds one change of estimate 4000 (3996 bytes of text and
// no dependency); the next change depends on its last atom.
TEST(ChangeStore, FillAndMergeAtTheSizeLimit) {
  struct Case {
    const char* name;
    std::uint32_t len;  // bytes of the next change's insert (+4 for its dependency)
    std::int64_t timestamp;
    bool extends;  // whether its insert continues the block's last op
    bool local;
    std::size_t blocks, changes_in_first, ops_in_last;
    std::size_t first_estimate;
  };
  const Case cases[] = {
      {"96 that merges, extending the op", 92, 0, true, true, 1, 1, 1, 4000},
      {"96 that merges as a new op", 92, 0, false, true, 1, 1, 2, 4092},
      {"96 past the interval joins as a change", 92, 2000, true, true, 1, 2, 1, 4096},
      {"97 past the interval starts a block", 93, 2000, true, true, 2, 1, 1, 4000},
      {"97 that merges, extending the op, still merges", 93, 0, true, true, 1, 1, 1, 4000},
      {"97 that merges but does not extend starts a block", 93, 0, false, true, 2, 1, 1, 4000},
      {"remote 96 with an equal timestamp merges", 92, 0, true, false, 1, 1, 1, 4000},
      {"remote 96 a second later joins as a change", 92, 1, true, false, 1, 2, 1, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture f;
    f.store.insert_change_inner(f.text_change(0, 3996), true, true, nullptr);
    ASSERT_EQ((*f.store.block_at(ID{kPeer, 0}))->estimated_size, 4000u);
    const std::optional<std::uint32_t> pos =
        c.extends ? std::nullopt : std::optional<std::uint32_t>(0);
    f.store.insert_change_inner(f.text_change(3996, c.len, c.timestamp, pos), true, c.local,
                                nullptr);
    EXPECT_EQ(f.store.block_count(), c.blocks);
    const auto first = *f.store.block_at(ID{kPeer, 0});
    EXPECT_EQ(first->changes->size(), c.changes_in_first);
    EXPECT_EQ(first->estimated_size, c.first_estimate);
    const auto last = *f.store.get_change(ID{kPeer, 3996});
    EXPECT_EQ(last.change().ops.size(), c.ops_in_last);
    // Whatever the shape, the lookups see every atom.
    EXPECT_EQ(f.store.get_change(ID{kPeer, static_cast<common::Counter>(3995 + c.len)})
                  ->change()
                  .id_last(),
              (ID{kPeer, static_cast<common::Counter>(3995 + c.len)}));
    const SharedBlock block = *f.store.block_at(last.block->key());
    EXPECT_EQ(block->counter_end, static_cast<common::Counter>(3996 + c.len));
    EXPECT_EQ(block->lamport_end, 3996 + c.len);
    EXPECT_FALSE(block->flushed);
  }
}

TEST(ChangeStore, SplitOfLargeChanges) {
  StoreFixture f;
  // One dependency and one text insert of 10,000: 4092, 4092 and 1816.
  Change big = f.text_change(1, 10'000);
  big.commit_msg = std::make_shared<const std::string>("big");
  const auto pieces = split_large_change(big);
  ASSERT_EQ(pieces.size(), 3u);
  const common::Counter lengths[] = {4092, 4092, 1816};
  common::Counter at = 1;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].atom_len(), lengths[i]);
    EXPECT_EQ(pieces[i].id, (ID{kPeer, at}));
    EXPECT_EQ(pieces[i].lamport, static_cast<common::Lamport>(at));
    EXPECT_EQ(pieces[i].deps, Frontiers(ID{kPeer, at - 1}));
    EXPECT_EQ(pieces[i].commit_msg, big.commit_msg);
    at += lengths[i];
  }
  // A list insert is cut by a quarter of the room: 1023 values a piece.
  Change list;
  list.id = {kPeer, 0};
  list.ops.push(Op(0, f.list, InnerListOp(list_op::Insert{{0, 2500}, 0})));
  const auto list_pieces = split_large_change(list);
  ASSERT_EQ(list_pieces.size(), 3u);
  EXPECT_EQ(list_pieces[0].atom_len(), 1023);
  EXPECT_EQ(list_pieces[1].atom_len(), 1023);
  EXPECT_EQ(list_pieces[2].atom_len(), 454);

  // Several ops fill a piece until the next would pass the limit.
  Change many;
  many.id = {kPeer, 0};
  for (int i = 0; i < 5; ++i) {
    many.ops.push(Op(i * 1000, i % 2 ? f.other_text : f.text,
                     InnerListOp(list_op::InsertText{f.buffer.slice(0, 1000), 0, 1000, 0})));
  }
  const auto filled = split_large_change(many);
  ASSERT_EQ(filled.size(), 2u);
  EXPECT_EQ(filled[0].ops.size(), 4u);
  EXPECT_EQ(filled[1].ops.size(), 1u);
  EXPECT_EQ(filled[1].deps, Frontiers(ID{kPeer, 3999}));

  // Exactly 4096 is not split; 4097 is.
  StoreFixture g;
  g.store.insert_change_inner(g.text_change(1, 4092), true, true, nullptr);
  EXPECT_EQ((*g.store.block_at(ID{kPeer, 1}))->estimated_size, 4096u);
  EXPECT_EQ(split_large_change(g.text_change(1, 4093)).size(), 2u);
}

TEST(ChangeStore, SplitPiecesLandAsOneRunOfTheBlock) {
  StoreFixture f;
  f.store.insert_change_inner(f.text_change(0, 1), true, true, nullptr);
  f.store.insert_change_inner(f.text_change(1, 10'000), true, true, nullptr);
  // Each piece is one op that continues the block's last op and may merge
  // with its change, so even the full block absorbs it: it adds nothing.
  EXPECT_EQ(f.store.block_count(), 1u);
  const auto ref = *f.store.get_change(ID{kPeer, 5000});
  EXPECT_EQ(ref.change().id, (ID{kPeer, 0}));
  EXPECT_EQ(ref.change().atom_len(), 10'001);
  EXPECT_EQ(ref.change().ops.size(), 1u);
  EXPECT_EQ(ref.block->estimated_size, 5u);

  // A piece that cannot join starts a block: the next one absorbs the rest.
  StoreFixture g;
  g.store.insert_change_inner(g.text_change(1, 10'000), true, true, nullptr);
  EXPECT_EQ(g.store.block_count(), 1u);
  EXPECT_EQ((*g.store.block_at(ID{kPeer, 1}))->estimated_size, 4096u);
}

TEST(ChangeStore, WideDependenciesNeverStopTheSplit) {
  StoreFixture f;
  const auto wide = [](std::size_t n) {
    std::vector<ID> ids;
    for (std::size_t i = 0; i < n; ++i) {
      ids.push_back(ID{100 + i, 0});
    }
    return Frontiers::from_ids(ids);
  };
  // 1,023 dependencies leave 4 bytes: a deletion (8) goes in a piece of its own.
  Change del;
  del.id = {kPeer, 0};
  del.deps = wide(1023);
  del.ops.push(Op(0, f.text, InnerListOp(DeleteSpanWithId{ID{9, 0}, {0, 1}})));
  const auto pieces = split_large_change(del);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].deps.size(), 1023u);
  f.store.insert_change_inner(del, true, true, nullptr);
  EXPECT_TRUE(f.store.get_change(ID{kPeer, 0}));

  // 1,024 dependencies leave no room: the first piece still takes one atom.
  Change text = f.text_change(0, 10);
  text.deps = wide(1024);
  const auto text_pieces = split_large_change(text);
  ASSERT_EQ(text_pieces.size(), 2u);
  EXPECT_EQ(text_pieces[0].atom_len(), 1);
  EXPECT_EQ(text_pieces[1].atom_len(), 9);

  // A change without ops, wide only by its dependencies, is kept whole.
  StoreFixture g;
  Change empty;
  empty.id = {kPeer, 0};
  empty.deps = wide(1100);
  g.store.insert_change_inner(empty, true, true, nullptr);
  EXPECT_EQ(g.store.block_count(), 1u);
}

TEST(ChangeStore, HeldReferencesKeepTheirView) {
  StoreFixture f;
  f.store.insert_change_inner(f.text_change(0, 10), true, true, nullptr);
  const auto held = *f.store.get_change(ID{kPeer, 3});
  const auto held_block = *f.store.block_at(ID{kPeer, 0});
  f.store.insert_change_inner(f.text_change(10, 5), true, true,
                              nullptr);  // merges into the held change
  f.store.insert_change_inner(f.text_change(15, 5, 5000), true, true, nullptr);  // a new change
  EXPECT_EQ(held.change().atom_len(), 10);
  EXPECT_EQ(held_block->changes->size(), 1u);
  EXPECT_EQ(held_block->counter_end, 10);
  const auto now = *f.store.get_change(ID{kPeer, 3});
  EXPECT_EQ(now.change().atom_len(), 15);
  EXPECT_EQ(changes_in(f.store, ID{kPeer, 0}), 2u);
  EXPECT_NE(now.block, held.block);
}

TEST(ChangeStore, ChangesMustContinueTheirPeer) {
  StoreFixture f;
  f.store.insert_change_inner(f.text_change(0, 10), true, true, nullptr);
  EXPECT_DEATH(f.store.insert_change_inner(f.text_change(12, 3), true, true, nullptr),
               "counter should be continuous");
  EXPECT_DEATH(f.store.insert_change_inner(f.text_change(5, 3), true, true, nullptr),
               "counter should be continuous");
  // The first change of another peer starts a block of its own.
  Change other = f.text_change(0, 3);
  other.id.peer = 2;
  f.store.insert_change_inner(other, true, true, nullptr);
  EXPECT_EQ(f.store.block_count(), 2u);
}

TEST(ChangeStore, RollbackRecordKeepsTheFirstSave) {
  StoreFixture f;
  f.store.insert_change_inner(f.text_change(0, 10), true, true, nullptr);
  ChangeStoreRollback record{VersionVector{{kPeer, 10}}, {}};
  f.store.insert_change_inner(f.text_change(10, 5, 5000), true, true, &record);
  f.store.insert_change_inner(f.text_change(15, 5, 9000), true, true, &record);
  ASSERT_EQ(record.saved_blocks.size(), 1u);
  const auto& saved = record.saved_blocks.at(ID{kPeer, 0});
  EXPECT_EQ(saved->changes->size(), 1u);
  EXPECT_EQ(saved->counter_end, 10);
  // A block the import itself started is not saved.
  Change other = f.text_change(0, 3);
  other.id.peer = 2;
  f.store.insert_change_inner(other, true, true, &record);
  Change more = f.text_change(3, 3);
  more.id.peer = 2;
  more.deps = Frontiers(ID{2, 2});
  f.store.insert_change_inner(more, true, true, &record);
  EXPECT_EQ(record.saved_blocks.size(), 1u);
}

TEST(ChangeStore, DropBlocksAfterAVersion) {
  StoreFixture f;
  f.store.insert_change_inner(f.text_change(0, 3000), true, true, nullptr);
  f.store.insert_change_inner(f.text_change(3000, 3000, 9000), true, true, nullptr);
  Change other = f.text_change(0, 3);
  other.id.peer = 2;
  f.store.insert_change_inner(other, true, true, nullptr);
  ASSERT_EQ(f.store.block_count(), 3u);
  f.store.drop_blocks_after(VersionVector{{kPeer, 3000}});
  EXPECT_EQ(f.store.block_count(), 1u);
  EXPECT_TRUE(f.store.get_change(ID{kPeer, 2999}));
  EXPECT_FALSE(f.store.get_change(ID{kPeer, 3000}));
  EXPECT_FALSE(f.store.get_change(ID{2, 0}));
}

TEST(ChangeStore, RootNamesUpToGivingUp) {
  StoreFixture f;
  using Names =
      std::unordered_set<common::InternalString, common::InternalStringHash, std::equal_to<>>;
  EXPECT_FALSE(f.store.old_history_may_touch_root_names({}));
  EXPECT_FALSE(f.store.old_history_may_touch_root_names(Names{"markdown"}));
  const auto markdown = f.arena.register_container(
      common::ContainerID::new_root("markdown", common::ContainerType::text()));
  const auto parent = common::ContainerID::new_root("meta", common::ContainerType::map());
  const auto mergeable =
      common::ContainerID::new_mergeable(parent, "child", common::ContainerType::text());
  const auto mergeable_idx = f.arena.register_container(mergeable);
  const auto normal = f.arena.register_container(
      common::ContainerID::new_normal(ID{5, 5}, common::ContainerType::text()));
  common::Counter at = 0;
  const auto touch = [&](ContainerIdx container) {
    Change c;
    c.id = {kPeer, at};
    c.lamport = static_cast<common::Lamport>(at);
    c.timestamp = at * 10'000;
    if (at > 0) {
      c.deps = Frontiers(ID{kPeer, at - 1});
    }
    c.ops.push(Op(at, container, InnerListOp(list_op::StyleEnd{})));
    f.store.insert_change_inner(c, true, true, nullptr);
    ++at;
  };
  touch(markdown);
  touch(mergeable_idx);
  touch(normal);
  EXPECT_TRUE(f.store.old_history_may_touch_root_names(Names{"markdown"}));
  EXPECT_FALSE(f.store.old_history_may_touch_root_names(Names{"meta", "text"}));
  EXPECT_FALSE(f.store.old_history_may_touch_root_names(Names{mergeable.as_root()->name}));

  // Names up to 262,144 bytes in all are tracked; one more byte gives up.
  const std::string half(131'072 - 4, 'a');  // "markdown" takes 8 of the first half
  touch(f.arena.register_container(
      common::ContainerID::new_root(half, common::ContainerType::text())));
  touch(f.arena.register_container(
      common::ContainerID::new_root(std::string(131'072 - 4, 'b'), common::ContainerType::text())));
  EXPECT_FALSE(f.store.root_names_gave_up());
  EXPECT_TRUE(f.store.old_history_may_touch_root_names(Names{common::InternalString(half)}));
  touch(markdown);  // already tracked: no change
  EXPECT_FALSE(f.store.root_names_gave_up());
  touch(f.arena.register_container(
      common::ContainerID::new_root("c", common::ContainerType::text())));
  EXPECT_TRUE(f.store.root_names_gave_up());
  EXPECT_TRUE(f.store.old_history_may_touch_root_names(Names{"nothing"}));

  // An op on a container the arena does not know gives up at once.
  StoreFixture g;
  EXPECT_FALSE(g.store.old_history_may_touch_root_names(Names{"x"}));
  Change c = g.text_change(0, 1);
  c.ops = OpVec();
  c.ops.push(Op(0, ContainerIdx::from_slot(999, common::ContainerType::text()),
                InnerListOp(list_op::StyleEnd{})));
  g.store.insert_change_inner(c, true, true, nullptr);
  EXPECT_TRUE(g.store.root_names_gave_up());
}

TEST(ChangeStore, OpsOfAChange) {
  StoreFixture f;
  Change c;
  c.id = {kPeer, 10};
  c.lamport = 100;
  c.timestamp = 7;
  c.ops.push(Op(10, f.list, InnerListOp(list_op::Insert{{0, 5}, 0})));
  c.ops.push(f.text_insert(15, 0, 5));
  c.ops.push(Op(20, f.other_text, InnerListOp(DeleteSpanWithId{ID{3, 0}, {4, 2}})));
  // A store's first change of a peer may start anywhere.
  f.store.insert_change_inner(c, true, true, nullptr);
  const auto ref = *f.store.get_change(ID{kPeer, 16});
  EXPECT_EQ(ref.get_op_with_counter(16)->op_index, 1u);
  EXPECT_EQ(ref.get_op_with_counter(21)->op().counter, 20);
  EXPECT_FALSE(ref.get_op_with_counter(22));

  struct Seen {
    common::Counter counter;
    std::size_t start, end;
    common::Lamport lamport;
  };
  const auto walk = [&](common::Counter from, common::Counter to) {
    std::vector<Seen> seen;
    RichOpBlockIter it(ref, from, to);
    while (const auto op = it.next()) {
      EXPECT_EQ(op->peer(), kPeer);
      EXPECT_EQ(op->timestamp(), 7);
      seen.push_back({op->raw_op().counter, op->start(), op->end(), op->lamport()});
    }
    return seen;
  };
  // Inside one op: only it, with the inner offsets.
  auto inner = walk(11, 13);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].start, 1u);
  EXPECT_EQ(inner[0].end, 3u);
  EXPECT_EQ(inner[0].lamport, 100u);
  // Across two ops, skipping the third.
  auto across = walk(13, 17);
  ASSERT_EQ(across.size(), 2u);
  EXPECT_EQ(across[0].counter, 10);
  EXPECT_EQ(across[1].counter, 15);
  EXPECT_EQ(across[1].start, 0u);
  EXPECT_EQ(across[1].end, 2u);
  EXPECT_EQ(across[1].lamport, 105u);
  EXPECT_EQ(walk(0, 100).size(), 3u);
}

TEST(ChangeStore, LamportLookups) {
  // Three blocks keyed at 0, 100 and 200, 100 counters each, lamports equal
  // to counters; each change is made wide by 700 dependencies so that no two
  // share a block.
  StoreFixture f;
  for (common::Counter start : {0, 100, 200}) {
    Change c;
    c.id = {kPeer, start};
    c.lamport = static_cast<common::Lamport>(start);
    c.timestamp = start * 10'000;
    std::vector<ID> deps;
    for (int i = 0; i < 700; ++i) {
      deps.push_back(ID{1000 + static_cast<common::PeerID>(i), start});
    }
    c.deps = Frontiers::from_ids(deps);
    c.ops.push(Op(start, f.list, InnerListOp(list_op::Insert{{0, 100}, 0})));
    f.store.insert_change_inner(c, true, true, nullptr);
  }
  ASSERT_EQ(f.store.block_count(), 3u);
  EXPECT_EQ(f.store.get_change_by_lamport_lte({kPeer, 150})->change().id, (ID{kPeer, 100}));
  EXPECT_EQ(f.store.get_change_by_lamport_lte({kPeer, 250})->change().id, (ID{kPeer, 200}));
  EXPECT_EQ(f.store.get_change_by_lamport_lte({kPeer, 5000})->change().id, (ID{kPeer, 200}));
  EXPECT_EQ(f.store.get_change_by_lamport_lte({kPeer, 0})->change().id, (ID{kPeer, 0}));
  EXPECT_FALSE(f.store.get_change_by_lamport_lte({kPeer + 1, 150}));
  EXPECT_FALSE(f.store.get_change(ID{kPeer, 300}));
  EXPECT_EQ(f.store.block_count(), 3u);
}

TEST(ChangeStore, IterChanges) {
  StoreFixture f;
  for (common::Counter at = 0; at < 50; at += 10) {
    f.store.insert_change_inner(f.text_change(at, 10, at * 10'000), true, true, nullptr);
  }
  const auto ids = [&](common::Counter from, common::Counter to) {
    std::vector<common::Counter> out;
    for (const auto& ref : f.store.iter_changes({kPeer, {from, to}})) {
      out.push_back(ref.change().id.counter);
    }
    return out;
  };
  EXPECT_EQ(ids(15, 35), (std::vector<common::Counter>{10, 20, 30}));
  EXPECT_EQ(ids(20, 30), (std::vector<common::Counter>{20}));
  EXPECT_EQ(ids(0, 1000), (std::vector<common::Counter>{0, 10, 20, 30, 40}));
  EXPECT_EQ(ids(60, 70), (std::vector<common::Counter>{}));
  EXPECT_TRUE(ids(5, 5).empty());
  EXPECT_TRUE(f.store.iter_changes({kPeer + 1, {0, 5}}).empty());
  EXPECT_DEATH((void)f.store.iter_changes({kPeer, {9, 3}}),
               "assertion failed: id_span.counter.start < id_span.counter.end");

  // A peer whose history starts later has nothing before its first block.
  Change late = f.text_change(100, 5);
  late.id.peer = 2;
  late.deps = Frontiers{};
  f.store.insert_change_inner(late, true, true, nullptr);
  EXPECT_TRUE(f.store.iter_changes({2, {0, 50}}).empty());
  EXPECT_TRUE(f.store.iter_changes({2, {50, 101}}).empty());
  EXPECT_EQ(f.store.iter_changes({2, {100, 101}}).size(), 1u);

  std::size_t atoms = 0;
  f.store.visit_all_changes(
      [&](const Change& c) { atoms += static_cast<std::size_t>(c.atom_len()); });
  EXPECT_EQ(atoms, 55u);
}

}  // namespace
}  // namespace dorv::internal
