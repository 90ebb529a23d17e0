// Snapshot blobs: the round trip into an empty document, the framing of the
// three sections and its refusals (each leaving the document empty and able
// to take a good snapshot), the absent and the empty state section (a
// rebuilt state taking a new peer under detached editing), the export of a
// detached document, and the section-length limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dorv/internal/encoding/fast_snapshot.h"
#include "import_fixture.h"

namespace dorv::internal {
namespace {

using test::Bytes;

// Takes snapshot blobs apart into history, state and shallow-root sections, changes or drops one
// of them, puts the body together again and imports it. snapshot_blob adds a header that fits the
// new body, so a damaged section reaches the section decoder instead of failing at the checksum.
// The offsets used here rest on one layout: each section follows a length of four bytes. Other
// tests work on whole documents and compare history, state and detached flag separately, because a
// snapshot may reach one without the other.
constexpr common::PeerID kA = 7;

// Wraps the body in a fresh header, so any change made to the body is covered by the checksum.
Bytes snapshot_blob(const Bytes& body) {
  return test::blob_around(encoding::EncodeMode::FastSnapshot, body);
}

TEST(Snapshot, RoundTripGivesTheSameDocumentAndTheSameBytes) {
  const DorvDoc source = test::edited_doc(kA);
  const Bytes blob = test::snapshot_of(source);
  // 34 is the 22-byte header plus three lengths of 4 bytes each, with no section content.
  ASSERT_GT(blob.size(), 34u);
  // The blob is allocated once, at its final size, for the exact bytes.
  const test::Sections s = test::sections_of(blob);
  EXPECT_EQ(blob.size(),
            34 + s.oplog.size() + s.state.value_or(Bytes{'E'}).size() + s.shallow.size());
  EXPECT_TRUE(s.state.has_value());
  EXPECT_TRUE(s.shallow.empty());

  const DorvDoc copy = test::new_doc(kA + 1);
  const encoding::ImportStatus status = test::import_ok(copy, blob);
  EXPECT_EQ(status.imported, (AppliedRanges{{kA, {0, test::vv_of(source).get(kA).value()}}}));
  EXPECT_FALSE(status.pending);
  EXPECT_EQ(test::vv_of(copy), test::vv_of(source));
  EXPECT_EQ(test::values_of(copy), test::values_of(source));
  EXPECT_EQ(test::values_of(copy)[0], common::DorvValue("hello world"));
  // The copy has another peer id, yet exports the same bytes, so the id of the exporting document
  // does not enter the blob.
  EXPECT_EQ(test::snapshot_of(copy), blob);
}

TEST(Snapshot, EmptyDocumentExportsEmptyImagesAndNoShallowRoot) {
  const DorvDoc empty = test::new_doc(kA);
  const Bytes blob = test::snapshot_of(empty);
  const test::Sections s = test::sections_of(blob);
  // The image of an empty history is not zero bytes long. A history section of length 0 is
  // refused, as the test of malformed bodies shows.
  EXPECT_FALSE(s.oplog.empty());
  ASSERT_TRUE(s.state.has_value());
  EXPECT_TRUE(s.shallow.empty());
  const DorvDoc copy = test::new_doc(kA + 1);
  const encoding::ImportStatus status = test::import_ok(copy, blob);
  // The import succeeds without adding a change, so the imported ranges are empty.
  EXPECT_TRUE(status.imported.empty());
  EXPECT_TRUE(test::vv_of(copy).empty());
}

TEST(Snapshot, MalformedBodiesAreRefusedAndLeaveTheDocumentEmpty) {
  const DorvDoc source = test::edited_doc(kA);
  const Bytes good = test::snapshot_of(source);
  const test::Sections s = test::sections_of(good);
  const Bytes body = test::body_from(s);
  // Copies the first n bytes of the good body, to end it at a chosen place.
  const auto cut = [&](std::size_t n) { return Bytes(body.begin(), body.begin() + n); };
  Bytes trailing = body;
  trailing.push_back(0);
  Bytes oplog_too_long = body;
  // Raises the history length at the front of the body far beyond the bytes that follow it.
  oplog_too_long[0] = 0xFF;
  oplog_too_long[1] = 0xFF;
  // state_at is the offset of the state's length field, shallow_at that of the shallow root's.
  // With a history of 100 bytes and a state of 40 they are 104 and 148, so cutting at 148 removes
  // the last length altogether.
  const std::size_t state_at = 4 + s.oplog.size();
  const std::size_t shallow_at = state_at + 4 + s.state->size();
  test::Sections bad_history = s;
  // Flips bits in the middle of the image. The section lengths stay right, so the framing passes
  // and the refusal has to come from the history image.
  bad_history.oplog[bad_history.oplog.size() / 2] ^= 0x5A;
  test::Sections no_history = s;
  no_history.oplog.clear();

  struct Case {
    const char* name;
    Bytes body;
    std::string error;
  };
  const Case cases[] = {
      {"shorter than a length", cut(3),
       "Decode error: (decode_snapshot: unexpected end of snapshot bytes)"},
      {"history longer than the body", oplog_too_long,
       "Decode error: (decode_snapshot: invalid oplog bytes length)"},
      {"ends inside the history", cut(state_at - 1),
       "Decode error: (decode_snapshot: invalid oplog bytes length)"},
      {"ends inside the state length", cut(state_at + 2),
       "Decode error: (decode_snapshot: unexpected end of snapshot bytes)"},
      {"ends inside the state", cut(shallow_at - 1),
       "Decode error: (decode_snapshot: invalid state bytes length)"},
      {"no shallow-root length", cut(shallow_at),
       "Decode error: (decode_snapshot: unexpected end of snapshot bytes)"},
      {"a trailing byte", trailing,
       "Decode error: (decode_snapshot: trailing bytes after snapshot)"},
      {"damaged history image", test::body_from(bad_history), ""},
      {"empty history image", test::body_from(no_history), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each case keeps one refusal from affecting the next.
    const DorvDoc doc = test::new_doc(kA + 1);
    const std::string error = test::import_error(doc, snapshot_blob(c.body));
    // An empty expected text means that some error is required but its wording is left open, as
    // for the two history images.
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(test::vv_of(doc).empty());
    // Checks that the refused body left nothing in the arena that would bar a snapshot; the good
    // import below then proves it in practice.
    EXPECT_TRUE(doc->arena.can_import_snapshot());
    EXPECT_TRUE(doc->state->lock()->frontiers().empty());
    test::import_ok(doc, good);
    EXPECT_EQ(test::values_of(doc), test::values_of(source));
  }
}

TEST(Snapshot, AbsentStateIsRebuiltFromTheHistoryAndEmptyStateIsKept) {
  const DorvDoc source = test::edited_doc(kA);
  test::Sections s = test::sections_of(test::snapshot_of(source));

  test::Sections absent = s;
  // reset() makes the section absent, which asks for a rebuild. An empty Bytes, used further down,
  // is a section that is present with length 0.
  absent.state.reset();
  const DorvDoc rebuilt = test::new_doc(kA + 1);
  test::import_ok(rebuilt, snapshot_blob(test::body_from(absent)));
  EXPECT_EQ(test::values_of(rebuilt), test::values_of(source));
  EXPECT_FALSE(rebuilt->detached.load());
  EXPECT_EQ(test::snapshot_of(rebuilt), test::snapshot_of(source));
  // The rebuild computed on a calculator of its own, as imports do; the
  // document's shared one serves the checkouts after it.
  EXPECT_EQ(rebuilt->diff_calculator->lock()->calculator_count(), 0u);
  // Moves the document between enter_barrier and leave_barrier. The result is stored first, so the
  // slot and the commit options are handed back even when the checkout fails.
  const auto checkout = [&](const Frontiers& target) {
    std::optional<CommitOptions> next;
    TxnGuard slot = rebuilt->enter_barrier(next);
    auto moved = rebuilt._checkout_without_emitting(target, false, false);
    rebuilt->leave_barrier(std::move(slot), std::move(next));
    return moved;
  };
  // Counter 4 is the last of the five atoms of the first change, so the text at this version is
  // "hello". The second checkout goes forward again, which tries the shared calculator in both
  // directions.
  ASSERT_TRUE(checkout(Frontiers{common::ID{kA, 4}}));
  EXPECT_EQ(test::values_of(rebuilt)[0], common::DorvValue("hello"));
  ASSERT_TRUE(checkout(source->oplog->lock()->frontiers()));
  EXPECT_EQ(test::values_of(rebuilt), test::values_of(source));

  // A state section of length 0 is a state that is there and holds
  // nothing: the history is loaded, the state stays empty.
  test::Sections empty = s;
  empty.state = Bytes{};
  const DorvDoc doc = test::new_doc(kA + 1);
  test::import_ok(doc, snapshot_blob(test::body_from(empty)));
  EXPECT_EQ(test::vv_of(doc), test::vv_of(source));
  // The state counts as being at the latest version although it holds nothing, so no rebuild is
  // triggered by its emptiness.
  EXPECT_EQ(doc->state->lock()->frontiers(), source->oplog->lock()->frontiers());
  EXPECT_EQ(test::value_of(doc, "t", common::ContainerType::text()), common::DorvValue(""));
}

TEST(Snapshot, OnlyARebuiltStateTakesANewPeerUnderDetachedEditing) {
  const DorvDoc source = test::edited_doc(kA);
  const test::Sections s = test::sections_of(test::snapshot_of(source));
  test::Sections absent = s;
  absent.state.reset();
  struct Case {
    const char* name;
    const test::Sections* sections;
    bool detached_editing;
    bool new_peer;
  };
  // One row of the four expects a new peer: the state has to be rebuilt and detached editing has
  // to be on. Either condition alone leaves the peer id as it was.
  const Case cases[] = {
      {"rebuilt, detached editing off", &absent, false, false},
      {"rebuilt, detached editing on", &absent, true, true},
      {"state loaded, detached editing off", &s, false, false},
      {"state loaded, detached editing on", &s, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DorvDoc doc = test::new_doc(kA + 1);
    // Set before the import, because the import is the step whose behaviour depends on it.
    doc->config.detached_editing()->store(c.detached_editing);
    test::import_ok(doc, snapshot_blob(test::body_from(*c.sections)));
    // The new id itself is not predicted; the test looks at whether it still equals the one the
    // document was created with.
    EXPECT_EQ(doc->peer_id() != kA + 1, c.new_peer);
    EXPECT_FALSE(doc->detached.load());
    EXPECT_EQ(test::values_of(doc), test::values_of(source));
    EXPECT_EQ(doc->state->lock()->frontiers(), source->oplog->lock()->frontiers());
  }
}

TEST(Snapshot, SnapshotIntoADocumentWithHistoryMergesItsHistoryOnly) {
  const DorvDoc source = test::edited_doc(kA);
  const DorvDoc other = test::new_doc(kA + 1);
  // This commit makes the document non-empty, so the snapshot is merged as updates instead of
  // being loaded whole.
  test::map_set_commit(other, "z", common::DorvValue(true));
  test::Sections s = test::sections_of(test::snapshot_of(source));
  // A state section that would not load: the update route never reads it.
  s.state = Bytes{1, 2, 3};
  const encoding::ImportStatus status = test::import_ok(other, snapshot_blob(test::body_from(s)));
  EXPECT_EQ(status.imported, (AppliedRanges{{kA, {0, test::vv_of(source).get(kA).value()}}}));
  EXPECT_EQ(test::value_of(other, "t", common::ContainerType::text()),
            common::DorvValue("hello world"));
  const common::DorvValue map = test::value_of(other, "m", common::ContainerType::map());
  ASSERT_TRUE(map.is<common::DorvMapValue>());
  // Two keys: the document's own "z" and the one that came with the source's history.
  EXPECT_EQ(map.get<common::DorvMapValue>()->get().size(), 2u);
}

// The export needs the latest state while the document shows an older one. The blob must equal the
// one made while attached, and the document must afterwards still show the older version.
TEST(Snapshot, DetachedExportWritesTheLatestStateAndLeavesTheDocumentAsItWas) {
  const DorvDoc doc = test::edited_doc(kA);
  const Bytes attached = test::snapshot_of(doc);
  const Frontiers latest = doc->oplog->lock()->frontiers();
  // The version after the first five atoms, where the text reads "hello".
  const Frontiers older{common::ID{kA, 4}};
  {
    // The checkout runs between transactions, holding the transaction slot.
    std::optional<CommitOptions> next;
    TxnGuard slot = doc->enter_barrier(next);
    // Returns with the document detached at the older version; the slot is given back below before
    // anything else uses the document.
    auto moved = doc._checkout_without_emitting(older, false, false);
    ASSERT_TRUE(moved) << moved.error().message();
    doc->leave_barrier(std::move(slot), std::move(next));
  }
  ASSERT_TRUE(doc->detached.load());
  const std::vector<common::DorvValue> shown = test::values_of(doc);
  EXPECT_EQ(shown[0], common::DorvValue("hello"));

  EXPECT_EQ(test::snapshot_of(doc), attached);
  EXPECT_TRUE(doc->detached.load());
  EXPECT_EQ(doc->state->lock()->frontiers(), older);
  EXPECT_EQ(test::values_of(doc), shown);
  // Guards the test itself: if both versions were the same, the checks above would prove nothing.
  EXPECT_NE(latest, older);
}

TEST(Snapshot, DetachedDocumentTakesASnapshotIntoItsHistoryOnly) {
  const DorvDoc source = test::edited_doc(kA);
  const DorvDoc doc = test::new_doc(kA + 1);
  doc->detached.store(true);
  test::import_ok(doc, test::snapshot_of(source));
  EXPECT_EQ(test::vv_of(doc), test::vv_of(source));
  // The history now holds the source's changes, but the state stays at the empty version because
  // the document is detached.
  EXPECT_TRUE(doc->state->lock()->frontiers().empty());
  EXPECT_EQ(test::value_of(doc, "t", common::ContainerType::text()), common::DorvValue(""));
}

TEST(Snapshot, HistoryOnlyDecodeCutsWhatTheLogHolds) {
  const DorvDoc source = test::edited_doc(kA);
  const Bytes blob = test::snapshot_of(source);
  // decode_oplog takes the body without the 22-byte header.
  const Bytes body(blob.begin() + 22, blob.end());
  const DorvDoc prefix = test::new_doc(kA + 1);
  // The first change of A (5 atoms) is known already.
  test::import_ok(prefix, test::export_of(source, encoding::ExportMode::updates_in_range(
                                                      {{kA, common::CounterSpan{0, 5}}})));
  auto changes = fast_snapshot::decode_oplog(*prefix->oplog->lock(), body);
  ASSERT_TRUE(changes) << changes.error().message();
  ASSERT_FALSE(changes->empty());
  // Counters 0 to 4 are known to the log, so the first change returned starts at 5.
  EXPECT_EQ(changes->front().id, (common::ID{kA, 5}));
  for (std::size_t i = 1; i < changes->size(); ++i) {
    // Changes come in rising lamport order, with equal values allowed. A change has a higher
    // lamport than those it depends on, so this order puts dependencies first.
    EXPECT_LE((*changes)[i - 1].lamport, (*changes)[i].lamport);
  }
  struct Case {
    Bytes body;
    std::string error;
  };
  // The first body has three bytes where a length needs four; the second announces 9 bytes and has
  // 1.
  const Case cases[] = {
      {{1, 0, 0}, "Decode error: (decode_oplog: missing length prefix)"},
      {{9, 0, 0, 0, 1}, "Decode error: (decode_oplog: invalid oplog length)"},
  };
  for (const Case& c : cases) {
    auto refused = fast_snapshot::decode_oplog(*prefix->oplog->lock(), c.body);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.error);
  }
}

TEST(Snapshot, SectionsOf4GiBAreRefused) {
  // 2 to the power of 32, the first length that a four-byte field cannot hold. It needs a 64-bit
  // size_t, as a shift by 32 is not defined for a narrower one.
  const std::size_t limit = std::size_t{1} << 32;
  struct Case {
    fast_snapshot::SectionLengths lens;
    bool fits;
  };
  // The limit holds for each section by itself: three sections of one byte less pass, although
  // their sum is far above it. Plain numbers are checked, so no such buffer has to exist.
  const Case cases[] = {
      {{limit - 1, limit - 1, limit - 1}, true},
      {{limit, 1, 0}, false},
      {{0, limit, 0}, false},
      {{0, 1, limit}, false},
  };
  for (const Case& c : cases) {
    auto checked = fast_snapshot::check_section_lengths(c.lens);
    EXPECT_EQ(checked.has_value(), c.fits);
    if (!checked) {
      // The message goes on after this prefix, and the rest is left open.
      EXPECT_TRUE(
          checked.error().message().starts_with("Export failed: snapshot length overflow at "))
          << checked.error().message();
    }
  }
}

}  // namespace
}  // namespace dorv::internal
