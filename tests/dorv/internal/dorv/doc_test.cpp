// The document handle, its transactions and commits through the transaction
// slot, auto-commit and peer changes.
#include "dorv/internal/dorv/doc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "doc_edits.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvError;
using common::ID;
using test::changes_of;
using test::counter_end;
using test::insert_text;
using test::map_set;

// Checks what a fresh document holds before any edit. Auto-commit is off at this point, so the
// transaction slot is empty and the state is not in a transaction, although editing is already
// allowed.
TEST(DorvDoc, NewDocumentHasEmptyHistoryAndDefaults) {
  DorvDoc doc;
  EXPECT_TRUE(changes_of(doc).empty());
  EXPECT_TRUE(doc->oplog->lock()->vv().empty());
  EXPECT_TRUE(doc->state->lock()->frontiers().empty());
  EXPECT_FALSE(doc->state->lock()->is_in_txn());
  EXPECT_NE(doc->peer_id(), std::numeric_limits<common::PeerID>::max());
  EXPECT_FALSE(doc->auto_commit.load());
  EXPECT_FALSE(doc->detached.load());
  EXPECT_TRUE(doc->can_edit());
  EXPECT_EQ(doc->config.merge_interval()->load(), 1000);
  EXPECT_FALSE(doc->config.record_timestamp()->load());
  EXPECT_FALSE(doc->txn->lock()->has_value());
  // The state refers back to its document.
  EXPECT_EQ(doc->state->lock()->doc().lock(), doc.inner());
  // The checkouts' calculator keeps its calculators and holds none yet.
  EXPECT_EQ(doc->diff_calculator->kind(), sync::LockKind::diff_calculator);
  EXPECT_EQ(doc->diff_calculator->lock()->retain_mode(), RetainMode::persist);
  EXPECT_EQ(doc->diff_calculator->lock()->calculator_count(), 0u);
  // Two documents draw two peers.
  DorvDoc other;
  EXPECT_NE(doc->peer_id(), other->peer_id());
}

TEST(DorvDoc, ClonesShareTheDocumentAndTheLastReleaseCommits) {
  // Shares ownership of the history from outside the block, so it can still be read after both
  // handles are gone. The commit on the last release is visible only this way.
  std::shared_ptr<sync::DorvMutex<OpLog>> oplog;
  common::PeerID peer = 0;
  {
    // The optional lets the test release this handle in the middle of the block with reset(),
    // while the second one lives on.
    std::optional<DorvDoc> first;
    first.emplace();
    DorvDoc second = *first;
    oplog = second->oplog;
    peer = second->peer_id();
    (*first)->start_auto_commit();
    const ContainerIdx text = test::root(second, "t", ContainerType::text());
    ASSERT_TRUE(insert_text(*first, text, 0, "ab"));
    ASSERT_TRUE(insert_text(second, text, 2, "c"));
    // "ab" takes counters 0 and 1 and "c" takes 2, so the state already stands at counter 2 while
    // the history is still empty. Edits reach the state at once and the history at commit.
    EXPECT_EQ(second->state->lock()->frontiers(), Frontiers(ID{peer, 2}));
    first.reset();
    EXPECT_TRUE(changes_of(*oplog).empty());
    EXPECT_TRUE(second->txn->lock()->has_value());
  }
  // Released with the second handle: the edits are one change.
  const std::vector<Change> changes = changes_of(*oplog);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].id, (ID{peer, 0}));
  EXPECT_EQ(changes[0].atom_len(), 3);
}

// A release needs both auto-commit and a non-empty transaction to produce a change. Each case
// takes away one of the two.
TEST(DorvDoc, ReleaseCommitsNothingWhenThereIsNothingToCommit) {
  struct Case {
    const char* name;
    bool auto_commit;
    bool edit;
  };
  for (const Case& c : {Case{"auto-commit, empty transaction", true, false},
                        Case{"auto-commit off, open transaction with an edit", false, true}}) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<sync::DorvMutex<OpLog>> oplog;
    {
      DorvDoc doc;
      oplog = doc->oplog;
      if (c.auto_commit) {
        doc->start_auto_commit();
      } else {
        // The slot stays locked from opening the transaction until it is stored, and the lock ends
        // with this branch, before the edit below.
        auto slot = doc->txn->lock();
        auto opened = doc->txn_with_origin("");
        ASSERT_TRUE(opened);
        slot->emplace(std::move(*opened));
      }
      if (c.edit) {
        ASSERT_TRUE(insert_text(doc, test::root(doc, "t", ContainerType::text()), 0, "x"));
      }
    }
    EXPECT_TRUE(changes_of(*oplog).empty());
  }
}

TEST(DorvDoc, IsLockedAnswersAtOnceForASlotHeldByAnotherThread) {
  DorvDoc doc;
  // Asked twice on purpose: the first question must not leave the slot locked, or the second would
  // answer true.
  EXPECT_FALSE(doc->txn->is_locked());
  EXPECT_FALSE(doc->txn->is_locked());

  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool release = false;
  // The slot is held by a second thread, which parks on the condition variable with the slot lock
  // still taken until the test sets release.
  std::thread holder([&] {
    auto slot = doc->txn->lock();
    std::unique_lock lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    // Waits until the holder really has the slot, since otherwise is_locked() could be asked too
    // early. The predicate also covers a notification sent before this wait begins.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  EXPECT_TRUE(doc->txn->is_locked());
  {
    // The flag is set under the mutex so that the holder cannot miss the wake-up between testing
    // its predicate and going to sleep.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // Joining first guarantees that the holder's slot guard has been destroyed before the last
  // check.
  holder.join();
  EXPECT_FALSE(doc->txn->is_locked());
}

TEST(DorvDoc, AutoCommitKeepsOneTransactionInTheSlot) {
  DorvDoc doc;
  doc->start_auto_commit();
  ASSERT_TRUE(doc->txn->lock()->has_value());
  const ContainerIdx text = test::root(doc, "t", ContainerType::text());
  ASSERT_TRUE(insert_text(doc, text, 0, "ab"));
  // Again: the open transaction and its edits stay.
  doc->start_auto_commit();
  EXPECT_EQ(doc->txn->lock()->value().next_counter(), 2);

  // A commit with immediate_renew leaves a fresh transaction and a free slot.
  CommitOptions renew;
  renew.immediate_renew = true;
  CommitOutcome outcome = doc->commit_internal(renew, false);
  EXPECT_FALSE(outcome.guard);
  EXPECT_FALSE(doc->txn->is_locked());
  {
    auto slot = doc->txn->lock();
    ASSERT_TRUE(slot->has_value());
    EXPECT_TRUE((*slot)->is_empty());
    // The committed "ab" used counters 0 and 1, so the fresh transaction starts at 2.
    EXPECT_EQ((*slot)->start_counter(), 2);
  }
  // Without it the slot stays empty and locked for the caller.
  ASSERT_TRUE(insert_text(doc, text, 2, "c"));
  CommitOutcome held = doc->commit_internal(CommitOptions(), true);
  ASSERT_TRUE(held.guard);
  EXPECT_FALSE((*held.guard)->has_value());
  EXPECT_EQ(counter_end(*doc->oplog, doc->peer_id()), 3);
  // The guard has to go before the renewal, because renewing fills the same slot that this guard
  // keeps locked.
  held.guard.reset();
  doc->renew_txn_if_auto_commit(std::move(held.next_options));
  EXPECT_TRUE(doc->txn->lock()->has_value());
}

// With auto-commit off, commit_internal still hands back the locked slot but leaves the
// transaction in it open, with its edit pending.
TEST(DorvDoc, WithAutoCommitOffCommitInternalCommitsNothing) {
  DorvDoc doc;
  {
    auto slot = doc->txn->lock();
    auto opened = doc->txn_with_origin("");
    ASSERT_TRUE(opened);
    slot->emplace(std::move(*opened));
  }
  ASSERT_TRUE(insert_text(doc, test::root(doc, "t", ContainerType::text()), 0, "x"));
  CommitOutcome outcome = doc->commit_internal(CommitOptions(), true);
  ASSERT_TRUE(outcome.guard);
  EXPECT_FALSE(outcome.next_options);
  ASSERT_TRUE((*outcome.guard)->has_value());
  // The first star opens the optional guard, the second reaches the slot's own optional, and the
  // arrow reaches the transaction inside it.
  EXPECT_FALSE((**outcome.guard)->is_empty());
  EXPECT_TRUE(changes_of(doc).empty());
}

TEST(DorvDoc, AnEmptyCommitHandsBackItsOptions) {
  struct Case {
    const char* name;
    std::optional<std::string> caller_origin;
    std::optional<std::string> expected_origin;
  };
  // The waiting transaction carries the origin "a long origin". Without a caller origin it is
  // handed back. With the caller origin "mine" the returned options have no origin at all, neither
  // the old one nor "mine".
  for (const Case& c : {Case{"no caller origin", std::nullopt, "a long origin"},
                        Case{"caller origin", "mine", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    DorvDoc doc;
    doc->start_auto_commit();
    {
      auto slot = doc->txn->lock();
      CommitOptions options = CommitOptions().origin("a long origin").commit_msg("note");
      options.timestamp = 77;
      (*slot)->set_options(options);
    }
    CommitOptions caller;
    if (c.caller_origin) {
      caller = caller.origin(*c.caller_origin);
    }
    CommitOutcome outcome = doc->commit_internal(caller, true);
    ASSERT_TRUE(outcome.next_options);
    const CommitOptions& next = *outcome.next_options;
    EXPECT_EQ(next.origin() ? std::optional<std::string>(next.origin()->as_str()) : std::nullopt,
              c.expected_origin);
    // The message and the timestamp come back in both cases, since the caller sets neither of
    // them.
    ASSERT_TRUE(next.commit_msg());
    EXPECT_EQ(*next.commit_msg(), "note");
    EXPECT_EQ(next.timestamp, 77);
    EXPECT_TRUE(next.immediate_renew);
    EXPECT_TRUE(changes_of(doc).empty());
    EXPECT_FALSE(doc->state->lock()->is_in_txn());
    // Dropped when the caller does not keep them.
    outcome.guard.reset();
    doc->renew_txn_if_auto_commit(std::nullopt);
    EXPECT_FALSE(doc->commit_internal(CommitOptions(), false).next_options);
  }
}

TEST(DorvDoc, AFinishedTransactionCommitsNothingMore) {
  DorvDoc doc;
  auto slot = doc->txn->lock();
  auto opened = doc->txn_with_origin("");
  ASSERT_TRUE(opened);
  // The transaction is kept in a local variable rather than in the slot, so _commit() can be
  // called on it twice directly.
  Transaction txn = std::move(*opened);
  const ContainerIdx map = test::root(doc, "m", ContainerType::map());
  ASSERT_TRUE(txn.apply_local_op(map, MapSet{"k", common::DorvValue(1)},
                                 EventHint{EventHint::Map{"k", common::DorvValue(1)}},
                                 doc.inner()));
  // This test keeps the slot locked to its end, while the on-commit work installed by
  // txn_with_origin asserts that the slot is free. Taking that work out first lets the commit run
  // here; the death test further down shows the stop that happens otherwise.
  txn.take_on_commit();
  auto first = txn._commit();
  ASSERT_TRUE(first);
  // Two levels are checked: the result holds no error, and the value inside it is empty because
  // the on-commit work was taken out.
  EXPECT_FALSE(*first);
  EXPECT_TRUE(txn.finished());
  // Committing a finished transaction succeeds and does nothing, which the single change in the
  // history confirms.
  auto second = txn._commit();
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(changes_of(doc).size(), 1u);
  EXPECT_FALSE(doc->state->lock()->is_in_txn());
}

TEST(DorvDoc, ASecondTransactionIsRefusedAndTheFirstStaysUntouched) {
  DorvDoc doc;
  doc->start_auto_commit();
  ASSERT_TRUE(insert_text(doc, test::root(doc, "t", ContainerType::text()), 0, "ab"));
  // The refusal does not depend on the slot, which is not locked here: the state is already in a
  // transaction, and it admits one at a time.
  auto second = doc->txn_with_origin("");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is<DorvError::DuplicatedTransactionError>());
  EXPECT_EQ(second.error().message(), "Each AppState can only have one transaction at a time");
  EXPECT_EQ(doc->txn->lock()->value().next_counter(), 2);
  EXPECT_TRUE(doc->state->lock()->is_in_txn());
}

TEST(DorvDoc, AReadonlyDetachedDocumentOpensNoTransaction) {
  DorvDoc doc;
  // Being detached is enough to forbid editing, as long as detached editing is not switched on in
  // the configuration.
  doc->detached.store(true);
  EXPECT_FALSE(doc->can_edit());
  auto refused = doc->txn_with_origin("");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Transaction error (DorvDoc is in readonly detached mode. To make it writable in "
            "detached mode, call `set_detached_editing(true)`.)");
  // Auto-commit then leaves the slot empty.
  doc->start_auto_commit();
  EXPECT_FALSE(doc->txn->lock()->has_value());
  // The document stays detached; only the setting changes. The renewal below then opens a
  // transaction because start_auto_commit had left auto-commit on even though it could not fill
  // the slot.
  doc->config.detached_editing()->store(true);
  EXPECT_TRUE(doc->can_edit());
  doc->renew_txn_if_auto_commit(std::nullopt);
  EXPECT_TRUE(doc->txn->lock()->has_value());
}

TEST(DorvDoc, AnOpThroughAnotherDocumentsHandlerIsRefused) {
  DorvDoc doc;
  DorvDoc other;
  doc->start_auto_commit();
  const ContainerIdx map = test::root(doc, "m", ContainerType::map());
  // The last argument passes the other document as the handler's document, while the transaction
  // belongs to doc. The error reports the transaction's peer as expected and the handler's peer as
  // found.
  auto refused = test::apply(doc, map, MapSet{"k", common::DorvValue(1)},
                             EventHint{EventHint::Map{"k", common::DorvValue(1)}}, &other);
  ASSERT_FALSE(refused);
  const auto* e = refused.error().get<DorvError::UnmatchedContext>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->expected, doc->peer_id());
  EXPECT_EQ(e->found, other->peer_id());
  // The refusal comes before anything is changed: no counter is used and the state does not move.
  EXPECT_TRUE(doc->txn->lock()->value().is_empty());
  EXPECT_TRUE(doc->state->lock()->frontiers().empty());
}

TEST(DorvDoc, AnOpOnADeletedContainerIsRefused) {
  DorvDoc doc;
  doc->start_auto_commit();
  const ContainerIdx map = test::root(doc, "m", ContainerType::map());
  // A child container's id is the id of the op that creates it. The map entry below is the first
  // op of this peer, hence counter 0; an edit added before it would have to shift this number.
  const ContainerID child = ContainerID::new_normal({doc->peer_id(), 0}, ContainerType::text());
  ASSERT_TRUE(map_set(doc, map, "child", common::DorvValue(child)));
  const ContainerIdx text = doc->arena.register_container(child);
  ASSERT_TRUE(insert_text(doc, text, 0, "a"));
  // Setting no value deletes the entry, and the text container it referred to counts as deleted
  // from then on.
  ASSERT_TRUE(map_set(doc, map, "child", std::nullopt));
  auto refused = insert_text(doc, text, 1, "b");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<DorvError::ContainerDeleted>());
  // Creating the child took counter 0, the "a" took 1 and the deletion took 2, so the next is 3.
  // The refused insertion used none.
  EXPECT_EQ(doc->txn->lock()->value().next_counter(), 3);
}

TEST(DorvDoc, OpsTakeCountersLamportsAndDependenciesInOrder) {
  DorvDoc doc;
  doc->start_auto_commit();
  const common::PeerID peer = doc->peer_id();
  const ContainerIdx text = test::root(doc, "t", ContainerType::text());
  const ContainerIdx map = test::root(doc, "m", ContainerType::map());
  // Text length counts characters, not UTF-8 bytes: "héllo" is 5 long although it has 6 bytes.
  // With the map entry that makes 6 ops, at counters 0 to 5.
  ASSERT_TRUE(insert_text(doc, text, 0, "héllo"));
  ASSERT_TRUE(map_set(doc, map, "k", common::DorvValue(1)));
  {
    auto slot = doc->txn->lock();
    const Transaction& txn = slot->value();
    EXPECT_EQ(txn.start_counter(), 0);
    EXPECT_EQ(txn.next_counter(), 6);
    EXPECT_EQ(txn.next_lamport(), 6u);
    // These are the frontiers the transaction started from, which become the dependencies of its
    // change. They stay empty while the state's own frontiers move on to counter 5 with the edits.
    EXPECT_TRUE(txn.frontiers().empty());
    EXPECT_TRUE(txn.first_commit_from_peer());
  }
  // The count includes the ops of the open transaction, before they are committed.
  EXPECT_EQ(doc->visible_op_count->load(), 6u);
  EXPECT_EQ(doc->state->lock()->frontiers(), Frontiers(ID{peer, 5}));
  doc->commit_internal(CommitOptions(), true).guard.reset();
  doc->renew_txn_if_auto_commit(std::nullopt);

  // The next transaction builds on the first change; its peer has history.
  ASSERT_TRUE(map_set(doc, map, "k", common::DorvValue(2)));
  {
    auto slot = doc->txn->lock();
    EXPECT_EQ(slot->value().frontiers(), Frontiers(ID{peer, 5}));
    EXPECT_EQ(slot->value().start_lamport(), 6u);
    EXPECT_FALSE(slot->value().first_commit_from_peer());
  }
  // Keeps the second commit as a change of its own. With the default interval of 1000 it could be
  // merged into the first, as both come from the same peer in quick succession.
  doc->config.merge_interval()->store(-1);
  doc->commit_internal(CommitOptions(), true).guard.reset();
  const std::vector<Change> changes = changes_of(doc);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].id, (ID{peer, 0}));
  EXPECT_EQ(changes[0].lamport, 0u);
  EXPECT_TRUE(changes[0].deps.empty());
  EXPECT_EQ(changes[0].atom_len(), 6);
  EXPECT_EQ(changes[1].id, (ID{peer, 6}));
  EXPECT_EQ(changes[1].lamport, 6u);
  EXPECT_EQ(changes[1].deps, Frontiers(ID{peer, 5}));
  // After the commit the history and the state meet at the same frontiers; the second change holds
  // the single op at counter 6.
  EXPECT_EQ(doc->oplog->lock()->frontiers(), Frontiers(ID{peer, 6}));
  EXPECT_EQ(doc->state->lock()->frontiers(), Frontiers(ID{peer, 6}));
}

TEST(DorvDoc, TheFirstCommitOfANewPeerIsToldExactlyOnce) {
  DorvDoc doc;
  std::vector<common::PeerID> told;
  auto sub = doc.subscribe_first_commit_from_peer([&](const FirstCommitFromPeerPayload& p) {
    told.push_back(p.peer);
    return true;
  });
  doc->start_auto_commit();
  const ContainerIdx map = test::root(doc, "m", ContainerType::map());
  // Three non-empty commits by the same peer. Only the first finds no earlier history for it, so
  // subscribers are told once.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(map_set(doc, map, "k", common::DorvValue(i)));
    doc->commit_internal(CommitOptions(), true).guard.reset();
    doc->renew_txn_if_auto_commit(std::nullopt);
  }
  EXPECT_EQ(told, std::vector<common::PeerID>{doc->peer_id()});
  // An empty commit tells nothing either.
  doc->commit_internal(CommitOptions(), true).guard.reset();
  EXPECT_EQ(told.size(), 1u);
}

TEST(DorvDoc, ANewPeerCommitsPendingEditsUnderTheOldOne) {
  DorvDoc doc;
  std::vector<ID> told;
  auto sub = doc.subscribe_peer_id_change([&](const ID& id) {
    told.push_back(id);
    return true;
  });
  doc->start_auto_commit();
  const common::PeerID old_peer = doc->peer_id();
  const ContainerIdx text = test::root(doc, "t", ContainerType::text());
  ASSERT_TRUE(insert_text(doc, text, 0, "ab"));
  ASSERT_TRUE(doc->set_peer_id(42));
  // The id passed to subscribers is the next one the new peer will use. Peer 42 has no history
  // yet, so its counter is 0.
  EXPECT_EQ(told, std::vector<ID>{(ID{42, 0})});
  EXPECT_EQ(doc->peer_id(), 42u);
  // The pending "ab" was committed under the old peer before the switch, so that peer's history
  // ends at 2 and later edits count under 42.
  EXPECT_EQ(counter_end(*doc->oplog, old_peer), 2);
  ASSERT_TRUE(insert_text(doc, text, 2, "c"));
  EXPECT_EQ(doc->txn->lock()->value().peer(), 42u);
  // This commit also leaves the slot empty, which is the situation the next peer change needs.
  doc->commit_internal(CommitOptions(), true).guard.reset();
  EXPECT_EQ(counter_end(*doc->oplog, 42), 1);
  const std::vector<Change> changes = changes_of(doc);
  ASSERT_EQ(changes.size(), 2u);

  // Back to the old peer: its next id continues its history. With no open
  // transaction the peer changes at once.
  ASSERT_TRUE(doc->set_peer_id(old_peer));
  EXPECT_EQ(told.back(), (ID{old_peer, 2}));
  // renew_peer_id draws a new one.
  doc->renew_peer_id();
  EXPECT_NE(doc->peer_id(), old_peer);
  EXPECT_EQ(told.size(), 3u);
}

TEST(DorvDoc, WithAutoCommitOffThePeerCannotChangeDuringATransaction) {
  DorvDoc doc;
  const common::PeerID peer = doc->peer_id();
  {
    auto slot = doc->txn->lock();
    auto opened = doc->txn_with_origin("");
    ASSERT_TRUE(opened);
    slot->emplace(std::move(*opened));
  }
  // With auto-commit off the document does not commit the open transaction on its own, so the
  // change of peer is refused even though the transaction is empty.
  auto refused = doc->set_peer_id(7);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Transaction error (Cannot change peer id during transaction)");
  EXPECT_EQ(doc->peer_id(), peer);
  // Dropping the transaction empties the slot, after which a change of peer is accepted.
  doc->txn->lock()->reset();
  ASSERT_TRUE(doc->set_peer_id(7));
  EXPECT_EQ(doc->peer_id(), 7u);
}

TEST(DorvDoc, CommitTimestamps) {
  struct Case {
    const char* name;
    bool record;
    std::optional<std::int64_t> explicit_timestamp;
    std::optional<std::int64_t> modifier;
    std::int64_t expected;
  };
  // The first change is made at timestamp 100; each case commits one more on
  // top of it.
  for (const Case& c : {Case{"not recorded: the dependencies' timestamp", false, {}, {}, 100},
                        Case{"explicit below the dependencies' is raised", false, 50, {}, 100},
                        Case{"explicit above is kept", false, 150, {}, 150},
                        Case{"a modifier's value is kept as given", false, {}, 20, 20}}) {
    SCOPED_TRACE(c.name);
    DorvDoc doc;
    doc->config.record_timestamp()->store(c.record);
    // Without this the second commit could be merged into the first, and there would be no second
    // change to look at.
    doc->config.merge_interval()->store(-1);
    doc->start_auto_commit();
    const ContainerIdx map = test::root(doc, "m", ContainerType::map());
    ASSERT_TRUE(map_set(doc, map, "k", common::DorvValue(0)));
    CommitOptions first;
    first.timestamp = 100;
    doc->commit_internal(first, true).guard.reset();
    doc->renew_txn_if_auto_commit(std::nullopt);
    ASSERT_TRUE(map_set(doc, map, "k", common::DorvValue(1)));
    // Declared outside the if block so that the subscription is still alive at the second commit.
    // It is made after the first commit, which therefore keeps its timestamp of 100.
    std::optional<Subscription> sub;
    if (c.modifier) {
      sub.emplace(doc.subscribe_pre_commit([&](const PreCommitCallbackPayload& p) {
        // Subscribers see the timestamp already settled from the dependencies, before their own
        // modification.
        EXPECT_EQ(p.change_meta.timestamp, 100);
        p.modifier->set_timestamp(*c.modifier);
        p.modifier->set_message("changed");
        return true;
      }));
    }
    CommitOptions second;
    second.timestamp = c.explicit_timestamp;
    doc->commit_internal(second, true).guard.reset();
    const std::vector<Change> changes = changes_of(doc);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].timestamp, c.expected);
    if (c.modifier) {
      ASSERT_TRUE(changes[1].commit_msg);
      EXPECT_EQ(*changes[1].commit_msg, "changed");
    }
  }
}

TEST(DorvDoc, RecordedTimestampsComeFromTheWallClock) {
  DorvDoc doc;
  doc->config.record_timestamp()->store(true);
  doc->start_auto_commit();
  ASSERT_TRUE(map_set(doc, test::root(doc, "m", ContainerType::map()), "k", common::DorvValue(1)));
  // The clock is read after the edit and around the commit alone, because the timestamp is taken
  // at commit.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  doc->commit_internal(CommitOptions(), true).guard.reset();
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::vector<Change> changes = changes_of(doc);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_GE(changes[0].timestamp, before);
  // Both readings are cut to whole seconds, so one second of slack is allowed: a moment at 10.7
  // reads as 10 here but would be 11 if rounded.
  EXPECT_LE(changes[0].timestamp, after + 1);
}

TEST(DorvDoc, PreCommitSubscribersSeeTheChangeAndTheOrigin) {
  DorvDoc doc;
  std::vector<PreCommitCallbackPayload> seen;
  auto sub = doc.subscribe_pre_commit([&](const PreCommitCallbackPayload& p) {
    // No engine lock but the slot is held while subscribers run.
    EXPECT_FALSE(doc->oplog->is_locked());
    EXPECT_FALSE(doc->state->is_locked());
    seen.push_back(p);
    return true;
  });
  doc->start_auto_commit();
  ASSERT_TRUE(insert_text(doc, test::root(doc, "t", ContainerType::text()), 0, "abc"));
  doc->commit_internal(CommitOptions().origin("typing").commit_msg("m"), true).guard.reset();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].origin, "typing");
  // The length is counted in atoms, one for each character of "abc".
  EXPECT_EQ(seen[0].change_meta.len, 3);
  EXPECT_EQ(seen[0].change_meta.id, (ID{doc->peer_id(), 0}));
  ASSERT_TRUE(seen[0].change_meta.message);
  EXPECT_EQ(*seen[0].change_meta.message, "m");
}

TEST(DorvDoc, SubscriptionsToTheDocumentReceiveNothingAfterCommits) {
  DorvDoc doc;
  int calls = 0;
  auto count = std::make_shared<const std::function<void(const DiffEvent&)>>(
      [&](const DiffEvent&) { ++calls; });
  auto whole = doc.subscribe_root(count);
  auto text_sub = doc.subscribe(ContainerID::new_root("t", ContainerType::text()), count);
  auto map_sub = doc.subscribe(ContainerID::new_root("m", ContainerType::map()), count);
  doc->start_auto_commit();
  const ContainerIdx text = test::root(doc, "t", ContainerType::text());
  const ContainerIdx map = test::root(doc, "m", ContainerType::map());
  const ContainerIdx list = test::root(doc, "l", ContainerType::list());
  // Each commit holds hints of every kind the edits make: typed text, a map
  // entry, list values and their deletion.
  for (int i = 0; i < 3; ++i) {
    const auto at = static_cast<std::uint32_t>(i);
    ASSERT_TRUE(insert_text(doc, text, at, "x"));
    ASSERT_TRUE(map_set(doc, map, "k", common::DorvValue(i)));
    ASSERT_TRUE(test::list_insert(doc, list, 0, {common::DorvValue(1), common::DorvValue(2)}));
    // Each round uses five counters: text, map entry, two list values and this deletion. The first
    // list value is therefore at 5 * i + 2; in round 1 the text takes 5, the map 6, the values 7
    // and 8, and the deletion 9. The values go in at position 0, so the one deleted there is this
    // round's first.
    ASSERT_TRUE(test::list_delete(doc, list, ID{doc->peer_id(), 5 * i + 2}, 0, 1));
    doc->commit_internal(CommitOptions(), true).guard.reset();
    doc->renew_txn_if_auto_commit(std::nullopt);
    doc->emit_events();
  }
  EXPECT_TRUE(doc->drop_pending_events().empty());
  EXPECT_EQ(calls, 0);
  // Three rounds of five ops make 15, so the silence is not due to commits that did nothing.
  EXPECT_EQ(counter_end(*doc->oplog, doc->peer_id()), 15);
}

// Another thread opens a transaction while the committing thread runs its
// on-commit work: that transaction is committed before the commit answers.
TEST(DorvDoc, EditsFromTwoThreadsAllReachTheHistory) {
  DorvDoc doc;
  doc->start_auto_commit();
  const ContainerIdx map = test::root(doc, "m", ContainerType::map());
  auto edit = [&](int base) {
    for (int i = 0; i < 50; ++i) {
      {
        // The lock is kept from the check to the edit, so the other thread can neither commit nor
        // replace the transaction in between. It ends with the inner block because commit_internal
        // takes the slot itself.
        auto slot = doc->txn->lock();
        // The slot can be empty here when the other thread has committed and released its guard
        // but has not renewed yet.
        if (!slot->has_value()) {
          auto opened = doc->txn_with_origin("");
          // In a lambda, ASSERT_TRUE returns from the lambda alone: a failure ends this thread's
          // loop and is recorded, while the other thread goes on.
          ASSERT_TRUE(opened);
          slot->emplace(std::move(*opened));
        }
        ASSERT_TRUE((*slot)->apply_local_op(
            map, MapSet{"k", common::DorvValue(base + i)},
            EventHint{EventHint::Map{"k", common::DorvValue(base + i)}}, doc.inner()));
      }
      CommitOutcome outcome = doc->commit_internal(CommitOptions(), true);
      outcome.guard.reset();
      doc->renew_txn_if_auto_commit(std::move(outcome.next_options));
    }
  };
  std::thread a(edit, 0);
  std::thread b(edit, 1000);
  a.join();
  b.join();
  // Collects whatever a renewal or the other thread may have left pending in the slot.
  doc->commit_internal(CommitOptions(), true).guard.reset();
  // Two threads with 50 one-atom ops each make 100. Overwriting the same key does not shrink the
  // history, so a lost edit would show as a smaller number.
  EXPECT_EQ(counter_end(*doc->oplog, doc->peer_id()), 100);
  EXPECT_FALSE(doc->state->lock()->is_in_txn());
}

}  // namespace
}  // namespace dorv::internal

namespace dorv::internal {
namespace {

// A transaction opened by hand, outside the slot, with the on-commit work
// txn_with_origin installs.
Transaction open_by_hand(const DorvDoc& doc) {
  auto opened = doc->txn_with_origin("");
  // EXPECT is used because ASSERT macros return without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(opened);
  return std::move(*opened);
}

TEST(DorvDoc, AChangeTakenFromTheHistorysSlotFailsTheCommit) {
  DorvDoc doc;
  Transaction txn = open_by_hand(doc);
  const ContainerIdx map = test::root(doc, "m", ContainerType::map());
  ASSERT_TRUE(txn.apply_local_op(map, MapSet{"k", common::DorvValue(1)},
                                 EventHint{EventHint::Map{"k", common::DorvValue(1)}},
                                 doc.inner()));
  auto sub = doc.subscribe_pre_commit([&](const PreCommitCallbackPayload&) {
    // The subscriber can lock the history here because the commit does not hold that lock while
    // subscribers run. It empties the place where the change is kept during the commit, so the
    // commit finds nothing there when it continues.
    doc->oplog->lock()->held_change().reset();
    return true;
  });
  auto failed = txn._commit();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<DorvError::Unknown>());
  EXPECT_NE(
      failed.error().message().find("missing uncommitted change while committing transaction"),
      std::string::npos);
  // A failed commit still takes the state out of its transaction, and none of the edit reaches the
  // history.
  EXPECT_FALSE(doc->state->lock()->is_in_txn());
  EXPECT_TRUE(changes_of(doc).empty());
}

// Each statement runs in a child process, so the abort does not end the test program. GoogleTest
// runs suites whose names end in DeathTest before the others, ahead of the tests that start
// threads.
TEST(DorvDocDeathTest, BrokenInvariantsOfATransactionStop) {
  // An insertion of no values has length 0 and would take no counter, so applying it stops the
  // program.
  EXPECT_DEATH(
      {
        DorvDoc doc;
        Transaction txn = open_by_hand(doc);
        const ContainerIdx list = test::root(doc, "l", ContainerType::list());
        (void)txn.apply_local_op(
            list, raw_op::ListOp(raw_op::Insert{std::vector<common::DorvValue>{}, 0}),
            EventHint{EventHint::InsertList{0, 0}}, doc.inner());
      },
      "assertion failed: len > 0");
  // A transaction released unfinished runs its on-commit work itself, which
  // must not find the slot held.
  EXPECT_DEATH(
      {
        DorvDoc doc;
        Transaction txn = open_by_hand(doc);
        const ContainerIdx map = test::root(doc, "m", ContainerType::map());
        (void)txn.apply_local_op(map, MapSet{"k", common::DorvValue(1)},
                                 EventHint{EventHint::Map{"k", common::DorvValue(1)}}, doc.inner());
        auto slot = doc->txn->lock();
        (void)txn._commit();
      },
      "assertion failed: !doc.txn.is_locked\\(\\)");
}

TEST(DorvDoc, ATransactionReleasedUnfinishedCommitsAndRunsItsOnCommitWork) {
  DorvDoc doc;
  {
    // The inner block ends the transaction's life while the document is still alive. Its
    // destructor does the commit, and nobody holds the slot at that moment, as the on-commit work
    // requires.
    Transaction txn = open_by_hand(doc);
    const ContainerIdx map = test::root(doc, "m", ContainerType::map());
    ASSERT_TRUE(txn.apply_local_op(map, MapSet{"k", common::DorvValue(1)},
                                   EventHint{EventHint::Map{"k", common::DorvValue(1)}},
                                   doc.inner()));
  }
  EXPECT_EQ(changes_of(doc).size(), 1u);
  EXPECT_FALSE(doc->state->lock()->is_in_txn());
}

}  // namespace
}  // namespace dorv::internal
