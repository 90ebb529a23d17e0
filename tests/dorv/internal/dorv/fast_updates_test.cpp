// The body of update blobs: the two writers (after a version, inside spans),
// the reader's trimming, order and refusals, and the update blob a commit
// hands to local-update subscribers.
#include "dorv/internal/encoding/fast_updates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blob_edits.h"
#include "dorv/common/leb128.h"

namespace dorv::internal {
namespace {

using common::ContainerType;
using common::ID;
using common::IdSpan;
using common::PeerID;
using test::Bytes;
using test::ChangeKey;

// Writes a small history of two peers into update bodies and reads them back, comparing the peer,
// start and length of each change. A body is a run of blocks, each preceded by its length in
// ULEB128, and the helpers return it bare, without a blob header. The reader is given a history to
// trim against, so most tests hand it an empty one to see a body as written. Only the subscriber
// test deals with whole blobs, header and checksum included.
constexpr PeerID kA = 11;
constexpr PeerID kB = 22;

// A history of changes by A (3 and 4 atoms), B (5), A (2); merge interval 0
// so each commit stays its own change.
DorvDoc three_commits_doc() {
  DorvDoc doc;
  // Stored before auto commit starts, so the setting is in force from the first commit on.
  doc->config.merge_interval()->store(-1);
  doc->start_auto_commit();
  EXPECT_TRUE(doc->set_peer_id(kA));
  test::append_and_commit(doc, "abc");
  test::append_and_commit(doc, "defg");
  EXPECT_TRUE(doc->set_peer_id(kB));
  test::append_and_commit(doc, "hijkl");
  // Back to A: "mn" continues A's counters at 7 but comes after B's change and depends on it. That
  // is why A's atoms 7 and 8 stay a change of their own in the expected values below.
  EXPECT_TRUE(doc->set_peer_id(kA));
  test::append_and_commit(doc, "mn");
  return doc;
}

Bytes updates_from(const DorvDoc& doc, const VersionVector& from) {
  Bytes body;
  // This writer takes the document itself, and no lock is held here. The span writer below takes a
  // history that the caller has locked for the length of the call.
  fast_snapshot::encode_updates(*doc.inner(), from, body);
  return body;
}

Bytes updates_in(const DorvDoc& doc, std::vector<IdSpan> spans) {
  Bytes body;
  fast_snapshot::encode_updates_in_range(*doc->oplog->lock(), spans, body);
  return body;
}

// Decoded against an empty history: (peer, start, atoms) of each change.
std::vector<std::tuple<PeerID, common::Counter, common::Counter>> ranges_in(const Bytes& body) {
  DorvDoc empty;
  auto changes =
      fast_snapshot::decode_updates(*empty->oplog->lock(), bytes::BytesSlice::from_vector(body));
  EXPECT_TRUE(changes.has_value()) << (changes ? "" : changes.error().message());
  std::vector<std::tuple<PeerID, common::Counter, common::Counter>> out;
  // After a failed decode the loop runs over an empty list, so the test reports the error above
  // and does not read a missing value.
  for (const Change& c : changes.value_or(std::vector<Change>{})) {
    out.emplace_back(c.id.peer, c.id.counter, c.atom_len());
  }
  // The reader returns changes in Lamport order. Sorting by peer and start lets the expected lists
  // be written without regard to that.
  std::sort(out.begin(), out.end());
  return out;
}

IdSpan span(PeerID peer, common::Counter start, common::Counter end) {
  return {peer, common::CounterSpan{start, end}};
}

TEST(FastUpdates, WritersSelectWhatTheVersionOrTheSpansLack) {
  const DorvDoc doc = three_commits_doc();
  const VersionVector vv = doc->oplog->lock()->vv();
  // A has 3 + 4 + 2 = 9 atoms and B has 5; the cases below count on these ends.
  ASSERT_EQ(vv, (VersionVector{{kA, 9}, {kB, 5}}));
  using R = std::vector<std::tuple<PeerID, common::Counter, common::Counter>>;
  struct Case {
    const char* name;
    Bytes body;
    R expected;
  };
  // Spans cut changes at both ends: A 2..8 takes 2..7 from the first run, 5 atoms, and 7..8 from
  // the last change, 1 atom. The backwards span from 7 to 1 holds 7 down to 2 and so gives the
  // same. The overlapping spans 4..8, 0..5 and 6..9 join to 0..9 with each atom written once,
  // while the gap between 0..2 and 7..9 stays unfilled.
  const std::vector<Case> cases = {
      {"from the own version", updates_from(doc, vv), {}},
      {"from a version above the history", updates_from(doc, {{kA, 20}, {kB, 7}, {99, 3}}), {}},
      {"from nothing", updates_from(doc, {}), {{kA, 0, 7}, {kA, 7, 2}, {kB, 0, 5}}},
      {"from the middle of a change",
       updates_from(doc, {{kA, 5}, {kB, 5}}),
       {{kA, 5, 2}, {kA, 7, 2}}},
      {"a negative counter counts as 0",
       updates_from(doc, {{kA, -4}, {kB, 5}}),
       {{kA, 0, 7}, {kA, 7, 2}}},
      {"one peer only", updates_from(doc, {{kA, 9}}), {{kB, 0, 5}}},
      {"a span", updates_in(doc, {span(kA, 2, 8)}), {{kA, 2, 5}, {kA, 7, 1}}},
      {"a span written backwards", updates_in(doc, {span(kA, 7, 1)}), {{kA, 2, 5}, {kA, 7, 1}}},
      {"spans past the history", updates_in(doc, {span(kB, 3, 50), span(77, 0, 4)}), {{kB, 3, 2}}},
      {"empty and negative spans",
       updates_in(doc, {span(kA, 4, 4), span(kA, -5, 0), span(kB, -1, -9)}),
       {}},
      {"a negative start", updates_in(doc, {span(kB, -3, 2)}), {{kB, 0, 2}}},
      {"overlapping spans",
       updates_in(doc, {span(kA, 4, 8), span(kA, 0, 5), span(kA, 6, 9)}),
       {{kA, 0, 7}, {kA, 7, 2}}},
      {"a gap between two spans of one peer",
       updates_in(doc, {span(kA, 7, 9), span(kA, 0, 2)}),
       {{kA, 0, 2}, {kA, 7, 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranges_in(c.body), c.expected) << c.name;
  }
  // The first case shows only that no change decodes; this one shows that the body has no bytes at
  // all.
  EXPECT_TRUE(updates_from(doc, vv).empty());
  // Forwards or backwards, one span gives the same bytes.
  EXPECT_EQ(updates_in(doc, {span(kA, 9, 4)}), updates_in(doc, {span(kA, 5, 10)}));
}

TEST(FastUpdates, BlocksGoInAscendingOrderOfTheirFirstChange) {
  const DorvDoc doc = three_commits_doc();
  const Bytes body = updates_from(doc, {});
  bytes::ByteView rest(body);
  std::vector<ID> firsts;
  DorvDoc empty;
  while (!rest.empty()) {
    // Reading the length also moves rest past it, so the next *len bytes are exactly one block.
    const auto len = common::read_uleb128_u64(rest);
    ASSERT_TRUE(len.has_value());
    auto changes = ChangeStore::decode_block_bytes(bytes::BytesSlice::from_bytes(rest.first(*len)),
                                                   empty->arena, {});
    ASSERT_TRUE(changes.has_value());
    firsts.push_back(changes->front().id);
    rest = rest.subspan(*len);
  }
  // Two blocks for three runs of changes: A's block also carries its last change, which is later
  // than all of B's. Blocks are therefore placed by their first change, and a reader can't take
  // stream order for causal order.
  EXPECT_EQ(firsts, (std::vector<ID>{{kA, 0}, {kB, 0}}));
}

TEST(FastUpdates, ReaderSortsByLamportAcrossBlocksAndKeepsEverything) {
  const DorvDoc doc = three_commits_doc();
  auto changes = fast_snapshot::decode_updates(
      *DorvDoc()->oplog->lock(), bytes::BytesSlice::from_vector(updates_from(doc, {})));
  ASSERT_TRUE(changes.has_value());
  std::vector<PeerID> peers;
  std::vector<common::Lamport> lamports;
  for (const Change& c : *changes) {
    peers.push_back(c.id.peer);
    lamports.push_back(c.lamport);
  }
  // A's first run (its two first changes joined: they continue each other),
  // B's, A's last: the stream had A's block first.
  EXPECT_EQ(peers, (std::vector<PeerID>{kA, kB, kA}));
  // A's first 7 atoms take Lamport 0 to 6, B's 5 atoms 7 to 11, and so A's last change starts at
  // 12.
  EXPECT_EQ(lamports, (std::vector<common::Lamport>{0, 7, 12}));
  // A's last change names only B 4 as dependency; A 6 is reached through B's own dependency.
  EXPECT_EQ(test::keys_of(*changes),
            (std::vector<ChangeKey>{
                {kA, 0, 7, 0, {}}, {kB, 0, 5, 7, {ID{kA, 6}}}, {kA, 7, 2, 12, {ID{kB, 4}}}}));
}

TEST(FastUpdates, ReaderCutsWhatTheHistoryAlreadyHolds) {
  const DorvDoc source = three_commits_doc();
  // A history holding A's first two atoms, as from an import.
  DorvDoc receiver;
  {
    // The inner block gives the lock back before the history is locked again below.
    auto oplog = receiver->oplog->lock();
    auto decoded = fast_snapshot::decode_updates(
        *oplog, bytes::BytesSlice::from_vector(updates_in(source, {span(kA, 0, 2)})));
    ASSERT_TRUE(decoded.has_value());
    for (Change& c : *decoded) {
      ASSERT_TRUE(oplog->insert_imported_change(std::move(c)));
    }
  }
  auto oplog = receiver->oplog->lock();
  // The cut expected below rests on the history ending at exactly A 2.
  ASSERT_EQ(oplog->vv(), (VersionVector{{kA, 2}}));
  auto rest = fast_snapshot::decode_updates(
      *oplog, bytes::BytesSlice::from_vector(updates_from(source, {})));
  ASSERT_TRUE(rest.has_value());
  // The Lamport value is kept too, because a cut must move it along with the counter: A 0..7 at
  // Lamport 0, cut at 2, becomes 5 atoms from counter 2 at Lamport 2.
  std::vector<std::tuple<PeerID, common::Counter, common::Counter, common::Lamport>> got;
  for (const Change& c : *rest) {
    got.emplace_back(c.id.peer, c.id.counter, c.atom_len(), c.lamport);
  }
  // The change overlapping the history's end comes back cut there.
  EXPECT_EQ(got,
            (std::vector<std::tuple<PeerID, common::Counter, common::Counter, common::Lamport>>{
                {kA, 2, 5, 2}, {kB, 0, 5, 7}, {kA, 7, 2, 12}}));
  // A body of what it holds already comes back empty.
  auto none = fast_snapshot::decode_updates(
      *oplog, bytes::BytesSlice::from_vector(updates_in(source, {span(kA, 0, 2)})));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(FastUpdates, ReaderRefusals) {
  const Bytes good = updates_from(three_commits_doc(), {});
  Bytes huge_length;
  // This is a well-formed length that fits 64 bits, so reading it succeeds and the refusal has to
  // come from adding it to the position.
  common::put_uleb128(huge_length, std::numeric_limits<std::uint64_t>::max());
  // Nine bytes of 0xFF carry 63 bits and ask for more; the 0x02 in the tenth would set bit 64, one
  // past the top.
  Bytes over_64_bits(9, 0xFF);
  over_64_bits.push_back(0x02);
  Bytes truncated_good(good.begin(), good.end() - 1);
  Bytes good_then_junk = good;
  // 0x80 announces a further byte that never comes. The intact blocks in front don't help: the
  // body is refused as a whole.
  good_then_junk.push_back(0x80);
  struct Case {
    const char* name;
    Bytes body;
    std::string expected;
  };
  const std::string kLength = "Decode error: (decode_updates: invalid block length)";
  const std::string kTruncated = "Decode error: (decode_updates: truncated block payload)";
  const std::vector<Case> cases = {
      {"0x80", {0x80}, kLength},
      {"a length over 64 bits", over_64_bits, kLength},
      {"a length running past the end of 64 bits", huge_length,
       "Decode error: (decode_updates: block length overflow)"},
      {"5 then 3 bytes", {5, 1, 2, 3}, kTruncated},
      {"a real body short by a byte", truncated_good, kTruncated},
      {"a real body and half a length", good_then_junk, kLength},
  };
  // All the refused bodies are read against this one document, so the check of its version at the
  // end covers every one of them.
  DorvDoc doc;
  for (const Case& c : cases) {
    auto decoded =
        fast_snapshot::decode_updates(*doc->oplog->lock(), bytes::BytesSlice::from_vector(c.body));
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded.error().message(), c.expected) << c.name;
  }
  // An empty block goes to the block parser, which refuses it.
  auto empty_block =
      fast_snapshot::decode_updates(*doc->oplog->lock(), bytes::BytesSlice::from_vector({0}));
  ASSERT_FALSE(empty_block.has_value());
  EXPECT_EQ(empty_block.error().message().find("decode_updates"), std::string::npos);
  // An empty body carries nothing.
  auto nothing = fast_snapshot::decode_updates(*doc->oplog->lock(), bytes::BytesSlice());
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->empty());
  // Nothing of a refused body reached the history.
  EXPECT_TRUE(doc->oplog->lock()->vv().empty());
}

TEST(FastUpdates, EachCommitHandsItsChangeToLocalUpdateSubscribers) {
  DorvDoc doc;
  doc->start_auto_commit();
  ASSERT_TRUE(doc->set_peer_id(kA));
  std::vector<Bytes> received;
  auto sub = doc.subscribe_local_update([&](const Bytes& blob) {
    received.push_back(blob);
    return true;
  });
  test::append_and_commit(doc, "hello");
  test::commit(doc);  // nothing to commit: no blob
  test::append_and_commit(doc, "!!");
  // Three commits were asked for, but the empty one in the middle must not produce a blob.
  ASSERT_EQ(received.size(), 2u);
  std::vector<std::pair<common::Counter, common::Counter>> got;
  for (const Bytes& blob : received) {
    auto parsed = encoding::parse_header_and_body(blob, true);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->mode, encoding::EncodeMode::FastUpdates);
    // The checksum field takes the 16 bytes from offset 4 on. In this mode only its last four are
    // used, and the first twelve stay zero.
    EXPECT_EQ(Bytes(blob.begin() + 4, blob.begin() + 16), Bytes(12, 0));
    auto changes = fast_snapshot::decode_updates(*DorvDoc()->oplog->lock(),
                                                 bytes::BytesSlice::from_bytes(parsed->body));
    ASSERT_TRUE(changes.has_value());
    // A blob carries its own commit alone: the second starts at counter 5 and does not repeat
    // "hello".
    ASSERT_EQ(changes->size(), 1u);
    got.emplace_back(changes->front().id.counter, changes->front().atom_len());
  }
  EXPECT_EQ(got, (std::vector<std::pair<common::Counter, common::Counter>>{{0, 5}, {5, 2}}));
  // The blob of the second commit is the range export of its span.
  Bytes expected;
  encoding::write_header(expected, encoding::EncodeMode::FastUpdates);
  fast_snapshot::encode_updates_in_range(*doc->oplog->lock(), std::vector<IdSpan>{span(kA, 5, 7)},
                                         expected);
  // The checksum comes last because it is computed from bytes that must already be in place.
  encoding::fill_checksum(expected);
  EXPECT_EQ(received[1], expected);
}

}  // namespace
}  // namespace dorv::internal
