// The history's side of an import: the batch check, the check of each change
// against its peer's history (counters and lamports that continue), trimming,
// pending changes and their release, the rollback record (exact, also for a
// batch that needed none), the reset after a failed snapshot and the check of
// a transaction's peer. The confluence test delivers random histories as runs
// of blocks in random orders, with duplicates and gaps.
#include <gtest/gtest.h>

#include <random>

#include "dorv/internal/op/tree_op.h"
#include "dorv/internal/oplog/block_encode.h"
#include "image_fixture.h"
#include "oplog_fixture.h"

namespace dorv::internal {
namespace {

using common::DorvError;
using common::ID;
using testing::import_batch;
using testing::OpLogFixture;
using testing::pending_of;
using Bytes = std::vector<std::uint8_t>;

// Ids order by peer first, so A's pending keys sort before B's and B's before C's; the expected
// lists below rely on that.
constexpr common::PeerID A = 1;
constexpr common::PeerID B = 2;
constexpr common::PeerID C = 3;

// The history's image, empty when it cannot be written.
Bytes image_of(OpLog& log) {
  // Two images that both failed would compare equal, so a test has to check that the first one is
  // not empty before it compares a later one with it.
  const auto image = log.change_store().encode_all(log.vv(), log.frontiers());
  return image ? Bytes(image->begin(), image->end()) : Bytes{};
}

TEST(OpLogImport, KnownBatchChangesNothing) {
  OpLogFixture f;
  const Change a = f.change(A, 0, 0, 3, {});
  f.oplog->insert_new_change(a, false);
  // A ends at 3, so the dependency (A, 9) is missing and this change parks. The repeated import of
  // A's change must leave it waiting.
  const Change b = f.change(B, 0, 0, 2, ID{A, 9});
  import_batch(*f.oplog, {b});
  const auto flags = f.oplog->preflight_import_changes(std::vector<Change>{a});
  ASSERT_TRUE(flags);
  EXPECT_EQ(*flags, ImportPreflight{});
  const auto before = pending_of(*f.oplog);
  // The change ends at 3, which A's entry in the version already reaches, so the import loop skips
  // it before anything is inserted or parked.
  import_batch(*f.oplog, {a});
  EXPECT_EQ(pending_of(*f.oplog), before);
  EXPECT_EQ(f.oplog->vv(), (VersionVector{{A, 3}}));
}

TEST(OpLogImport, PreflightFlags) {
  OpLogFixture f;
  f.oplog->insert_new_change(f.change(A, 0, 0, 3, {}), false);
  struct Case {
    const char* name;
    std::vector<Change> batch;
    bool park_list_change;
    ImportPreflight flags;
  };
  // The third flag follows list changes that can matter now: set for a list change whose
  // dependencies are held, unset when its dependency is missing. A list change already waiting
  // sets it for a batch of text alone, even one that does not bring (A, 8), but not for an empty
  // batch.
  const Case cases[] = {
      {"text change on known deps", {f.change(B, 0, 3, 2, ID{A, 2})}, false, {true, false, false}},
      {"list change", {f.change(B, 0, 3, 2, ID{A, 2}, true)}, false, {true, false, true}},
      {"missing dependency", {f.change(B, 0, 3, 2, ID{A, 7}, true)}, false, {false, false, false}},
      {"a list change waits", {f.change(B, 0, 3, 2, ID{A, 2})}, true, {true, false, true}},
      {"empty batch", {}, true, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The changes were built with the outer fixture and are checked against this one. Their
    // container indexes fit because each fixture registers the same two roots in the same order.
    OpLogFixture g;
    g.oplog->insert_new_change(g.change(A, 0, 0, 3, {}), false);
    if (c.park_list_change) {
      import_batch(*g.oplog, {g.change(C, 0, 9, 1, ID{A, 8}, true)});
      ASSERT_EQ(g.oplog->pending_changes().size(), 1u);
    }
    const auto flags = g.oplog->preflight_import_changes(c.batch);
    ASSERT_TRUE(flags);
    EXPECT_EQ(*flags, c.flags);
  }
}

TEST(OpLogImport, ChangesTheHistoryCouldNeverTakeAreRefused) {
  OpLogFixture f;
  f.oplog->insert_new_change(f.change(A, 0, 0, 3, {}), false);
  Change gap = f.change(B, 0, 0, 2, {});
  // The first op covers 0..2, so an op at 5 leaves 2..5 without content.
  gap.ops.push(Op(5, f.text, InnerListOp(list_op::InsertText{f.buffer.slice(0, 1), 0, 1, 9})));
  // The end counts, not the start: 2147483640 + 7 is 2147483647, the largest signed 32-bit value.
  Change late = f.change(B, 2'147'483'640, 0, 7, {});
  // 0xFFFFFFF0 + 15 is 0xFFFFFFFF, so the end of the lamport range meets the limit although the
  // first lamport is below it.
  Change lamport_end = f.change(B, 0, 0xFFFFFFF0, 15, {});
  Change negative = f.change(B, -3, 0, 1, {});
  Change negative_dep = f.change(B, 0, 0, 1, ID{A, -1});
  // A change at (A, 3) follows (A, 2), so naming (A, 0) as its own-peer dependency skips two
  // operations.
  Change own_dep = f.change(A, 3, 3, 1, ID{A, 0});
  Change starts_elsewhere = f.change(B, 0, 0, 2, {});
  // Moved after the op was built: the id now says 1 while the op still starts at 0.
  starts_elsewhere.id.counter = 1;
  const struct {
    const char* name;
    Change change;
  } cases[] = {
      {"ops with a gap", gap},
      {"ops not starting at the id", starts_elsewhere},
      {"counters reaching 2^31 - 1", late},
      {"lamports reaching 2^32 - 1", lamport_end},
      {"a negative counter", negative},
      {"a negative dependency", negative_dep},
      {"own-peer dependency not the op before", own_dep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The wrong change travels behind a sound one, so the check has to read the whole batch. One
    // bad change refuses all of it, and the version below shows that the sound one did not go in
    // either.
    const auto flags = f.oplog->preflight_import_changes(
        std::vector<Change>{f.change(B, 0, 3, 1, ID{A, 2}), c.change});
    ASSERT_FALSE(flags);
    EXPECT_TRUE(flags.error().is<DorvError::DecodeDataCorruptionError>());
  }
  EXPECT_EQ(f.oplog->vv(), (VersionVector{{A, 3}}));
  EXPECT_TRUE(f.oplog->pending_changes().empty());
}

// A's 0..3 at lamports 0..2 and B's 0 at lamport 0 beside them: what an
// import may hand on after trimming, with the lamport it states.
TEST(OpLogImport, ChangesMustContinueTheirPeer) {
  OpLogFixture f;
  ASSERT_TRUE(import_batch(*f.oplog, {f.change(A, 0, 0, 3, {}), f.change(B, 0, 0, 1, {})}));
  Change own_alone = f.change(A, 3, 3, 2, ID{A, 2});
  Change lamport_end = f.change(A, 3, 0xFFFF'FFF0, 15, ID{B, 0});
  // A's last operation is (A, 2) at lamport 2, so its next change must start at counter 3 with a
  // lamport above 2. With (A, 2) as the only dependency the lamport must be exactly 3, and 4 is
  // refused; through B's operation a jump to 7 is fine. A peer the history does not know starts at
  // counter 0.
  const struct {
    const char* name;
    Change change;
    bool taken;
  } cases[] = {
      {"after its own op alone", own_alone, true},
      {"above its own op through another peer", f.change(A, 3, 7, 1, ID{B, 0}), true},
      {"a new peer at lamport 0", f.change(C, 0, 0, 1, {}), true},
      {"its own op's lamport", f.change(A, 3, 2, 1, ID{B, 0}), false},
      {"below its own op's lamport", f.change(A, 3, 1, 1, ID{B, 0}), false},
      {"no dependency at all", f.change(A, 3, 0, 1, {}), false},
      {"a lamport gap after its own op alone", f.change(A, 3, 4, 1, ID{A, 2}), false},
      {"a counter gap", f.change(A, 4, 9, 1, ID{B, 0}), false},
      {"a counter the history holds", f.change(A, 2, 9, 1, ID{B, 0}), false},
      {"a new peer not at 0", f.change(C, 1, 9, 1, ID{B, 0}), false},
      {"lamports reaching 2^32 - 1", lamport_end, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks without inserting, so each case meets the same history and the order of the cases does
    // not matter.
    const auto checked = f.oplog->check_insertable(c.change);
    EXPECT_EQ(checked.has_value(), c.taken);
    if (!checked) {
      EXPECT_TRUE(checked.error().is<DorvError::DecodeDataCorruptionError>());
    }
  }
  const Bytes image = image_of(*f.oplog);
  ASSERT_FALSE(image.empty());
  // The insert must apply the same rule as the check and refuse before it writes: neither the
  // version nor a byte of the image may differ afterwards.
  const auto refused = f.oplog->insert_imported_change(f.change(A, 3, 2, 1, ID{B, 0}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(f.oplog->vv(), (VersionVector{{A, 3}, {B, 1}}));
  EXPECT_EQ(image_of(*f.oplog), image);
  ASSERT_TRUE(f.oplog->insert_imported_change(own_alone));
  // The change starts at counter 3 with lamport 3 and holds two atoms, so its second one, counter
  // 4, has lamport 4.
  EXPECT_EQ(f.oplog->get_lamport_at(ID{A, 4}), 4u);
}

// A crafted batch whose second change gives its peer a lamport it used
// already: the import answers the error, and its rollback leaves the history
// as it was, byte for byte.
TEST(OpLogImport, BatchRepeatingAPeersLamportIsRefused) {
  OpLogFixture f;
  OpLog& log = *f.oplog;
  ASSERT_TRUE(import_batch(log, {f.change(A, 0, 0, 3, {}), f.change(B, 0, 0, 1, {})}));
  const Bytes before = image_of(log);
  ASSERT_FALSE(before.empty());
  const VersionVector vv_before = log.vv();
  const Frontiers frontiers_before = log.frontiers();
  // Taken before the batch is built, so that whatever the batch adds to the arena lies behind the
  // mark and goes with the rollback.
  const auto checkpoint = f.arena.checkpoint_for_rollback();
  // C's change goes in first; A's 3 depends on B's 0 alone, so its lamport
  // from the dependencies is 1, below that of A's 2.
  std::vector<Change> batch{f.change(C, 0, 3, 2, ID{A, 2}), f.change(A, 3, 1, 1, ID{B, 0})};
  // The batch passes this check: each change is well formed by itself, and the repeated lamport
  // shows up only when the change is about to be inserted.
  ASSERT_TRUE(log.preflight_import_changes(batch));
  // The record has to be open before the first insert. C's change goes in before A's is refused,
  // and only the record can take it out again.
  log.begin_import_rollback_with_arena(checkpoint);
  const auto imported = import_batch(log, std::move(batch));
  ASSERT_FALSE(imported);
  EXPECT_TRUE(imported.error().is<DorvError::DecodeDataCorruptionError>());
  EXPECT_EQ(log.vv().get(A), 3) << "the refused change did not go in";
  log.rollback_import();
  EXPECT_EQ(log.vv(), vv_before);
  EXPECT_EQ(log.frontiers(), frontiers_before);
  EXPECT_TRUE(log.pending_changes().empty());
  EXPECT_EQ(f.arena.checkpoint_for_rollback(), checkpoint);
  EXPECT_EQ(image_of(log), before);
}

// Two tree creations of one peer at one position, the second without
// dependencies, shipped as one block that states rising lamports: the import
// takes the lamport from the dependencies, 0 for both, so they would be two
// operations with the same (peer, lamport) and the tree would hold one
// position twice. The history refuses the batch.
TEST(OpLogImport, TreeCreationsSharingAPeersLamportAreRefused) {
  OpLogFixture source;
  const ContainerIdx tree = source.arena.register_container(
      common::ContainerID::new_root("tree", common::ContainerType::tree()));
  // The dependencies stay empty while the stated lamport follows the counter, so the two changes
  // claim 0 and 1 though nothing links the second to the first.
  const auto create = [&](common::Counter counter) {
    Change c;
    c.id = {A, counter};
    c.lamport = static_cast<common::Lamport>(counter);
    c.timestamp = counter;
    c.ops.push(Op(
        counter, tree,
        std::make_shared<const TreeOp>(TreeOp{TreeOp::Create{
            {A, counter}, std::nullopt, fractional_index::FractionalIndex::from_bytes({0x80})}})));
    return c;
  };
  const std::vector<Change> crafted{create(0), create(1)};
  const bytes::BytesSlice block =
      bytes::BytesSlice::from_vector(encode_block(crafted, source.arena));

  OpLogFixture f;
  OpLog& log = *f.oplog;
  const auto checkpoint = f.arena.checkpoint_for_rollback();
  // Decoding already writes to the arena, as the tree container is new to it. The checkpoint above
  // was taken earlier, so the rollback removes that too, which the last check of this test
  // confirms.
  auto changes = ChangeStore::decode_block_bytes(block, f.arena, log.vv());
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 2u);
  ASSERT_TRUE(log.preflight_import_changes(*changes));
  log.begin_import_rollback_with_arena(checkpoint);
  const auto imported = import_batch(log, std::move(*changes));
  ASSERT_FALSE(imported);
  EXPECT_TRUE(imported.error().is<DorvError::DecodeDataCorruptionError>());
  log.rollback_import();
  // The first creation was sound and had gone in, so an empty version shows that the rollback
  // undid it along with the refused one.
  EXPECT_TRUE(log.vv().empty());
  EXPECT_EQ(log.change_store().block_count(), 0u);
  EXPECT_EQ(f.arena.checkpoint_for_rollback(), checkpoint);
}

// A change parked while its dependency was missing and released by a later,
// sound import with a lamport its peer used already: the later import goes
// in, the released change is dropped with a note, and nothing waits.
TEST(OpLogImport, ReleasedChangeRepeatingAPeersLamportIsDropped) {
  OpLogFixture f;
  OpLog& log = *f.oplog;
  ASSERT_TRUE(import_batch(log, {f.change(A, 0, 0, 3, {})}));
  // (B, 0) is not held, so the change parks and the import succeeds; its lamport is judged only on
  // release.
  ASSERT_TRUE(import_batch(log, {f.change(A, 3, 1, 1, ID{B, 0})}));
  ASSERT_EQ(log.pending_changes().size(), 1u);
  // Catches notes from here on, so the count below covers just the import that releases the
  // change.
  testing::CapturedWarnings warnings;
  // The released change gets its lamport from (B, 0) alone: 0 + 1 is 1, not above the 2 of (A, 2).
  // Unlike a change of the batch itself, it does not fail the import that released it.
  ASSERT_TRUE(import_batch(log, {f.change(B, 0, 0, 1, {})}));
  EXPECT_EQ(log.vv(), (VersionVector{{A, 3}, {B, 1}}));
  EXPECT_TRUE(log.pending_changes().empty());
  ASSERT_EQ(warnings.notes().size(), 1u);
  EXPECT_EQ(warnings.notes()[0],
            "a released pending change does not continue its peer and is dropped "
            "change_id=3@1 lamport=1");
  // Dropping left counter 3 of A free, so a change that also names (A, 2) can take it, with
  // lamport 3 as the successor of lamport 2.
  ASSERT_TRUE(import_batch(log, {f.change(A, 3, 3, 1, {ID{A, 2}, ID{B, 0}})}));
  EXPECT_EQ(log.get_lamport_at(ID{A, 3}), 3u);
}

TEST(OpLogImport, TrimAndApplyStates) {
  OpLogFixture f;
  f.oplog->insert_new_change(f.change(A, 0, 0, 6, {}), false);
  // The history holds A up to 6 and the change covers 0..10 from lamport 20. Cutting 6 atoms moves
  // both starts by 6, to counter 6 and lamport 26, and leaves 4 atoms. What remains now follows
  // (A, 5), so that becomes its dependency.
  const auto trimmed = f.oplog->trim_the_known_part_of_change(f.change(A, 0, 20, 10, {}));
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->id, (ID{A, 6}));
  EXPECT_EQ(trimmed->lamport, 26u);
  EXPECT_EQ(trimmed->deps, Frontiers(ID{A, 5}));
  EXPECT_EQ(trimmed->atom_len(), 4);
  // Covers 2..5, all below 6, so nothing is left to hand on.
  EXPECT_FALSE(f.oplog->trim_the_known_part_of_change(f.change(A, 2, 2, 3, ID{A, 1})));
  // Trimming only removes what is known. It does not ask whether the rest continues its peer, so a
  // change of an unknown peer at counter 4 comes back with its start unmoved.
  EXPECT_EQ(f.oplog->trim_the_known_part_of_change(f.change(B, 4, 0, 1, {}))->id, (ID{B, 4}));

  // The state is worked out from this version and the change alone; the history above plays no
  // part in it.
  const VersionVector vv{{A, 6}, {B, 2}};
  struct Case {
    const char* name;
    Change change;
    ApplyState state;
  };
  // A wait names one missing operation: for a change at (A, 8) that is (A, 7), as A ends at 6. A
  // change reaching over the known end, 4..8 here, can be applied and is left for trimming to
  // shorten.
  const Case cases[] = {
      {"held", f.change(A, 2, 0, 4, ID{A, 1}), {ApplyState::AlreadyApplied{}}},
      {"own previous missing", f.change(A, 8, 0, 1, ID{A, 7}), {ApplyState::WaitsFor{{A, 7}}}},
      {"dependency missing",
       f.change(B, 2, 0, 1, {ID{B, 1}, ID{C, 0}}),
       {ApplyState::WaitsFor{{C, 0}}}},
      {"overlapping and ready", f.change(A, 4, 0, 4, ID{A, 3}), {ApplyState::CanApplyDirectly{}}},
      {"ready", f.change(C, 0, 0, 1, ID{B, 1}), {ApplyState::CanApplyDirectly{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpLog::remote_change_apply_state(vv, c.change), c.state);
  }
}

TEST(OpLogImport, PendingChangesWaitAndAreReleasedInOrder) {
  OpLogFixture f;
  OpLog& log = *f.oplog;
  import_batch(log, {f.change(A, 0, 0, 2, {})});
  // B waits for (A, 4) while A ends at 2.
  import_batch(log, {f.change(B, 0, 50, 3, ID{A, 4})});
  EXPECT_EQ(pending_of(log), (decltype(pending_of(log)){{{A, 4}, {{B, 0}}}}));
  EXPECT_EQ(log.vv(), (VersionVector{{A, 2}}));
  // A 2..5 arrives: B is released with (A, 4)'s lamport + 1.
  const auto applied = import_batch(log, {f.change(A, 2, 2, 3, ID{A, 1})});
  EXPECT_TRUE(log.pending_changes().empty());
  EXPECT_EQ(log.get_lamport_at(ID{B, 0}), 5u);
  EXPECT_EQ(log.vv(), (VersionVector{{A, 5}, {B, 3}}));
  ASSERT_TRUE(applied);
  // B's change was not in this batch; the applied ranges also list what the batch released.
  EXPECT_EQ(applied->at(B).start, 0);
  EXPECT_EQ(applied->at(B).end, 3);

  // Two waiting under (A, 7) and (A, 9): (A, 5..8) releases only the first.
  import_batch(log, {f.change(C, 0, 0, 1, ID{A, 7}), f.change(C, 1, 0, 1, {ID{C, 0}, ID{A, 9}})});
  EXPECT_EQ(pending_of(log), (decltype(pending_of(log)){{{A, 7}, {{C, 0}}}, {{C, 0}, {{C, 1}}}}));
  // Brings A to 8 and with it (A, 7). C's first change goes in, which wakes the second; that one
  // still lacks (A, 9), so it moves to a new key instead of being inserted.
  import_batch(log, {f.change(A, 5, 5, 3, ID{A, 4})});
  EXPECT_EQ(pending_of(log), (decltype(pending_of(log)){{{A, 9}, {{C, 1}}}}));
  EXPECT_EQ(log.vv().get(C), 1);
  // A change whose own previous op is missing waits under (peer, counter - 1).
  import_batch(log, {f.change(B, 5, 0, 1, ID{B, 4})});
  EXPECT_EQ(pending_of(log).back(), (std::pair<ID, std::vector<ID>>{{B, 4}, {{B, 5}}}));
  // A batch whose stated lamports put a change before its dependency.
  OpLogFixture g;
  // B's change is set aside when the loop meets it, since (A, 0) is not there yet. Changes set
  // aside are tried again after the rest of the batch, so both go in with one import.
  import_batch(*g.oplog, {g.change(B, 0, 0, 1, ID{A, 0}), g.change(A, 0, 7, 1, {})});
  EXPECT_EQ(g.oplog->vv(), (VersionVector{{A, 1}, {B, 1}}));
  EXPECT_TRUE(g.oplog->pending_changes().empty());
}

TEST(OpLogImport, RollbackRestoresEverything) {
  struct Case {
    const char* name;
    bool list_batch;
  };
  // Both kinds of batch run because their preflight answers differ, while the rollback has to be
  // exact for either.
  for (const Case c : {Case{"a list batch", true}, Case{"a text-only batch", false}}) {
    SCOPED_TRACE(c.name);
    OpLogFixture f;
    OpLog& log = *f.oplog;
    import_batch(log, {f.change(A, 0, 0, 4, {}, c.list_batch)});
    // Two changes wait before the import, one that the batch will release and one that it will
    // not, so the rollback has to put back the first and keep the second.
    import_batch(log, {f.change(B, 0, 9, 2, ID{A, 6}), f.change(C, 0, 9, 1, ID{A, 9})});
    const auto pending_before = pending_of(log);
    const VersionVector vv_before = log.vv();
    const Frontiers frontiers_before = log.frontiers();
    const auto checkpoint = f.arena.checkpoint_for_rollback();
    const std::size_t blocks_before = log.change_store().block_count();

    // Decoded after the checkpoint, as an import decodes it.
    const auto decode = [&] {
      // A 4..7 brings (A, 6) and so releases B's waiting change. B's next one depends on that
      // release, peer 3's lacks (3, 4) and parks, and peer 4 is new to the history.
      return std::vector<Change>{f.change(A, 4, 4, 3, ID{A, 3}, c.list_batch),
                                 f.change(B, 2, 0, 1, ID{B, 1}, c.list_batch),
                                 f.change(3, 5, 0, 1, ID{3, 4}),
                                 f.change(4, 0, 0, 2, ID{A, 0}, c.list_batch)};
    };
    const std::vector<Change> batch = decode();
    const auto flags = log.preflight_import_changes(batch);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->needs_rollback_record, c.list_batch);
    // The record starts whatever the flag says.
    log.begin_import_rollback_with_arena(checkpoint);
    import_batch(log, batch);
    ASSERT_EQ(log.vv().get(B), 3) << "B 0..2 released by A 4..7, then B 2 on top";
    // Guards the test itself: had the batch left the waiting changes as they were, restoring them
    // would prove nothing.
    ASSERT_NE(pending_of(log), pending_before);
    log.rollback_import();
    EXPECT_FALSE(log.import_rollback());
    EXPECT_EQ(pending_of(log), pending_before);
    EXPECT_EQ(log.vv(), vv_before);
    EXPECT_EQ(log.frontiers(), frontiers_before);
    EXPECT_EQ(log.change_store().block_count(), blocks_before);
    EXPECT_FALSE(log.change_store().get_change(ID{A, 5}));
    EXPECT_FALSE(log.change_store().get_change(ID{4, 0}));
    EXPECT_FALSE(log.dag().get(ID{B, 0}));
    EXPECT_EQ(f.arena.checkpoint_for_rollback(), checkpoint);
    // Just the four atoms of A's first change count again; the counter has to be rolled back with
    // the changes.
    EXPECT_EQ(log.visible_op_count()->load(), 4u);
    // The same batch then goes in whole.
    import_batch(log, decode());
    EXPECT_EQ(log.vv().get(4), 2);
    // The first rollback closed the record and none was opened since, so this call finds nothing
    // to undo.
    log.rollback_import();
    EXPECT_EQ(log.vv().get(4), 2) << "without a record nothing is undone";
  }
}

TEST(OpLogImport, ParkedAndReleasedInOneImportRollsBackToBefore) {
  OpLogFixture f;
  OpLog& log = *f.oplog;
  import_batch(log, {f.change(A, 0, 0, 2, {})});
  // One record spans both imports below, so the rollback goes back to the state before the first
  // of them.
  log.begin_import_rollback_with_arena(f.arena.checkpoint_for_rollback());
  // B parks under (A, 3); A 2..4 releases it in a second step of the import.
  import_batch(log, {f.change(B, 0, 0, 1, ID{A, 3})});
  import_batch(log, {f.change(A, 2, 2, 2, ID{A, 1})});
  ASSERT_EQ(log.vv().get(B), 1);
  // B's change came and was released inside the record. It must neither stay in the history nor
  // return to the waiting ones, as it was not waiting when the record began.
  log.rollback_import();
  EXPECT_TRUE(log.pending_changes().empty());
  EXPECT_EQ(log.vv(), (VersionVector{{A, 2}}));
}

TEST(OpLogImport, ResetAfterAFailedSnapshot) {
  OpLogFixture f;
  // Marks the arena with only the fixture's two roots in it, so these survive the reset and can be
  // used again below.
  const auto checkpoint = f.arena.checkpoint_for_rollback();
  // Fills the state the reset has to clear: stored values, blocks, the version, the operation
  // count and a waiting change. The held change and the snapshot flag are set by hand.
  import_batch(*f.oplog, {f.change(A, 0, 0, 3, {}, true), f.change(B, 0, 0, 1, ID{A, 8})});
  f.oplog->held_change() = f.change(A, 3, 3, 1, ID{A, 2});
  f.oplog->set_snapshot_import_flag(true);
  f.oplog->reset_to_empty_for_failed_snapshot_import(checkpoint);
  EXPECT_TRUE(f.oplog->vv().empty());
  EXPECT_TRUE(f.oplog->pending_changes().empty());
  EXPECT_FALSE(f.oplog->held_change());
  EXPECT_FALSE(f.oplog->snapshot_import_flag());
  EXPECT_EQ(f.oplog->visible_op_count()->load(), 0u);
  EXPECT_EQ(f.oplog->change_store().block_count(), 0u);
  EXPECT_EQ(f.arena.checkpoint_for_rollback(), checkpoint);
  // The history must be usable after the reset: A starts again at counter 0, which would be
  // dropped as known if any of its old version were left.
  import_batch(*f.oplog, {f.change(A, 0, 0, 3, {})});
  EXPECT_EQ(f.oplog->vv(), (VersionVector{{A, 3}}));
}

TEST(OpLogImport, TransactionPeerMustFollowItsLastOperation) {
  OpLogFixture f;
  import_batch(*f.oplog, {f.change(A, 0, 0, 5, {}), f.change(B, 0, 5, 2, ID{A, 2})});
  struct Case {
    const char* name;
    bool switch_on;
    common::Counter counter;
    Frontiers frontiers;
    std::optional<DorvError::ConcurrentOpsWithSamePeerID> refused;
    bool not_found = false;
  };
  // The version at (B, 1) includes A only up to (A, 2), so a transaction of A at 5 is refused with
  // last counter 2. The empty version knows nothing of A, which is reported as -1. Frontiers the
  // history does not hold give an error of their own.
  const Case cases[] = {
      {"switch off", false, 3, ID{B, 1}, std::nullopt},
      {"counter 0", true, 0, ID{B, 1}, std::nullopt},
      {"follows", true, 5, ID{A, 4}, std::nullopt},
      {"a version without (A, 4)", true, 5, ID{B, 1}, {{A, 2, 5}}},
      {"a version without A", true, 5, {}, {{A, -1, 5}}},
      {"unknown frontiers", true, 5, ID{C, 3}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The history was built with this configuration and reads the switch through it. The value
    // outlives a case, so each case has to set it.
    f.configure.detached_editing()->store(c.switch_on);
    const auto r = f.oplog->check_change_greater_than_last_peer_id(A, c.counter, c.frontiers);
    if (c.refused) {
      ASSERT_FALSE(r);
      const auto* e = r.error().get<DorvError::ConcurrentOpsWithSamePeerID>();
      ASSERT_TRUE(e) << r.error().message();
      EXPECT_EQ(e->last_counter, c.refused->last_counter);
      EXPECT_EQ(e->current, c.refused->current);
      EXPECT_EQ(r.error().message(),
                "Concurrent ops with the same peer id is not allowed. PeerID: 1, LastCounter: " +
                    std::to_string(c.refused->last_counter) + ", CurrentCounter: 5");
    } else if (c.not_found) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is<DorvError::FrontiersNotFound>());
    } else {
      EXPECT_TRUE(r) << r.error().message();
    }
  }
}

// A random history of four peers in a source log, shipped as runs of one
// peer's consecutive changes, each run one encoded block.
struct Shipment {
  // Owns the arena that the changes refer to while they are encoded; the blocks are bytes that
  // receivers decode into arenas of their own.
  OpLogFixture source;
  std::vector<bytes::BytesSlice> blocks;

  // Draws from the caller's generator, so another draw in here also changes the deliveries that
  // the test picks afterwards for the same seed.
  explicit Shipment(std::mt19937& rng) {
    std::vector<ID> ops;
    for (int i = 0; i < 80; ++i) {
      const common::PeerID peer = 1 + rng() % 4;
      const common::Counter start = source.oplog->next_id(peer).counter;
      std::vector<ID> picks;
      // A peer's change depends on its own last operation, directly or through the other pick, so
      // its lamport rises above the earlier ones and receivers accept it.
      if (start > 0) {
        picks.push_back({peer, start - 1});
      }
      if (!ops.empty() && rng() % 2) {
        const ID other = ops[rng() % ops.size()];
        if (other.peer != peer) {
          picks.push_back(other);
        }
      }
      // Frontiers of the picks against the source's own graph.
      Frontiers deps = source.oplog->dag().vv_to_frontiers(
          *source.oplog->dag().frontiers_to_vv(Frontiers::from_ids(picks)));
      const auto lamport = *source.oplog->dag().get_change_lamport_from_deps(deps);
      const std::uint32_t len = 1 + rng() % 5;
      source.oplog->insert_new_change(source.change(peer, start, lamport, len, deps), false);
      // Lists each atom and not just the last, so later changes can depend on the middle of a
      // change.
      for (std::uint32_t k = 0; k < len; ++k) {
        ops.push_back({peer, start + static_cast<common::Counter>(k)});
      }
    }
    std::vector<Change> run;
    const auto close = [&] {
      if (!run.empty()) {
        blocks.push_back(bytes::BytesSlice::from_vector(encode_block(run, source.arena)));
        run.clear();
      }
    };
    // A run ends when the peer changes, or at random one time in three, so a peer's history is
    // split into blocks at places that differ from seed to seed.
    source.oplog->change_store().visit_all_changes([&](const Change& c) {
      if (!run.empty() && (run.back().id.peer != c.id.peer || rng() % 3 == 0)) {
        close();
      }
      run.push_back(c);
    });
    // The visit closes a run only when another change follows, so the last one has to be closed
    // here or it would not be shipped.
    close();
  }
};

TEST(OpLogImport, RandomDeliveriesConverge) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Shipment shipment(rng);
    // The source's own image is the measure: receivers have to reach the same bytes whatever the
    // order, repeats and block borders of their deliveries.
    const auto expected = shipment.source.oplog->change_store().encode_all(
        shipment.source.oplog->vv(), shipment.source.oplog->frontiers());
    ASSERT_TRUE(expected);
    std::vector<Bytes> images;
    for (int receiver = 0; receiver < 2; ++receiver) {
      OpLogFixture r;
      // Shuffled, with duplicates, in batches; a held-back block makes a
      // gap that later batches wait on.
      std::vector<bytes::BytesSlice> order = shipment.blocks;
      for (std::size_t i = 0; i < shipment.blocks.size() / 3; ++i) {
        order.push_back(shipment.blocks[rng() % shipment.blocks.size()]);
      }
      // The generator's numbers are fixed by the standard but the way shuffle uses them is not, so
      // a seed that fails with one standard library may give another order with a different one.
      std::shuffle(order.begin(), order.end(), rng);
      std::size_t next = 0;
      while (next < order.size()) {
        const std::size_t take = 1 + rng() % 4;
        std::vector<Change> batch;
        for (std::size_t i = 0; i < take && next < order.size(); ++i, ++next) {
          // Decoded against the version held at this moment, so a repeated block whose changes are
          // known by now adds nothing new.
          auto changes = ChangeStore::decode_block_bytes(order[next], r.arena, r.oplog->vv());
          ASSERT_TRUE(changes);
          batch.insert(batch.end(), changes->begin(), changes->end());
        }
        // A change has a higher lamport than its dependencies, so this order puts them first
        // within the batch. Dependencies in other blocks may still be missing, and those changes
        // park.
        std::stable_sort(batch.begin(), batch.end(),
                         [](const Change& a, const Change& b) { return a.lamport < b.lamport; });
        ASSERT_TRUE(r.oplog->preflight_import_changes(batch));
        const bool fail = rng() % 5 == 0;
        if (fail) {
          // The checkpoint is taken after decoding, so what the blocks put into the arena before
          // this point is not undone by this rollback.
          r.oplog->begin_import_rollback_with_arena(r.arena.checkpoint_for_rollback());
        }
        import_batch(*r.oplog, batch);
        if (fail) {
          // A refused batch comes again later.
          r.oplog->rollback_import();
          order.insert(order.end(), order.begin() + static_cast<long>(next - std::min(next, take)),
                       order.begin() + static_cast<long>(next));
        }
      }
      // A change still waiting here would mean that a dependency arrived without releasing it.
      EXPECT_TRUE(r.oplog->pending_changes().empty());
      EXPECT_EQ(r.oplog->vv(), shipment.source.oplog->vv());
      EXPECT_EQ(r.oplog->frontiers(), shipment.source.oplog->frontiers());
      const auto image = r.oplog->change_store().encode_all(r.oplog->vv(), r.oplog->frontiers());
      ASSERT_TRUE(image);
      images.emplace_back(image->begin(), image->end());
      // The image read back answers every question as the live history.
      OpLogFixture back;
      // Loads into a fixture with a fresh arena, so the answers below come from the image and not
      // from state shared with the live history.
      ASSERT_TRUE(back.oplog->decode_change_store(*image));
      const OpLog& live = *r.oplog;
      const OpLog& loaded = *back.oplog;
      EXPECT_EQ(loaded.vv(), live.vv());
      EXPECT_EQ(loaded.calc_visible_op_count(), live.calc_visible_op_count());
      for (const auto& [peer, end] : live.vv()) {
        // Asks for every operation and not just for the first of each change, so positions inside
        // a change and at its ends are covered as well.
        for (common::Counter c = 0; c < end; ++c) {
          const ID id{peer, c};
          const auto lamport = live.get_lamport_at(id);
          ASSERT_TRUE(lamport);
          EXPECT_EQ(loaded.get_lamport_at(id), lamport);
          // Finding an id from peer and lamport has one answer only because a peer's lamports rise
          // strictly, the rule the import checks enforce.
          EXPECT_EQ(loaded.idlp_to_id({peer, *lamport}), id);
          EXPECT_EQ(loaded.dag().get_vv(id), live.dag().get_vv(id));
          EXPECT_EQ(loaded.get_max_lamport_at(id), live.get_max_lamport_at(id));
        }
      }
      EXPECT_EQ(loaded.dag().frontiers_to_vv(live.frontiers()), live.vv());
    }
    // The two receivers had different deliveries and each parked and released in its own order, so
    // equal bytes show that the image depends on the history alone.
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(images[0], Bytes(expected->begin(), expected->end()));
  }
}

}  // namespace
}  // namespace dorv::internal
