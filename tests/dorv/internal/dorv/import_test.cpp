// Imports through the barrier: update blobs twice, held-back changes and
// their release, the older modes and an open transaction, a detached
// document, a refused state update, and three documents that swap their
// update blobs in random order until they agree.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dorv/internal/encoding/blob_header.h"
#include "dorv/internal/utils/kv_wrapper.h"
#include "import_fixture.h"

namespace dorv::internal {
namespace {

using common::ContainerType;
using common::DorvValue;
using encoding::ExportMode;
using test::Bytes;
using test::md5_blob;

// Drives imports between in-memory documents: one document commits edits, its changes are exported
// as blobs, and another document imports them. The tests then compare the import status, the
// version vectors and the visible values of the two sides. For a refused import, the version and
// an arena checkpoint are taken before the call and compared after it, since an error must leave
// no trace. The last test replaces the fixed order of steps with random delivery and checks the
// end result.
constexpr common::PeerID kA = 101;
constexpr common::PeerID kB = 202;
constexpr common::PeerID kC = 303;

// An empty version vector stands for a receiver that knows nothing, so the blob carries the whole
// history.
Bytes all_updates(const DorvDoc& doc) {
  return test::export_of(doc, ExportMode::updates({}));
}

// The span is half-open: {1, 6} exports counters 1 to 5. Starting above 0 leaves out changes the
// rest depends on, which is how the tests make a receiver hold changes back.
Bytes span_updates(const DorvDoc& doc, common::PeerID peer, common::Counter start,
                   common::Counter end) {
  return test::export_of(doc,
                         ExportMode::updates_in_range({{peer, common::CounterSpan{start, end}}}));
}

// Exporting from the version the document already has leaves no change to send. The result must
// still be a well-formed blob that another document accepts.
TEST(Import, UpdatesFromTheOwnVersionAreTheBareHeader) {
  const DorvDoc doc = test::edited_doc(kA);
  const Bytes own = test::export_of(doc, ExportMode::updates(test::vv_of(doc)));
  // 4 magic bytes, 16 checksum bytes and 2 mode bytes make 22.
  ASSERT_EQ(own.size(), 22u);
  EXPECT_EQ(own, test::blob_around(encoding::EncodeMode::FastUpdates, {}));
  const DorvDoc other = test::new_doc(kB);
  const encoding::ImportStatus status = test::import_ok(other, own);
  EXPECT_TRUE(status.imported.empty());
  EXPECT_FALSE(status.pending);
}

TEST(Import, SameUpdateTwiceAddsNothingTheSecondTime) {
  const DorvDoc source = test::edited_doc(kA);
  const Bytes blob = all_updates(source);
  const DorvDoc doc = test::new_doc(kB);
  const encoding::ImportStatus first = test::import_ok(doc, blob);
  // The end of the range is the source's next counter, so first.imported covers everything the
  // source committed.
  EXPECT_EQ(first.imported, (AppliedRanges{{kA, {0, test::vv_of(source).get(kA).value()}}}));
  EXPECT_EQ(test::values_of(doc), test::values_of(source));
  // Comparing snapshot bytes also catches a second import that leaves the values alone but changes
  // the recorded history.
  const Bytes snapshot = test::snapshot_of(doc);
  const encoding::ImportStatus second = test::import_ok(doc, blob);
  EXPECT_TRUE(second.imported.empty());
  EXPECT_FALSE(second.pending);
  EXPECT_EQ(test::snapshot_of(doc), snapshot);
}

// Splits one history in two and imports the later part first. The map set takes counter 0, the two
// list items take 1 and 2, and the three characters take 3 to 5.
TEST(Import, HeldBackChangesWaitAndAreReleasedByTheirDependency) {
  const DorvDoc source = test::new_doc(kA);
  test::map_set_commit(source, "first", DorvValue(std::int64_t{1}));      // A 0
  test::list_insert_commit(source, 0, {DorvValue("x"), DorvValue("y")});  // A 1..3
  test::text_insert_commit(source, 0, "abc");                             // A 3..6

  const DorvDoc doc = test::new_doc(kB);
  // Counters 1 to 5 build on counter 0, which this document lacks. The import succeeds, but the
  // range is reported as pending and the version vector stays empty.
  const encoding::ImportStatus held = test::import_ok(doc, span_updates(source, kA, 1, 6));
  EXPECT_TRUE(held.imported.empty());
  ASSERT_TRUE(held.pending);
  EXPECT_EQ(*held.pending, (AppliedRanges{{kA, {1, 6}}}));
  EXPECT_TRUE(test::vv_of(doc).empty());
  // The roots the waiting changes write exist, empty.
  {
    // The enclosing block drops the state lock before value_of reads the document below.
    auto state = doc->state->lock();
    for (const auto& [name, type] :
         {std::pair{"l", ContainerType::list()}, std::pair{"t", ContainerType::text()}}) {
      // The outer result says whether the lookup worked, the inner one whether the container
      // exists, so both are checked.
      auto held_id = state->store().inner().contains_id(common::ContainerID::new_root(name, type));
      ASSERT_TRUE(held_id);
      EXPECT_TRUE(*held_id) << name;
    }
  }
  EXPECT_EQ(test::value_of(doc, "t", ContainerType::text()), DorvValue(""));

  // This blob holds counter 0 alone. Its arrival completes the dependency of 1 to 5, and the
  // status reports the blob's own change and the released ones together as {0, 6}.
  const encoding::ImportStatus released = test::import_ok(doc, span_updates(source, kA, 0, 1));
  EXPECT_EQ(released.imported, (AppliedRanges{{kA, {0, 6}}}));
  EXPECT_FALSE(released.pending);
  EXPECT_EQ(test::values_of(doc), test::values_of(source));
}

// A document with auto-commit off and a transaction open in its slot.
DorvDoc doc_in_transaction(common::PeerID peer) {
  DorvDoc doc;
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns a document.
  EXPECT_TRUE(doc->set_peer_id(peer));
  auto txn = doc->txn_with_origin("");
  EXPECT_TRUE(txn.has_value());
  // Moving the transaction into the document's slot keeps it open after this function returns; a
  // local one would be destroyed here.
  doc->txn->lock()->emplace(std::move(*txn));
  return doc;
}

// Runs each blob against a fresh document and checks the exact message and that nothing moved. The
// older-mode blobs appear both outside and inside a transaction: the message changes from
// deprecated to in_txn, which shows that the open transaction is noticed first.
TEST(Import, OlderModesAreRefusedAndNothingImportsInsideATransaction) {
  const DorvDoc source = test::edited_doc(kA);
  const Bytes updates = all_updates(source);
  const Bytes snapshot = test::snapshot_of(source);
  // The bytes after the 22-byte header are wrapped again under an older mode with a matching MD5,
  // so the refusal comes from the mode and not from a checksum mismatch.
  const Bytes updates_body(updates.begin() + 22, updates.end());
  const Bytes snapshot_body(snapshot.begin() + 22, snapshot.end());
  const std::string deprecated = "Import failed: Deprecated encoding mode";
  const std::string in_txn = "Cannot import when the doc is in a transaction";
  // with_history and in_transaction choose how the receiving document is prepared; error is the
  // full expected message.
  struct Case {
    const char* name;
    bool with_history;
    bool in_transaction;
    Bytes blob;
    std::string error;
  };
  const Case cases[] = {
      {"mode 1 into an empty document", false, false,
       md5_blob(encoding::EncodeMode::OutdatedRle, updates_body), deprecated},
      {"mode 2 into an empty document", false, false,
       md5_blob(encoding::EncodeMode::OutdatedSnapshot, snapshot_body), deprecated},
      {"mode 1 into a document with history", true, false,
       md5_blob(encoding::EncodeMode::OutdatedRle, updates_body), deprecated},
      {"mode 2 into a document with history", true, false,
       md5_blob(encoding::EncodeMode::OutdatedSnapshot, snapshot_body), deprecated},
      {"mode 1 inside a transaction", false, true,
       md5_blob(encoding::EncodeMode::OutdatedRle, updates_body), in_txn},
      {"mode 2 inside a transaction", false, true,
       md5_blob(encoding::EncodeMode::OutdatedSnapshot, snapshot_body), in_txn},
      {"updates inside a transaction", false, true, updates, in_txn},
      {"a snapshot inside a transaction", false, true, snapshot, in_txn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DorvDoc doc = c.in_transaction ? doc_in_transaction(kB) : test::new_doc(kB);
    // A commit of its own makes the document non-empty, so the refusal is also checked where there
    // is history to protect.
    if (c.with_history) {
      test::map_set_commit(doc, "mine", DorvValue(true));
    }
    const VersionVector vv = test::vv_of(doc);
    // The checkpoint marks how far the arena is filled. If it is equal after the call, the refused
    // import left no entries behind.
    const ArenaCheckpoint arena = doc->arena.checkpoint_for_rollback();
    EXPECT_EQ(test::import_error(doc, c.blob), c.error);
    EXPECT_EQ(test::vv_of(doc), vv);
    EXPECT_EQ(doc->arena.checkpoint_for_rollback(), arena);
    // The refusal must not end or replace the transaction that was open before the call.
    if (c.in_transaction) {
      EXPECT_TRUE(doc->state->lock()->is_in_txn());
    }
  }
}

// While a document is detached, its history and its state may stand at different versions. The
// import must extend the history and leave the state's frontiers, its values and the detached flag
// as they were.
TEST(Import, DetachedDocumentGainsHistoryOnly) {
  const DorvDoc source = test::edited_doc(kA);
  const DorvDoc doc = test::new_doc(kB);
  test::map_set_commit(doc, "mine", DorvValue(true));
  const Frontiers shown = doc->state->lock()->frontiers();
  const std::vector<DorvValue> values = test::values_of(doc);
  // Setting the flag directly detaches the document at its current version without a checkout, so
  // the values read above are still the ones shown.
  doc->detached.store(true);
  const encoding::ImportStatus status = test::import_ok(doc, all_updates(source));
  EXPECT_EQ(status.imported.count(kA), 1u);
  EXPECT_EQ(test::vv_of(doc).get(kA), test::vv_of(source).get(kA));
  EXPECT_EQ(doc->state->lock()->frontiers(), shown);
  EXPECT_EQ(test::values_of(doc), values);
  EXPECT_TRUE(doc->detached.load());
}

// Makes an import fail late, when the changes reach the state, and checks that the steps before it
// are undone. A failure at the header or the decoder would not exercise this.
TEST(Import, RefusedStateUpdateLeavesTheDocumentAsItWas) {
  const DorvDoc source = test::new_doc(kA);
  test::map_set_commit(source, "k", DorvValue(std::int64_t{1}));
  // The snapshot's state holds a damaged record for the map: loading takes
  // the image as it is, and the state refuses when the map is changed.
  test::Sections s = test::sections_of(test::snapshot_of(source));
  KvWrapper kv = KvWrapper::new_mem();
  const std::vector<std::uint8_t> key =
      common::ContainerID::new_root("m", ContainerType::map()).to_bytes();
  // The key is the root map's container id in its byte form, so the state finds this record when
  // it looks up "m".
  ASSERT_TRUE(kv.insert(key, bytes::BytesSlice::from_bytes(Bytes{0xFF, 0x01, 0x02})));
  auto image = kv.export_all();
  ASSERT_TRUE(image);
  // Replaces the state section only; the history section stays good, so the two later commits have
  // the changes they depend on.
  s.state = Bytes(image->begin(), image->end());
  const DorvDoc doc = test::new_doc(kB);
  test::import_ok(doc, test::blob_around(encoding::EncodeMode::FastSnapshot, test::body_from(s)));

  // Used as the start of the export below, so that blob holds just the two commits made after the
  // snapshot.
  const VersionVector known = test::vv_of(doc);
  test::map_set_commit(source, "k", DorvValue(std::int64_t{2}));
  // The list has no damaged record. Its change must be gone after the refusal as well, so a
  // half-applied batch would show up in the comparison.
  test::list_insert_commit(source, 0, {DorvValue("later")});
  const Bytes before = test::snapshot_of(doc);
  const ArenaCheckpoint arena = doc->arena.checkpoint_for_rollback();
  const std::string error =
      test::import_error(doc, test::export_of(source, ExportMode::updates(known)));
  // Any message will do here; what matters is that the import fails and the checks below hold.
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::vv_of(doc), known);
  EXPECT_EQ(doc->arena.checkpoint_for_rollback(), arena);
  // Equal snapshot bytes show that history and state are both back where they were, beyond what
  // the version vector tells.
  EXPECT_EQ(test::snapshot_of(doc), before);
}

// A batch that only sets plain values in root maps new to the document takes
// its difference from the empty version; the state must be the one the
// general difference gives (the same blob into a document whose map already
// has a state, which makes it fall back), also when the import releases a
// held-back change (which makes it fall back as well).
TEST(Import, RootMapFastPathGivesTheStateOfTheGeneralDifference) {
  const DorvDoc source = test::new_doc(kA);
  test::map_set_commit(source, "a", DorvValue(std::int64_t{1}));
  test::map_set_commit(source, "b", DorvValue("two"));
  // No value means the key is deleted. The three commits take counters 0 to 2 and leave a map that
  // holds "b" alone.
  test::map_set_commit(source, "a", std::nullopt);
  const Bytes maps = all_updates(source);
  const DorvDoc later = test::new_doc(kC);
  test::import_ok(later, maps);
  test::map_set_commit(later, "c", DorvValue(3.0));
  // Holds C's single change, which was made on top of A's three. A document without A's changes
  // has to hold it back.
  const Bytes dependant = span_updates(later, kC, 0, 1);

  // Each document starts with a text commit of its own, so the map batch arrives in a document
  // that has history but no state for the map.
  const auto fresh = [&] {
    DorvDoc doc = test::new_doc(kB);
    test::text_insert_commit(doc, 0, "own");
    return doc;
  };
  const DorvDoc fast = fresh();
  test::import_ok(fast, maps);
  const DorvDoc general = fresh();
  // Giving the map a state before the import is what sends this document down the general route;
  // the blob is the same as for fast.
  ASSERT_TRUE(general->state->lock()->store().ensure_container(
      common::ContainerID::new_root("m", ContainerType::map())));
  test::import_ok(general, maps);
  EXPECT_EQ(test::values_of(fast), test::values_of(general));
  EXPECT_EQ(test::value_of(fast, "m", ContainerType::map()),
            test::value_of(source, "m", ContainerType::map()));

  const DorvDoc released = fresh();
  const encoding::ImportStatus held = test::import_ok(released, dependant);
  ASSERT_TRUE(held.pending);
  const encoding::ImportStatus both = test::import_ok(released, maps);
  // A's three changes come from the blob and C's one change from the held-back set, so the status
  // lists both peers.
  EXPECT_EQ(both.imported, (AppliedRanges{{kA, {0, 3}}, {kC, {0, 1}}}));
  EXPECT_EQ(test::value_of(released, "m", ContainerType::map()),
            test::value_of(later, "m", ContainerType::map()));
}

// Three documents edit their roots at random and send each commit's update
// blob to the other two, which take them in random order, some twice, some
// late (so that changes wait for their dependencies).
TEST(Import, ThreeDocumentsSwappingBlobsInRandomOrderConverge) {
  // Fixed seeds make a failing run repeatable with the same standard library; the trace names the
  // seed.
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<DorvDoc> docs{test::new_doc(kA), test::new_doc(kB), test::new_doc(kC)};
    std::vector<std::vector<Bytes>> inbox(docs.size());
    // Declared after docs and inbox and so destroyed before them, because the callbacks refer to
    // both.
    std::vector<Subscription> subs;
    for (std::size_t i = 0; i < docs.size(); ++i) {
      // i is captured by value since each callback must remember its own sender; a reference would
      // follow the loop variable.
      subs.push_back(docs[i].subscribe_local_update([&, i](const Bytes& blob) {
        for (std::size_t j = 0; j < docs.size(); ++j) {
          if (j != i) {
            inbox[j].push_back(blob);
          }
        }
        return true;
      }));
    }
    // Gives a number from 0 to n - 1. n must be at least 1, because n - 1 wraps for 0; the callers
    // pass a constant, the size of a non-empty container or a length plus one.
    const auto pick = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    // With all set, runs until the inbox is empty. Otherwise each further delivery needs a two in
    // three draw, and half of the imports end the loop, so blobs pile up and arrive late.
    const auto deliver = [&](std::size_t j, bool all) {
      while (!inbox[j].empty() && (all || pick(3) != 0)) {
        const std::size_t k = pick(inbox[j].size());
        // Copied, because the erase below would invalidate a reference into the inbox.
        const Bytes blob = inbox[j][k];
        // In one case of four the blob stays in the inbox and is imported again later, which tests
        // duplicates. The full delivery still comes to an end, as each draw is likely to remove a
        // blob.
        if (pick(4) != 0) {
          inbox[j].erase(inbox[j].begin() + static_cast<std::ptrdiff_t>(k));
        }
        test::import_ok(docs[j], blob);
        if (!all && pick(2) == 0) {
          break;
        }
      }
    };
    for (int round = 0; round < 60; ++round) {
      const std::size_t i = pick(docs.size());
      const DorvDoc& doc = docs[i];
      switch (pick(3)) {
        case 0: {
          // The state lock is released at the end of this statement, before the commit below. The
          // length is in Unicode units, and a position equal to the length appends.
          const auto len = doc->state->lock()->get_text_len(
              test::root(doc, "t", ContainerType::text()), PosType::Unicode);
          ASSERT_TRUE(len);
          test::text_insert_commit(doc, static_cast<std::uint32_t>(pick(*len + 1)),
                                   std::string(1, static_cast<char>('a' + pick(26))));
          break;
        }
        case 1: {
          // Left empty in one case of four, which deletes the key. The keys are just p, q, r and
          // s, so the documents often write the same one concurrently.
          std::optional<DorvValue> value;
          if (pick(4) != 0) {
            value = DorvValue(static_cast<std::int64_t>(pick(100)));
          }
          test::map_set_commit(doc, std::string(1, static_cast<char>('p' + pick(4))), value);
          break;
        }
        default: {
          const DorvValue list = test::value_of(doc, "l", ContainerType::list());
          const std::size_t len = list.get<common::DorvListValue>()->get().size();
          // The round number is inserted by one edit at most, so a misplaced or doubled item is
          // visible in the compared values.
          test::list_insert_commit(doc, pick(len + 1),
                                   {DorvValue(static_cast<std::int64_t>(round))});
        }
      }
      deliver(pick(docs.size()), false);
    }
    // The second pass takes whatever reached an inbox while the first was running; for an empty
    // inbox it does nothing.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t j = 0; j < docs.size(); ++j) {
        deliver(j, true);
      }
    }
    // Document 0 is the reference: if the other two equal it, all three agree.
    for (std::size_t j = 1; j < docs.size(); ++j) {
      EXPECT_EQ(test::vv_of(docs[j]), test::vv_of(docs[0]));
      EXPECT_EQ(test::values_of(docs[j]), test::values_of(docs[0]));
      EXPECT_TRUE(docs[j]->oplog->lock()->pending_changes().empty());
    }
  }
}

}  // namespace
}  // namespace dorv::internal
