// The causal graph's structure: runs as nodes, lazy loading from the change
// store's blocks, cuts at dependencies, local transactions and the import
// record's rollback.
#include <gtest/gtest.h>

#include "dag_fixture.h"
#include "dag_shapes.h"

namespace dorv::internal {
namespace {

using common::ID;
using testing::DagFixture;
using testing::NodeShape;

constexpr common::PeerID A = 1;
constexpr common::PeerID B = 2;
constexpr common::PeerID C = 3;

TEST(AppDagNode, SliceAndMerge) {
  // Eight operations, counters 10 to 17 and lamports 100 to 107.
  const AppDagNode node = AppDagNode::make(A, 10, 100, 8, Frontiers(ID{B, 3}));
  // The stored version is the one before the node's first operation, hence A at 10 and not at 18.
  node->vv.set(ImVersionVector::from_vv(VersionVector{{B, 4}, {A, 10}}));
  struct Case {
    std::size_t from, to;
    NodeShape expected;
  };
  const Case cases[] = {
      {0, 8, {A, 10, 100, 8, Frontiers(ID{B, 3}), false}},
      {0, 3, {A, 10, 100, 3, Frontiers(ID{B, 3}), true}},
      {3, 8, {A, 13, 103, 5, Frontiers(ID{A, 12}), false}},
      {7, 8, {A, 17, 107, 1, Frontiers(ID{A, 16}), false}},
  };
  for (const Case& c : cases) {
    // Cutting moves counter and lamport by the start of the cut. A piece that does not begin the
    // node depends on the operation before it, so 3..8 depends on (A, 12) and not on (B, 3). A
    // piece that stops early is marked as having a successor, since the rest of the node follows
    // it.
    const AppDagNode piece = node.slice(c.from, c.to);
    EXPECT_EQ(testing::shape_of(piece), c.expected) << c.from << ".." << c.to;
    // A cut carries the cached version along, with A's entry moved to the piece's own start: {A:
    // 13, B: 4} for 3..8. The assertion guards the dereference that follows.
    ASSERT_NE(piece->vv.get(), nullptr);
    EXPECT_EQ(*piece->vv.get(), ImVersionVector::from_vv(VersionVector{
                                    {B, 4}, {A, static_cast<common::Counter>(10 + c.from)}}));
  }

  // The merging append joins a node that continues the last one only.
  std::vector<AppDagNode> nodes{AppDagNode::make(A, 0, 0, 4, {})};
  // The result tells whether the node was joined to the last one. Counter 4, lamport 4 and the
  // single dependency (A, 3) all continue the first node.
  EXPECT_TRUE(rle::push_rle_element(nodes, AppDagNode::make(A, 4, 4, 2, Frontiers(ID{A, 3}))));
  // The counter continues at 6 but the lamport jumps to 9, so the node is appended on its own.
  EXPECT_FALSE(rle::push_rle_element(nodes, AppDagNode::make(A, 6, 9, 1, Frontiers(ID{A, 5}))));
  // A second dependency brings in other history at this point, so a new node has to start even
  // though counter and lamport continue.
  EXPECT_FALSE(
      rle::push_rle_element(nodes, AppDagNode::make(A, 7, 10, 1, Frontiers{ID{A, 6}, ID{B, 0}})));
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->len, 6u);
}

TEST(AppDagNode, CopyOnWriteLeavesOtherHoldersAlone) {
  const AppDagNode held = AppDagNode::make(A, 0, 0, 4, {});
  AppDagNode changed = held;
  // The record is shared after the copy above. make_mut gives changed a record of its own before
  // the write, and without that held would grow as well.
  changed.make_mut().len = 9;
  EXPECT_EQ(held->len, 4u);
  EXPECT_EQ(changed->len, 9u);
  EXPECT_FALSE(held.same_record(changed));
}

TEST(AppDag, ChainedChangesAreOneNodeLiveAndOneNodePerBlockAfterReload) {
  DagFixture f;
  for (int i = 0; i < 100; ++i) {
    const common::Counter c = i * 100;
    // Each change depends on just the one before it and continues its lamport, which is what lets
    // a hundred changes become one node.
    f.add(A, c, static_cast<common::Lamport>(c), 100,
          i == 0 ? Frontiers() : Frontiers(ID{A, c - 1}));
  }
  const auto first = f.dag->get(ID{A, 0});
  ASSERT_TRUE(first);
  EXPECT_EQ(testing::shape_of(*first), (NodeShape{A, 0, 0, 10'000, {}, false}));
  for (const common::Counter probe : {0, 1, 5'000, 9'999}) {
    const auto node = f.dag->get(ID{A, probe});
    ASSERT_TRUE(node) << probe;
    // Comparing records shows that lookups at the start, inside and at the end reach the same
    // node, not equal copies of it.
    EXPECT_TRUE(node->same_record(*first)) << probe;
  }
  EXPECT_FALSE(f.dag->get(ID{A, 10'000}));

  // Reloaded, the same history forms one node per block of the store.
  std::vector<NodeShape> blocks;
  for (auto block = f.store.block_at(ID{A, 0}); block;
       block = f.store.block_at(ID{A, (*block)->counter_end})) {
    const auto& b = **block;
    // The expected node is built from the block's own bounds: it depends on the operation before
    // the block, and the first block depends on nothing.
    blocks.push_back({A, b.counter_first, b.lamport_first,
                      static_cast<std::size_t>(b.counter_end - b.counter_first),
                      b.counter_first == 0 ? Frontiers() : Frontiers(ID{A, b.counter_first - 1}),
                      false});
  }
  // With a single block the comparison below could not tell nodes per block from one node for
  // everything.
  ASSERT_GT(blocks.size(), 1u);
  f.reload();
  // Probing the first operation of each change reaches every block, so the whole history is parsed
  // by the end.
  for (common::Counter probe = 0; probe < 10'000; probe += 100) {
    ASSERT_TRUE(f.dag->get(ID{A, probe})) << probe;
  }
  EXPECT_EQ(testing::loaded_shapes(*f.dag), blocks);
  EXPECT_TRUE(f.dag->unparsed_vv().empty());
}

// Two blocks of A, [0, 3000) and [3000, 6000) (3000-byte inserts cannot
// share a 4096-byte block), with nothing parsed.
struct TwoBlocks : DagFixture {
  TwoBlocks() {
    add(A, 0, 0, 3000, {});
    add(A, 3000, 3000, 3000, Frontiers(ID{A, 2999}));
    // Reloading keeps the version but drops the nodes, so all 6000 operations count as unparsed.
    reload();
  }
};

TEST(AppDag, LazyLoadingWalksDownOneBlockAtATime) {
  // Guards the assumption behind the fixture: if both changes fitted into one block, the cases
  // below would test nothing.
  EXPECT_EQ(TwoBlocks().store.block_count(), 2u);
  struct Case {
    const char* name;
    std::vector<ID> lookups;
    // Tells whether the last lookup finds a node; the earlier ones merely load blocks.
    bool found;
    std::vector<common::Counter> loaded_keys;
    // For each peer, the counter up to which history is still unparsed. Loading runs from the
    // newest block down, so one number is enough: after the upper block it is 3000, and after the
    // lower one the entry is gone.
    VersionVector unparsed;
  };
  const Case cases[] = {
      {"lower block loads both", {{A, 5}}, true, {0, 3000}, {}},
      {"upper block loads one", {{A, 4000}}, true, {3000}, {{A, 3000}}},
      {"upper then lower", {{A, 5999}, {A, 0}}, true, {0, 3000}, {}},
      {"past the end loads nothing", {{A, 6000}}, false, {}, {{A, 6000}}},
      {"unknown peer", {{B, 0}}, false, {}, {{A, 6000}}},
      {"negative counter loads nothing", {{A, -1}}, false, {}, {{A, 6000}}},
  };
  for (const Case& c : cases) {
    // Lookups change the graph by loading, so each case needs a fresh one.
    TwoBlocks f;
    std::optional<AppDagNode> last;
    for (const ID id : c.lookups) {
      last = f.dag->get(id);
    }
    EXPECT_EQ(last.has_value(), c.found) << c.name;
    if (last) {
      EXPECT_TRUE((*last)->contains(c.lookups.back())) << c.name;
    }
    std::vector<common::Counter> keys;
    for (const auto& [key, node] : f.dag->loaded_nodes()) {
      keys.push_back(key.counter);
    }
    // Keys are ordered by counter and not by time of loading: {0, 3000} is also expected when the
    // upper block was loaded first.
    EXPECT_EQ(keys, c.loaded_keys) << c.name;
    EXPECT_EQ(f.dag->unparsed_vv(), c.unparsed) << c.name;
  }
}

// A node may be depended on at its last operation alone, so a dependency into its middle splits it
// there. For (A, 4) the first piece ends with operation 4 and the second starts at 5, depending on
// (A, 4).
TEST(AppDag, DependenciesCutOrMarkTheNodesTheyPointInto) {
  struct Case {
    const char* name;
    ID dep;
    std::vector<NodeShape> expected;
  };
  const Case cases[] = {
      {"inside a node: cut after it",
       {A, 4},
       {{A, 0, 0, 5, {}, false},
        {A, 5, 5, 5, Frontiers(ID{A, 4}), false},
        {B, 0, 5, 2, Frontiers(ID{A, 4}), false}}},
      {"at the node's end: marked",
       {A, 9},
       {{A, 0, 0, 10, {}, true}, {B, 0, 10, 2, Frontiers(ID{A, 9}), false}}},
  };
  for (const Case& c : cases) {
    DagFixture f;
    f.add(A, 0, 0, 10, {});
    // A's lamports equal its counters, so the dependent change starts at one above the counter it
    // points to: 5 or 10.
    f.add(B, 0, static_cast<common::Lamport>(c.dep.counter + 1), 2, Frontiers(c.dep));
    EXPECT_EQ(testing::loaded_shapes(*f.dag), c.expected) << c.name;
    // The node pointed into was already loaded, so the cut or mark happens at once and no point is
    // left waiting.
    EXPECT_TRUE(f.dag->unhandled_dep_points().empty()) << c.name;
  }

  // A node that has a successor does not grow: A's next change starts a
  // node of its own.
  DagFixture f;
  f.add(A, 0, 0, 10, {});
  f.add(B, 0, 10, 2, Frontiers(ID{A, 9}));
  f.add(A, 10, 10, 3, Frontiers(ID{A, 9}));
  // This change does join the node before it, which has no successor: 3 + 3 = 6 operations from
  // counter 10.
  f.add(A, 13, 13, 3, Frontiers(ID{A, 12}));
  EXPECT_EQ(testing::loaded_shapes(*f.dag),
            (std::vector<NodeShape>{{A, 0, 0, 10, {}, true},
                                    {A, 10, 10, 6, Frontiers(ID{A, 9}), false},
                                    {B, 0, 10, 2, Frontiers(ID{A, 9}), false}}));
}

TEST(AppDag, PointsIntoUnloadedHistoryCutTheirNodeWhenItLoads) {
  DagFixture f;
  f.add(A, 0, 0, 10, {});
  f.add(B, 0, 5, 3, Frontiers(ID{A, 4}));
  f.add(C, 0, 10, 1, Frontiers{ID{A, 9}, ID{B, 2}});
  f.reload();

  // Loading C parses neither A nor B. Its two dependencies are kept as points to be handled when
  // the nodes they lie in are loaded.
  ASSERT_TRUE(f.dag->get(ID{C, 0}));
  EXPECT_EQ(f.dag->unhandled_dep_points(), (std::set<ID>{{A, 9}, {B, 2}}));
  // Loading B settles the point (B, 2) and adds B's own dependency (A, 4).
  ASSERT_TRUE(f.dag->get(ID{B, 1}));
  EXPECT_EQ(f.dag->unhandled_dep_points(), (std::set<ID>{{A, 4}, {A, 9}}));
  // A's block meets both waiting points: it is cut after operation 4 and marked at its end, 9. Had
  // the points been lost, A would have loaded as one uncut node.
  ASSERT_TRUE(f.dag->get(ID{A, 0}));
  EXPECT_TRUE(f.dag->unhandled_dep_points().empty());
  EXPECT_EQ(testing::loaded_shapes(*f.dag),
            (std::vector<NodeShape>{{A, 0, 0, 5, {}, true},
                                    {A, 5, 5, 5, Frontiers(ID{A, 4}), true},
                                    {B, 0, 5, 3, Frontiers(ID{A, 4}), true},
                                    {C, 0, 10, 1, Frontiers{ID{A, 9}, ID{B, 2}}, false}}));
}

TEST(AppDag, LocalTransactionGrowsAPendingNodeThatTheCommitHandsOver) {
  DagFixture f;
  f.add(A, 0, 0, 4, {});
  // Two operations from counter 4 open the pending node, and three more from counter 6 extend it
  // to counter 8. Version and frontiers move at once, before any commit.
  f.dag->update_version_on_new_local_op(Frontiers(ID{A, 3}), ID{A, 4}, 4, 2);
  f.dag->update_version_on_new_local_op(Frontiers(ID{A, 5}), ID{A, 6}, 6, 3);
  EXPECT_EQ(f.dag->vv(), (VersionVector{{A, 9}}));
  EXPECT_EQ(f.dag->frontiers(), Frontiers(ID{A, 8}));
  // The open transaction's operations are visible, not yet in the map.
  const auto pending = f.dag->get(ID{A, 7});
  ASSERT_TRUE(pending);
  EXPECT_EQ(testing::shape_of(*pending), (NodeShape{A, 4, 4, 5, Frontiers(ID{A, 3}), false}));
  EXPECT_EQ(f.dag->loaded_nodes().size(), 1u);

  // The flag marks the change as the commit of the open transaction. The pending node is given up
  // and the same operations enter the map, where they continue A's node: 4 + 5 = 9.
  f.dag->handle_new_change(f.change(A, 4, 4, 5, Frontiers(ID{A, 3})), true);
  EXPECT_FALSE(f.dag->pending_txn_node());
  EXPECT_EQ(testing::loaded_shapes(*f.dag), (std::vector<NodeShape>{{A, 0, 0, 9, {}, false}}));
}

TEST(AppDag, AChangeContinuingAnUnparsedPeerExtendsItsLastBlock) {
  TwoBlocks f;
  // To extend the last node it must be parsed first, so the upper block is loaded and grows to
  // 3005 operations. The lower block stays unparsed, with its end at 3000.
  f.dag->handle_new_change(f.change(A, 6000, 6000, 5, Frontiers(ID{A, 5999})), false);
  EXPECT_EQ(testing::loaded_shapes(*f.dag),
            (std::vector<NodeShape>{{A, 3000, 3000, 3005, Frontiers(ID{A, 2999}), false}}));
  EXPECT_EQ(f.dag->unparsed_vv(), (VersionVector{{A, 3000}}));
  EXPECT_EQ(f.dag->vv(), (VersionVector{{A, 6005}}));
}

TEST(AppDag, FailedImportLeavesTheGraphAsItWas) {
  struct Case {
    const char* name;
    bool reloaded;  // A's block is not parsed when the import starts
  };
  for (const Case c : {Case{"live history", false}, Case{"history not parsed yet", true}}) {
    DagFixture f;
    f.add(A, 0, 0, 10, {});
    if (c.reloaded) {
      f.reload();
    }
    // Both snapshots are taken before the import starts; in the reloaded case nothing is parsed
    // yet, and the rollback has to return to that state.
    const auto before = testing::loaded_shapes(*f.dag);
    const VersionVector unparsed = f.dag->unparsed_vv();

    f.dag->start_import_rollback();
    // The importer looks the dependency up before adding the change.
    ASSERT_TRUE(f.dag->get(ID{A, 4}));
    // Depends on (A, 4), so A's node is cut in two.
    f.dag->handle_new_change(f.change(B, 0, 5, 5, Frontiers(ID{A, 4})), false);
    // Extends the upper piece of A, so the rollback has to undo a growth as well as a cut and a
    // new node.
    f.dag->handle_new_change(f.change(A, 10, 10, 2, Frontiers(ID{A, 9})), false);
    // Shows that the import really changed the graph, two pieces of A and one node of B; otherwise
    // the rollback would have nothing to prove.
    ASSERT_EQ(f.dag->loaded_nodes().size(), 3u) << c.name;
    f.dag->rollback_import();

    EXPECT_EQ(testing::loaded_shapes(*f.dag), before) << c.name;
    EXPECT_EQ(f.dag->vv(), (VersionVector{{A, 10}})) << c.name;
    EXPECT_EQ(f.dag->frontiers(), Frontiers(ID{A, 9})) << c.name;
    EXPECT_EQ(f.dag->unparsed_vv(), unparsed) << c.name;
    const auto whole = f.dag->get(ID{A, 7});
    ASSERT_TRUE(whole) << c.name;
    // In the reloaded case this lookup parses the block again. One uncut, unmarked node shows that
    // the point (A, 4) from the failed import was not left behind.
    EXPECT_EQ(testing::shape_of(*whole), (NodeShape{A, 0, 0, 10, {}, false})) << c.name;
  }
}

TEST(AppDag, FailedImportIntoAnEmptyGraphEmptiesIt) {
  DagFixture f;
  f.dag->start_import_rollback();
  f.dag->handle_new_change(f.change(A, 0, 0, 10, {}), false);
  // (B, 4) is not in the graph, so the dependency stays as an unhandled point, which the rollback
  // must remove too.
  f.dag->handle_new_change(f.change(C, 0, 5, 1, Frontiers(ID{B, 4})), false);
  ASSERT_EQ(f.dag->unhandled_dep_points(), (std::set<ID>{{B, 4}}));
  f.dag->rollback_import();
  EXPECT_TRUE(f.dag->loaded_nodes().empty());
  EXPECT_TRUE(f.dag->unhandled_dep_points().empty());
  EXPECT_TRUE(f.dag->vv().empty());
  EXPECT_TRUE(f.dag->frontiers().empty());
}

TEST(AppDag, CommittedImportKeepsItsChangesAndARollbackAfterItDoesNothing) {
  DagFixture f;
  f.add(A, 0, 0, 10, {});
  f.dag->start_import_rollback();
  f.dag->handle_new_change(f.change(B, 0, 5, 5, Frontiers(ID{A, 4})), false);
  // Committing drops the record of the import, so the rollback after it has nothing to undo.
  f.dag->commit_import_rollback();
  f.dag->rollback_import();
  // A in two pieces, cut after operation 4 by B's dependency, and B itself.
  EXPECT_EQ(f.dag->loaded_nodes().size(), 3u);
  EXPECT_EQ(f.dag->vv(), (VersionVector{{A, 10}, {B, 5}}));
}

TEST(AppDag, DependencyPointsRemovedDuringAFailedImportComeBack) {
  DagFixture f;
  f.add(A, 0, 0, 10, {});
  f.add(B, 0, 5, 3, Frontiers(ID{A, 4}));
  f.reload();
  ASSERT_TRUE(f.dag->get(ID{B, 0}));
  // This point was there before the import, so it belongs to the state that has to come back.
  ASSERT_EQ(f.dag->unhandled_dep_points(), (std::set<ID>{{A, 4}}));

  f.dag->start_import_rollback();
  // Loading A during the import uses the waiting point up, and C's change then cuts A once more
  // after operation 0.
  ASSERT_TRUE(f.dag->get(ID{A, 0}));
  f.dag->handle_new_change(f.change(C, 0, 1, 1, Frontiers(ID{A, 0})), false);
  EXPECT_TRUE(f.dag->unhandled_dep_points().empty());
  f.dag->rollback_import();

  EXPECT_EQ(f.dag->unhandled_dep_points(), (std::set<ID>{{A, 4}}));
  // A lookup made during the import is undone as well: A counts as unparsed again and B's node is
  // the one that remains.
  EXPECT_EQ(f.dag->unparsed_vv(), (VersionVector{{A, 10}}));
  EXPECT_EQ(testing::loaded_shapes(*f.dag),
            (std::vector<NodeShape>{{B, 0, 5, 3, Frontiers(ID{A, 4}), false}}));
}

TEST(AppDagDeathTest, BrokenContractsStopWithTheirTexts) {
  struct Case {
    const char* name;
    void (*run)();
    // Matched as a regular expression, which is why parentheses and plus signs in the messages are
    // escaped.
    const char* message;
  };
  const Case cases[] = {
      {"pending node ends before the counter",
       [] {
         DagFixture f;
         // The pending node covers counters 0 to 2, and the lookup asks for 5 of the same peer.
         f.dag->update_version_on_new_local_op({}, ID{A, 0}, 0, 3);
         (void)f.dag->get(ID{A, 5});
       },
       "assertion failed: node.cnt \\+ node.len as Counter > id.counter"},
      {"unparsed version the store does not hold",
       [] {
         DagFixture f;
         // The graph is told that A has ten operations while the store is empty, so the lookup
         // finds no block for the last one, 9.
         f.dag->set_version_from_image(VersionVector{{A, 10}}, Frontiers(ID{A, 9}));
         (void)f.dag->get(ID{A, 3});
       },
       "unparsed vv don't match with change store. Id:9@1 is not in change store"},
      {"empty block",
       [] {
         DagFixture f;
         f.dag->lazy_load_nodes_internal({}, A);
       },
       "assertion failed: !nodes.is_empty\\(\\)"},
      {"peer without unparsed history",
       [] {
         DagFixture f;
         // The graph holds no unparsed entry for A, so there is no range into which these nodes
         // could be loaded.
         f.dag->lazy_load_nodes_internal({AppDagNode::make(A, 0, 0, 2, {})}, A);
       },
       "no entry found for key"},
      {"block ending below the unparsed end",
       [] {
         DagFixture f;
         f.dag->set_version_from_image(VersionVector{{A, 10}}, Frontiers(ID{A, 9}));
         // The block ends at counter 2 while A is unparsed up to 10. Loading goes from the top
         // down, so a block that leaves such a gap is refused.
         f.dag->lazy_load_nodes_internal({AppDagNode::make(A, 0, 0, 2, {})}, A);
       },
       "assertion failed: end_counter <= nodes_cnt_end"},
      {"node continuing another operation than the last",
       [] {
         std::vector<AppDagNode> nodes{AppDagNode::make(A, 0, 0, 4, {})};
         // Counter and lamport continue, but the one dependency is (A, 1) and not (A, 3). This
         // stops the process, whereas a lamport gap just starts a new node.
         rle::push_rle_element(nodes, AppDagNode::make(A, 4, 4, 1, Frontiers(ID{A, 1})));
       },
       "left == right"},
      {"commit without a pending node",
       [] {
         DagFixture f;
         // The flag claims a commit, but no local operation opened a transaction before it.
         f.dag->handle_new_change(f.change(A, 0, 0, 2, {}), true);
       },
       "assertion failed: self.pending_txn_node.take\\(\\).is_some\\(\\)"},
      {"remote change while a transaction is open",
       [] {
         DagFixture f;
         f.dag->update_version_on_new_local_op({}, ID{A, 0}, 0, 3);
         // A change from elsewhere may not enter while local operations 0 to 2 are still pending;
         // the transaction has to be committed first.
         f.dag->handle_new_change(f.change(B, 0, 0, 2, {}), false);
       },
       "assertion failed: self.pending_txn_node.is_none\\(\\)"},
      {"change that does not continue its peer",
       [] {
         DagFixture f;
         // The graph has no operation of A, so its first change must start at counter 0 and not at
         // 3.
         f.dag->handle_new_change(f.change(A, 3, 0, 2, {}), false);
       },
       "left == right"},
      {"change whose lamport does not continue its node",
       [] {
         DagFixture f;
         f.add(A, 0, 0, 4, {});
         // Counter and dependency continue the node, but the lamport is 9 where 4 is due. Here the
         // gap stops the process, while the plain merging append accepts it as a new node.
         f.dag->handle_new_change(f.change(A, 4, 9, 2, Frontiers(ID{A, 3})), false);
       },
       "lamport is not continuous"},
      {"local operation that does not continue the open one",
       [] {
         DagFixture f;
         f.dag->update_version_on_new_local_op({}, ID{A, 0}, 0, 3);
         // The open node ends at counter 3 and the next operation starts at 5, so the two cannot
         // form one run.
         f.dag->update_version_on_new_local_op(Frontiers(ID{A, 2}), ID{A, 5}, 3, 1);
       },
       "ends at the operation's counter"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(c.run(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace dorv::internal
