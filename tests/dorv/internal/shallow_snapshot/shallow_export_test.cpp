// The trimmed and at-version exports through the document's export: the
// state section left out up to 256 operations after the start, the cheap
// path of an already trimmed document, concurrent heads reduced to their
// ancestor, the document put back attached or detached, trimmed snapshots
// that import and take later updates, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "../dorv/import_fixture.h"
#include "dorv/internal/encoding/fast_snapshot.h"
#include "dorv/internal/utils/kv_wrapper.h"

namespace dorv::internal {
namespace {

using common::ContainerType;
using common::DorvValue;
using common::ID;
using encoding::ExportMode;
using test::Bytes;

// Builds documents with known edits, exports them in one of the trimmed or at-version modes, and
// checks the blob from two sides. One side splits it into its history, state and start sections
// and reads the version keys in them; the other imports it into a fresh document under another
// peer and compares values and versions. In the start section "fr" names the version where the
// kept history begins, while in the history section "sf" names that start and "fr" the latest
// version. Tests that go on editing first bring both documents to the same version by exchanging
// updates.
constexpr common::PeerID kA = 11;
constexpr common::PeerID kB = 12;

ExportMode shallow_at(Frontiers frontiers) {
  return {ExportMode::ShallowSnapshot{std::move(frontiers)}};
}
// With nullopt the export is taken at the document's latest version.
ExportMode state_only(std::optional<Frontiers> frontiers) {
  return {ExportMode::StateOnly{std::move(frontiers)}};
}
ExportMode snapshot_at(Frontiers version) {
  return {ExportMode::SnapshotAt{std::move(version)}};
}

// Reads the root text "t". A value of another kind turns into a marker string, so the caller's
// comparison fails with something readable instead of dereferencing null.
std::string text_of(const DorvDoc& doc) {
  const DorvValue value = test::value_of(doc, "t", ContainerType::text());
  const auto* text = value.get<common::DorvStringValue>();
  return text ? **text : "(not a text)";
}

// A key-value image read back.
KvWrapper image(const Bytes& bytes) {
  // The check below is an EXPECT because gtest's ASSERT macros can't be used in a function that
  // returns a value. A failed import is recorded and the store is returned all the same.
  KvWrapper kv = KvWrapper::new_mem();
  EXPECT_TRUE(kv.import(bytes::BytesSlice::from_vector(bytes)));
  return kv;
}

// A failed read and an absent key both answer nullopt, which compares unequal to any expected
// frontiers. Bytes that are there but don't decode also fail the test at this point.
std::optional<Frontiers> frontiers_under(const Bytes& bytes, std::string_view key) {
  auto value = image(bytes).get(bytes::view_of(key));
  if (!value || !*value)
    return std::nullopt;
  auto decoded = Frontiers::decode((*value)->bytes());
  EXPECT_TRUE(decoded.has_value());
  return decoded ? std::optional(*decoded) : std::nullopt;
}

// Container keys of an image ("fr" and the history's meta keys left out).
std::size_t container_entries(const Bytes& bytes) {
  auto keys = image(bytes).keys();
  EXPECT_TRUE(keys.has_value());
  std::size_t n = 0;
  for (const auto& key : *keys)
    n += common::ContainerID::try_from_bytes(key).has_value();
  return n;
}

DorvDoc imported(const Bytes& blob, common::PeerID peer) {
  DorvDoc doc = test::new_doc(peer);
  test::import_ok(doc, blob);
  return doc;
}

TEST(ShallowExport, TheStateTravelsOnlyAfterMoreThan256Operations) {
  struct Case {
    std::size_t after;  // characters typed after the start's one
    bool state;
  };
  // The number in the failure message counts the start's own operation too. Typing 255 characters
  // makes 256 and no state section; typing 256 makes 257 and the section appears.
  for (const Case c : {Case{255, false}, Case{256, true}, Case{1, false}}) {
    DorvDoc doc = test::new_doc(kA);
    test::text_insert_commit(doc, 0, "s");  // the start, (kA, 0)
    test::text_insert_commit(doc, 1, std::string(c.after, 'x'));
    const Bytes blob = test::export_of(doc, shallow_at(Frontiers(ID{kA, 0})));
    const test::Sections s = test::sections_of(blob);
    EXPECT_EQ(s.state.has_value(), c.state) << c.after + 1 << " operations after the start";
    EXPECT_EQ(frontiers_under(s.shallow, "fr"), Frontiers(ID{kA, 0}));
    EXPECT_EQ(frontiers_under(s.oplog, "sf"), Frontiers(ID{kA, 0}));
    const DorvDoc copy = imported(blob, kB);
    // This must hold whichever way the blob went: with a state section or without one, the copy
    // ends up with the same text and version.
    EXPECT_EQ(text_of(copy), text_of(doc));
    EXPECT_EQ(test::vv_of(copy), test::vv_of(doc));
  }
}

TEST(ShallowExport, ATrimmedSnapshotImportsAndTakesLaterUpdates) {
  DorvDoc doc = test::edited_doc(kA);
  const Frontiers middle = doc->oplog->lock()->frontiers();
  // Position 11 is the end of "hello world", so this edit is the part of the history that lies
  // after the start.
  test::text_insert_commit(doc, 11, "!");
  const Bytes blob = test::export_of(doc, shallow_at(middle));
  DorvDoc copy = imported(blob, kB);
  EXPECT_EQ(test::values_of(copy), test::values_of(doc));
  EXPECT_EQ(copy->oplog->lock()->dag().shallow_root_frontiers(), middle);

  test::text_insert_commit(doc, 0, "> ");
  test::map_set_commit(doc, "k2", DorvValue("v"));
  // The updates are cut at the copy's current version, so they hold just what it lacks. That
  // vector is taken anew for each exchange because both documents have moved since the last one.
  test::import_ok(copy, test::export_of(doc, ExportMode::updates(test::vv_of(copy))));
  EXPECT_EQ(test::values_of(copy), test::values_of(doc));
  EXPECT_EQ(text_of(copy), "> hello world!");
  // And the other way: an edit on the trimmed copy reaches the full one.
  test::text_insert_commit(copy, 0, "# ");
  test::import_ok(doc, test::export_of(copy, ExportMode::updates(test::vv_of(doc))));
  EXPECT_EQ(test::values_of(doc), test::values_of(copy));
}

TEST(ShallowExport, ConcurrentHeadsStartAtTheirAncestor) {
  DorvDoc a = test::new_doc(kA);
  test::text_insert_commit(a, 0, "base ");
  DorvDoc b = imported(test::snapshot_of(a), kB);
  // Neither side has seen the other's edit yet. Peer kA goes on from counter 5 while kB starts at
  // 0, which makes the two heads concurrent once b's updates are imported.
  test::text_insert_commit(a, 5, "from a");
  test::text_insert_commit(b, 0, "from b ");
  test::import_ok(a, test::export_of(b, ExportMode::updates(test::vv_of(a))));
  const Frontiers heads = a->oplog->lock()->frontiers();
  ASSERT_EQ(heads.size(), 2u);

  // Two heads are asked for as the start, but the history is cut at one operation both include.
  // "base " took counters 0..4 of kA, so that is (kA, 4).
  const test::Sections s = test::sections_of(test::export_of(a, shallow_at(heads)));
  EXPECT_EQ(frontiers_under(s.shallow, "fr"), Frontiers(ID{kA, 4}));
  EXPECT_EQ(frontiers_under(s.oplog, "sf"), Frontiers(ID{kA, 4}));
  EXPECT_EQ(frontiers_under(s.oplog, "fr"), heads);

  // The state-only export at both heads starts there too and carries the
  // changes to both.
  const Bytes only = test::export_of(a, state_only(heads));
  const test::Sections o = test::sections_of(only);
  EXPECT_EQ(frontiers_under(o.shallow, "fr"), Frontiers(ID{kA, 4}));
  EXPECT_EQ(frontiers_under(o.oplog, "fr"), heads);
  ASSERT_TRUE(o.state.has_value());
  EXPECT_EQ(text_of(imported(only, kB + 2)), text_of(a));
}

// Without a state section the copy replays the history after the start onto
// the start's text; edits of another peer anchored anywhere on it, the
// start's own operation among them, land where they did in the original.
TEST(ShallowExport, EditsAfterTheStartReplayOntoItsText) {
  struct Case {
    std::uint32_t b_at;  // where the other peer types, in "base "
    std::string b_text;
    std::uint32_t a_at;  // the starting peer's own later edit (none when a_text is empty)
    std::string a_text;
    std::string want;
  };
  // `a_at` counts in "base " alone, since that edit is made before b's arrives: "from a" at 5
  // still lands at the end when "~" goes in at 2. In the last case both peers type at 5, and kA's
  // "a" comes before kB's "b".
  const Case cases[] = {
      {5, "from b ", 0, "", "base from b "},  // after the start's own operation
      {4, "+", 0, "", "base+ "},              // before it
      {0, "from b ", 0, "", "from b base "},
      {2, "~", 5, "from a", "ba~se from a"},
      {5, "b", 5, "a", "base ab"},  // both after the start's operation
  };
  for (const Case& c : cases) {
    DorvDoc a = test::new_doc(kA);
    test::text_insert_commit(a, 0, "base ");  // (kA, 0..4); the start is (kA, 4)
    DorvDoc b = imported(test::snapshot_of(a), kB);
    test::text_insert_commit(b, c.b_at, c.b_text);
    if (!c.a_text.empty())
      test::text_insert_commit(a, c.a_at, c.a_text);
    test::import_ok(a, test::export_of(b, ExportMode::updates(test::vv_of(a))));
    // The full document is checked first, so that a mismatch in the copy further down points at
    // the replay and not at the merge.
    ASSERT_EQ(text_of(a), c.want);

    const Bytes blob = test::export_of(a, shallow_at(Frontiers(ID{kA, 4})));
    // With a state section in the blob the copy would not have to replay, and the case would prove
    // nothing, so this stops the test.
    ASSERT_FALSE(test::sections_of(blob).state.has_value()) << c.want;
    DorvDoc copy = imported(blob, kB + 1);
    EXPECT_EQ(text_of(copy), c.want);
    EXPECT_EQ(test::vv_of(copy), test::vv_of(a)) << c.want;
    // And the trimmed copy goes on merging with the full one.
    test::text_insert_commit(a, 0, ">");
    test::import_ok(copy, test::export_of(a, ExportMode::updates(test::vv_of(copy))));
    EXPECT_EQ(text_of(copy), ">" + c.want);
  }
}

TEST(ShallowExport, ATrimmedDocumentAtItsOwnStartReusesItsStoredStartBytes) {
  DorvDoc doc = test::edited_doc(kA);
  const Frontiers start = doc->oplog->lock()->frontiers();
  test::text_insert_commit(doc, 0, "a");
  const Bytes blob = test::export_of(doc, shallow_at(start));
  const Bytes stored_root = test::sections_of(blob).shallow;
  DorvDoc copy = imported(blob, kB);

  // The rounds add up on the same copy. After the first there are 1 + 10 = 11 operations past the
  // start and no state section; after the second there are 311, which is over the limit.
  for (const std::size_t more : {std::size_t{10}, std::size_t{300}}) {
    test::text_insert_commit(copy, 0, std::string(more, 'y'));
    const test::Sections again = test::sections_of(test::export_of(copy, shallow_at(start)));
    // Byte equality, not just equal values: the start section is the one the copy was imported
    // with, however much was typed since.
    EXPECT_EQ(again.shallow, stored_root) << more;
    EXPECT_EQ(again.state.has_value(), more == 300) << more;
    EXPECT_EQ(text_of(imported(test::export_of(copy, shallow_at(start)), kB + 1)), text_of(copy));
    // The full snapshot of a trimmed document is its shallow one.
    EXPECT_EQ(test::snapshot_of(copy), test::export_of(copy, shallow_at(start)));
  }
}

TEST(ShallowExport, EveryExportPutsTheDocumentBack) {
  const ExportMode modes[] = {shallow_at(Frontiers(ID{kA, 2})), state_only(Frontiers(ID{kA, 6})),
                              state_only(std::nullopt), snapshot_at(Frontiers(ID{kA, 3}))};
  for (const bool detach : {false, true}) {
    DorvDoc doc = test::edited_doc(kA);
    int events = 0;
    Subscription subscription =
        doc.subscribe_root(std::make_shared<const std::function<void(const DiffEvent&)>>(
            [&](const DiffEvent&) { ++events; }));
    const Frontiers latest = doc->oplog->lock()->frontiers();
    // The version the state shows before the exports, which each of them must restore. (kA, 4) is
    // older than the latest version, so the detached round has something to lose if an export
    // returned to the latest.
    const Frontiers shown = detach ? Frontiers(ID{kA, 4}) : latest;
    if (detach) {
      // The subscription is already counting, so the move is made without emitting. Otherwise the
      // final check for zero events would count the setup and not the exports.
      auto moved =
          doc->with_barrier([&] { return doc._checkout_without_emitting(shown, false, false); });
      ASSERT_TRUE(moved) << moved.error().message();
    }
    const auto values = test::values_of(doc);
    for (const ExportMode& mode : modes) {
      // The modes run one after another on the same document, so a mode that left it moved would
      // also disturb the next. The name tells which one failed.
      const auto name = encoding::to_string(mode) + (detach ? " detached" : " attached");
      ASSERT_FALSE(test::export_of(doc, mode).empty()) << name;
      EXPECT_EQ(doc->detached.load(), detach) << name;
      EXPECT_EQ(doc->state->lock()->frontiers(), shown) << name;
      EXPECT_EQ(test::values_of(doc), values) << name;
    }
    // Exports may move the state to other versions on their way, but subscribers must hear nothing
    // of it.
    EXPECT_EQ(events, 0);
  }
}

TEST(StateOnlyExport, ALinearHistoryKeepsOnlyItsLastOperation) {
  DorvDoc doc = test::edited_doc(kA);
  const Frontiers latest = doc->oplog->lock()->frontiers();
  const Bytes blob = test::export_of(doc, state_only(std::nullopt));
  const test::Sections s = test::sections_of(blob);
  // The start is the latest operation itself, so the kept history still holds that one operation
  // and is not empty.
  EXPECT_EQ(frontiers_under(s.oplog, "sf"), latest);
  EXPECT_EQ(frontiers_under(s.shallow, "fr"), latest);
  EXPECT_EQ(container_entries(s.shallow), 3u);  // "t", "m" and "l" at the latest version
  // The section is present although a single operation is kept, so the 256-operation limit of the
  // shallow export does not apply here. It has no container entries because nothing changed after
  // the start.
  ASSERT_TRUE(s.state.has_value());
  EXPECT_EQ(container_entries(*s.state), 0u) << "every state equals the start's";
  const DorvDoc copy = imported(blob, kB);
  EXPECT_EQ(test::values_of(copy), test::values_of(doc));
  // Only the last operation's change, from that operation on.
  const auto changes = test::changes_of(copy);
  ASSERT_EQ(changes.size(), 1u);
  // A linear history has one head, which as_single() relies on. The change begins at that head and
  // is one atom long, so nothing before it came along.
  EXPECT_EQ(changes[0].id, *latest.as_single());
  EXPECT_EQ(changes[0].atom_len(), 1);
}

TEST(StateOnlyExport, AnOlderVersionIsExportedAsItWas) {
  DorvDoc doc = test::edited_doc(kA);
  // Counters 0..4 are the five letters, so the version ends right after the "o".
  const Frontiers at{ID{kA, 4}};  // "hello" only
  const Bytes blob = test::export_of(doc, state_only(at));
  const DorvDoc copy = imported(blob, kB);
  EXPECT_EQ(text_of(copy), "hello");
  // The copy's history ends at the requested version as well; the source's later operations don't
  // travel as pending changes to catch up on.
  EXPECT_EQ(copy->oplog->lock()->frontiers(), at);
}

TEST(AtVersionExport, AtTheLatestVersionItHoldsWhatTheFullSnapshotHolds) {
  DorvDoc doc = test::edited_doc(kA);
  const Bytes full = test::snapshot_of(doc);
  const Frontiers latest = doc->oplog->lock()->frontiers();
  const Bytes at = test::export_of(doc, snapshot_at(latest));
  const test::Sections s = test::sections_of(at);
  const test::Sections f = test::sections_of(full);
  // An empty start section marks a history that goes back to the beginning, unlike the trimmed
  // exports above.
  EXPECT_TRUE(s.shallow.empty());
  ASSERT_TRUE(s.state.has_value());
  // The state sections are compared byte for byte. The histories are compared by version and
  // values instead, as their changes may be split differently.
  EXPECT_EQ(s.state, f.state);
  const DorvDoc from_full = imported(full, kB);
  const DorvDoc from_at = imported(at, kB);
  // The same operations (a forked history joins changes its store may join).
  EXPECT_EQ(from_at->oplog->lock()->frontiers(), from_full->oplog->lock()->frontiers());
  EXPECT_EQ(test::values_of(from_at), test::values_of(from_full));
  EXPECT_EQ(test::vv_of(from_at), test::vv_of(doc));
}

TEST(AtVersionExport, AnOlderVersionHasItsHistoryAndState) {
  DorvDoc doc = test::edited_doc(kA);
  const Bytes at = test::export_of(doc, snapshot_at(Frontiers(ID{kA, 5})));
  const DorvDoc copy = imported(at, kB);
  // The frontiers names the last operation included and the vector the first one left out, so (kA,
  // 5) becomes {kA: 6}.
  EXPECT_EQ(test::vv_of(copy), (VersionVector{{kA, 6}}));
  EXPECT_EQ(text_of(copy), "hello");
  // The map already has its final value at this version, while the text is still without the rest
  // of "hello world".
  EXPECT_EQ(test::value_of(copy, "m", ContainerType::map()),
            test::value_of(doc, "m", ContainerType::map()));
}

TEST(AtVersionExport, ATrimmedDocumentIsRefused) {
  DorvDoc doc = test::edited_doc(kA);
  const Frontiers start = doc->oplog->lock()->frontiers();
  test::text_insert_commit(doc, 0, "a");
  DorvDoc copy = imported(test::export_of(doc, shallow_at(start)), kB);
  const Frontiers latest = copy->oplog->lock()->frontiers();
  // The version asked for is the copy's latest, so the refusal is about the document being trimmed
  // and not about a version it can't reach. It comes back as an error value and leaves the
  // document attached.
  auto refused = copy->export_blob(snapshot_at(latest));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Export failed: Not implemented: fork_at on shallow docs");
  EXPECT_FALSE(copy->detached.load());
}

TEST(ShallowExport, AContainerOfAnUnknownKindIsRefused) {
  DorvDoc doc = test::edited_doc(kA);
  const Frontiers latest = doc->oplog->lock()->frontiers();
  const auto future = common::ContainerType::unknown(9);
  ASSERT_TRUE(future.has_value());
  // The container is put straight into the state store without an operation, so the history and
  // its latest version stay as they were and the state alone triggers the refusal.
  ASSERT_TRUE(doc->state->lock()->store().ensure_container(
      common::ContainerID::new_root("later", *future)));
  const ExportMode modes[] = {shallow_at(Frontiers(ID{kA, 2})), state_only(std::nullopt),
                              snapshot_at(latest)};
  for (const ExportMode& mode : modes) {
    auto refused = doc->export_blob(mode);
    ASSERT_FALSE(refused) << encoding::to_string(mode);
    EXPECT_EQ(refused.error().message(),
              "Cannot export shallow snapshot with unknown container type. Please upgrade the "
              "Dorv version.")
        << encoding::to_string(mode);
    // The same document serves all three modes, so each refusal has to leave it at the latest
    // version and attached, as a successful export would.
    EXPECT_EQ(doc->state->lock()->frontiers(), latest);
    EXPECT_FALSE(doc->detached.load());
  }
}

}  // namespace
}  // namespace dorv::internal
