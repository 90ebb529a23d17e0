// The change store as bytes: block forms, the flush, the store's image and
// the images of a version range, the checked import of an image, lazy
// lookups over stored blocks with their warnings, trimming against a known
// version, the rollback of an import and the root names of stored history.
#include <gtest/gtest.h>

#include "block_fixture.h"
#include "dag_fixture.h"
#include "image_fixture.h"

namespace dorv::internal {
namespace {

using common::DorvError;
using common::ID;
using testing::Bytes;
using testing::DagFixture;
using testing::ImageBuilder;

constexpr common::PeerID A = 1;
constexpr common::PeerID B = 2;

// A's chain of `n` changes of `len` atoms each (lamport = counter).
std::vector<Change> chain(DagFixture& f, common::PeerID peer, int n, std::uint32_t len,
                          common::Counter from = 0) {
  // Neighbours are linked by a dependency on the atom before; a change at counter 0 has none. For
  // example chain(f, A, 1, 5, 5) is the one change A 5..10 at lamport 5, depending on A 4, which
  // the caller has to supply.
  std::vector<Change> out;
  for (int i = 0; i < n; ++i) {
    const common::Counter c = from + i * static_cast<common::Counter>(len);
    out.push_back(f.change(peer, c, static_cast<common::Lamport>(c), len,
                           c > 0 ? Frontiers(ID{peer, c - 1}) : Frontiers()));
  }
  return out;
}

bool is_corruption(const DorvError& e) {
  return e.is<DorvError::DecodeDataCorruptionError>();
}

TEST(ChangeStoreImage, BlockFormsMoveBetweenBytesAndChanges) {
  DagFixture f;
  const auto changes = chain(f, A, 3, 4);
  const Bytes encoded = encode_block(changes, f.arena);
  // Building a block from bytes reads its ranges and leaves the changes unparsed. It counts as
  // flushed, because its bytes are already the stored form, and their length serves as the size
  // estimate.
  auto block = ChangesBlock::from_bytes(bytes::BytesSlice::from_vector(encoded));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->peer, A);
  EXPECT_EQ(block->counter_first, 0);
  EXPECT_EQ(block->counter_end, 12);
  EXPECT_EQ(block->lamport_first, 0u);
  EXPECT_EQ(block->lamport_end, 12u);
  EXPECT_EQ(block->estimated_size, encoded.size());
  EXPECT_TRUE(block->flushed);
  EXPECT_FALSE(block->changes);

  // Nodes from the header alone equal those of the parsed changes.
  auto shared = std::make_shared<ChangesBlock>(*block);
  // Has to run before ensure_changes, while the block holds bytes only, or both node lists would
  // come from parsed changes and the comparison would prove nothing.
  const auto header_nodes = shared->iter_dag_nodes();
  // The second owner is what forces the copy. ensure_changes takes the pointer by reference and
  // lets it point to the parsed copy, so readers still holding the old block never see it change.
  const SharedBlock held = shared;
  ASSERT_TRUE(ChangesBlock::ensure_changes(shared, f.arena));
  EXPECT_FALSE(held->changes) << "a shared block is copied before it is parsed";
  // Parsing keeps the bytes next to the changes, which is why turning back into bytes can reuse
  // them.
  ASSERT_TRUE(shared->changes && shared->bytes);
  EXPECT_EQ(shared->changes->size(), 3u);
  const auto parsed_nodes = shared->iter_dag_nodes();
  ASSERT_EQ(header_nodes.size(), parsed_nodes.size());
  for (std::size_t i = 0; i < header_nodes.size(); ++i) {
    EXPECT_EQ(header_nodes[i]->cnt, parsed_nodes[i]->cnt);
    EXPECT_EQ(header_nodes[i]->len, parsed_nodes[i]->len);
    EXPECT_EQ(header_nodes[i]->deps, parsed_nodes[i]->deps);
  }
  // Both → bytes keeps the bytes it was read from.
  const auto bytes_again = ChangesBlock::to_bytes(shared, f.arena);
  EXPECT_EQ(Bytes(bytes_again.bytes.begin(), bytes_again.bytes.end()), encoded);
  // to_bytes also replaces the caller's block with the form that holds bytes alone.
  EXPECT_FALSE(shared->changes);
  // Changes only → bytes encodes them.
  auto parsed_only = std::make_shared<ChangesBlock>();
  // Peer and changes are set by hand and the ranges stay at their defaults, so the equal bytes
  // below come from the changes alone.
  parsed_only->peer = A;
  parsed_only->changes = std::make_shared<const std::vector<Change>>(changes);
  const auto made = ChangesBlock::to_bytes(parsed_only, f.arena);
  EXPECT_EQ(Bytes(made.bytes.begin(), made.bytes.end()), encoded);
  EXPECT_NE(made.decoded_header(), nullptr);

  EXPECT_FALSE(ChangesBlock::from_bytes(bytes::BytesSlice::from_vector({1, 2, 3})));
}

TEST(ChangeStoreImage, EmptyStoreImageHoldsOnlyItsVersion) {
  DagFixture f;
  // An image of an empty history is still a valid image: the version and frontiers are stored, and
  // importing them gives empty ones and no start.
  const auto image = f.store.encode_all({}, {});
  ASSERT_TRUE(image);
  DagFixture g;
  const auto info = g.store.import_all(*image);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->vv.empty());
  EXPECT_TRUE(info->frontiers.empty());
  EXPECT_FALSE(info->start);
}

TEST(ChangeStoreImage, FlushWritesChangedBlocksOnce) {
  DagFixture f;
  for (const Change& c : chain(f, A, 2, 5)) {
    f.add(c);
  }
  const auto first = f.store.encode_all(f.dag->vv(), f.dag->frontiers());
  ASSERT_TRUE(first);
  // Kept as a pointer, so the check after the second export can compare identity: the same object
  // must still be in the store, not an equal copy.
  const auto block = *f.store.block_at(ID{A, 0});
  EXPECT_TRUE(block->flushed);
  EXPECT_FALSE(block->changes) << "a written block keeps only its bytes";
  const auto again = f.store.encode_all(f.dag->vv(), f.dag->frontiers());
  EXPECT_EQ(Bytes(first->begin(), first->end()), Bytes(again->begin(), again->end()));
  EXPECT_TRUE(f.store.block_at(ID{A, 0}).value() == block) << "an unchanged block is not rewritten";

  // Appending to the written block rewrites it under the same key.
  f.add(f.change(A, 10, 10, 3, ID{A, 9}));
  // The appended change goes into the same block, so the block's bytes are out of date and the
  // next export has to write it again.
  EXPECT_FALSE((*f.store.block_at(ID{A, 0}))->flushed);
  const auto third = f.store.encode_all(f.dag->vv(), f.dag->frontiers());
  ASSERT_TRUE(third);
  DagFixture g;
  ASSERT_TRUE(g.store.import_all(*third));
  EXPECT_EQ(g.store.external_vv(), (VersionVector{{A, 13}}));
  const auto last = g.store.get_change(ID{A, 12});
  ASSERT_TRUE(last);
  // Atom 12 lies in the change that starts at 10, so the appended change stayed a change of its
  // own. The single block shows that the rewrite replaced the stored one instead of adding a
  // second.
  EXPECT_EQ(last->change().id, (ID{A, 10}));
  EXPECT_EQ(g.store.block_count(), 1u);
}

// Images that must be refused, each against a fresh store that must stay
// empty and still take a sound image afterwards.
TEST(ChangeStoreImage, UnsoundImagesAreRefusedAndChangeNothing) {
  // This fixture only supplies changes and an arena to build images from; the imports go to a new
  // store in each case.
  DagFixture f;
  const auto a5 = chain(f, A, 1, 5);                      // A 0..5
  const auto a5_10 = chain(f, A, 1, 5, 5);                // A 5..10
  const auto a3_8 = chain(f, A, 1, 5, 3);                 // A 3..8
  const Change b_on_a7 = f.change(B, 0, 8, 2, ID{A, 7});  // B 0..2 after A 7
  // Its dependency A 2 has lamport 2, so a change after it needs at least 3; this one has 1.
  const Change b_low_lamport = f.change(B, 0, 1, 2, ID{A, 2});
  const VersionVector a_5{{A, 5}};
  const Frontiers fr_a4 = ID{A, 4};
  struct Case {
    const char* name;
    ImageBuilder image;
    bool decode_error = false;  // DecodeError rather than DecodeDataCorruptionError
  };
  // The base most faults start from: A 0..5 with the version and frontiers that belong to it. A
  // case that edits it spoils one part, so the refusal can have no other cause.
  const auto sound = [&] { return ImageBuilder().block(a5, f.arena).versions(a_5, fr_a4); };
  std::vector<Case> cases;
  cases.push_back({"not an image", ImageBuilder(), true});
  cases.push_back({"no vv", ImageBuilder().block(a5, f.arena).meta("fr", fr_a4.encode())});
  cases.push_back({"no fr", ImageBuilder().block(a5, f.arena).meta("vv", a_5.encode())});
  cases.push_back({"vv undecodable", sound().meta("vv", {0x05, 0x01})});
  cases.push_back({"fr undecodable", sound().meta("fr", {0x03})});
  cases.push_back({"sv undecodable", sound().meta("sv", {0x09})});
  cases.push_back({"sf undecodable", sound().meta("sf", {0x02, 0x01})});
  cases.push_back({"block under another key",
                   ImageBuilder().block(a5, f.arena, ID{A, 1}).versions(a_5, fr_a4)});
  cases.push_back(
      {"block that does not decode", sound().raw(testing::key_of(ID{A, 5}), {0xff, 0xff, 0xff})});
  // Each block's header is sound (its ranges, lamports and dependencies
  // check out) but one section of its ops is not.
  const std::pair<const char*, testing::BlockParts::Section> unparsable[] = {
      {"ops without their values", testing::BlockParts::values},
      {"ops without their rows", testing::BlockParts::ops},
      {"ops without their containers", testing::BlockParts::cids},
      {"ops with a key past its table", testing::BlockParts::keys},
      {"ops without their timestamps", testing::BlockParts::change_meta},
  };
  for (const auto& [name, section] : unparsable) {
    // The spoiled block is A 5..10 behind a sound A 0..5, with versions that match both. Its
    // dependency A 4 is therefore present, and only the spoiled section is left to be refused.
    auto parts = testing::BlockParts::split(encode_block(a5_10, f.arena));
    // The key table is swapped for two other bytes, while the remaining sections of the list are
    // simply emptied.
    parts.sections[section] = section == testing::BlockParts::keys ? Bytes{0x05, 0x61} : Bytes{};
    cases.push_back({name, ImageBuilder()
                               .block(a5, f.arena)
                               .raw(testing::key_of(ID{A, 5}), parts.bytes())
                               .versions({{A, 10}}, ID{A, 9})});
  }
  // The second block is A 6..11, so counter 5 is in neither block even though the version claims
  // everything below 11.
  cases.push_back({"gap between blocks", ImageBuilder()
                                             .block(a5, f.arena)
                                             .block(chain(f, A, 1, 5, 6), f.arena)
                                             .versions({{A, 11}}, ID{A, 10})});
  // A 0..5 and A 3..8 both hold the counters 3 and 4.
  cases.push_back(
      {"overlapping blocks",
       ImageBuilder().block(a5, f.arena).block(a3_8, f.arena).versions({{A, 8}}, ID{A, 7})});
  cases.push_back(
      {"vv beyond the blocks", ImageBuilder().block(a5, f.arena).versions({{A, 8}}, ID{A, 4})});
  cases.push_back(
      {"vv short of the blocks", ImageBuilder().block(a5, f.arena).versions({{A, 3}}, ID{A, 2})});
  cases.push_back({"vv names a peer without blocks",
                   ImageBuilder().block(a5, f.arena).versions({{A, 5}, {B, 2}}, fr_a4)});
  cases.push_back({"negative counter in vv",
                   ImageBuilder().block(a5, f.arena).versions({{A, 5}, {B, -1}}, fr_a4)});
  // B's change depends on A 7, but A's blocks end at 5.
  cases.push_back({"dependency outside the image", ImageBuilder()
                                                       .block(a5, f.arena)
                                                       .block({b_on_a7}, f.arena)
                                                       .versions({{A, 5}, {B, 2}}, ID{B, 1})});
  cases.push_back({"dependency not earlier in lamport", ImageBuilder()
                                                            .block(a5, f.arena)
                                                            .block({b_low_lamport}, f.arena)
                                                            .versions({{A, 5}, {B, 2}}, ID{B, 1})});
  // A 0..5 uses the lamports 0 to 4 and the next change of A starts at 4 again. Its dependency B 0
  // has lamport 0, which is earlier, so only the peer's own order is broken.
  cases.push_back({"a peer's lamport repeated in its block",
                   ImageBuilder()
                       .block({a5[0], f.change(A, 5, 4, 1, ID{B, 0})}, f.arena)
                       .block({f.change(B, 0, 0, 1, {})}, f.arena)
                       .versions({{A, 6}, {B, 1}}, ID{A, 5})});
  // The second block starts at lamport 2 although the first reached 4. The change has no
  // dependencies, so a check of dependencies alone would miss it.
  cases.push_back({"a peer's lamport falling from block to block",
                   ImageBuilder()
                       .block(a5, f.arena)
                       .block({f.change(A, 5, 2, 1, {})}, f.arena)
                       .versions({{A, 6}}, ID{A, 5})});
  cases.push_back({"fr outside the image", sound().meta("fr", Frontiers(ID{A, 9}).encode())});
  // A start may name just one id; A 5 alone would fit this image.
  cases.push_back({"start of two ids", ImageBuilder()
                                           .block(a5_10, f.arena)
                                           .versions({{A, 10}}, ID{A, 9})
                                           .start({{A, 5}}, Frontiers{ID{A, 5}, ID{B, 0}})});
  // The start version says that A's first kept atom is 5, and the start id has to be that atom,
  // not the one after it.
  cases.push_back({"start id not the first kept op", ImageBuilder()
                                                         .block(a5_10, f.arena)
                                                         .versions({{A, 10}}, ID{A, 9})
                                                         .start({{A, 5}}, ID{A, 6})});
  cases.push_back({"start id the image does not hold", ImageBuilder()
                                                           .block(a5_10, f.arena)
                                                           .versions({{A, 10}}, ID{A, 9})
                                                           .start({{A, 5}, {B, 0}}, ID{B, 0})});
  // The start says that everything below A 5 was left out, yet the image still holds A 0..5.
  cases.push_back({"blocks below the start", ImageBuilder()
                                                 .block(a5, f.arena)
                                                 .block(a5_10, f.arena)
                                                 .versions({{A, 10}}, ID{A, 9})
                                                 .start({{A, 5}}, ID{A, 5})});
  // Each case goes through the same steps: count the containers, import, check the error and that
  // nothing remains, then import a sound image into the same store.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DagFixture g;
    const auto containers = [&] {
      return g.arena.with_containers([](const ArenaContainers& table) { return table.size(); });
    };
    // Counted before the import, as the fixture's arena need not start empty. A refused import
    // must not leave containers behind, even if it had read some blocks before the fault.
    const std::size_t held = containers();
    const bytes::BytesSlice image =
        c.decode_error ? bytes::BytesSlice::from_vector({1, 2, 3, 4}) : c.image.image();
    const auto info = g.store.import_all(image);
    EXPECT_EQ(containers(), held) << "the document's arena is left as it was";
    ASSERT_FALSE(info);
    if (c.decode_error) {
      EXPECT_TRUE(info.error().is<DorvError::DecodeError>()) << info.error().message();
    } else {
      EXPECT_TRUE(is_corruption(info.error())) << info.error().message();
    }
    EXPECT_TRUE(g.store.external_vv().empty());
    EXPECT_FALSE(g.store.get_change(ID{A, 0}));
    EXPECT_EQ(g.store.block_count(), 0u);
    // Finding no leftovers through lookups is not enough: a remaining block or version could still
    // clash with A 0..5, and this import would then fail.
    const auto good = g.store.import_all(sound().image());
    ASSERT_TRUE(good) << "the refused image left the store unchanged";
    EXPECT_EQ(good->vv, a_5);
  }
}

TEST(ChangeStoreImage, ExportFromAStartCutsTheFirstChange) {
  DagFixture f;
  for (const Change& c : chain(f, A, 2, 5)) {
    f.add(c);
  }
  // The start A 3 lies inside the change A 0..5. The export writes that change as 3..5, and A
  // 5..10 follows whole.
  const auto image = f.store.export_from({{A, 3}}, ID{A, 3}, f.dag->vv(), f.dag->frontiers());
  DagFixture g;
  const auto info = g.store.import_all(image);
  ASSERT_TRUE(info) << info.error().message();
  ASSERT_TRUE(info->start);
  EXPECT_EQ(info->start->first, (VersionVector{{A, 3}}));
  EXPECT_EQ(info->start->second, Frontiers(ID{A, 3}));
  EXPECT_EQ(info->vv, (VersionVector{{A, 10}}));
  EXPECT_EQ(g.store.start_vv().get(A), 3);
  const auto first = g.store.get_change(ID{A, 3});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->change().id, (ID{A, 3}));
  EXPECT_EQ(first->change().atom_len(), 2);
  // The cut change depends on the atom before the cut, although A 2 itself is not in the image;
  // its lamport moves along with the cut, 0 + 3 = 3. An import has to accept this dependency
  // because the image declares a start.
  EXPECT_EQ(first->change().deps, Frontiers(ID{A, 2}));
  EXPECT_EQ(first->change().lamport, 3u);
  EXPECT_FALSE(g.store.get_change(ID{A, 2}));

  // An empty start writes the empty forms, and the image has no start.
  DagFixture h;
  const auto whole = f.store.export_from({}, {}, f.dag->vv(), f.dag->frontiers());
  const auto whole_info = h.store.import_all(whole);
  ASSERT_TRUE(whole_info);
  EXPECT_FALSE(whole_info->start);
  EXPECT_EQ(h.store.get_change(ID{A, 0})->change().atom_len(), 5);
}

TEST(ChangeStoreImage, ForkUpToAVersionCutsTheLastChange) {
  DagFixture f;
  for (const Change& c : chain(f, A, 2, 5)) {
    f.add(c);
  }
  // A change without ops between them is skipped, as the export skips it.
  Change empty;
  empty.id = {A, 10};
  empty.lamport = 10;
  empty.timestamp = 99;
  empty.deps = ID{A, 9};
  f.store.insert_change_inner(empty, false, false, nullptr);
  // The frontier A 6 is inclusive and the version 7 exclusive, so they name the same point. A
  // 5..10 is cut to 5..7, which leaves two atoms.
  const auto image = f.store.fork_changes_up_to({}, ID{A, 6}, {{A, 7}});
  DagFixture g;
  const auto info = g.store.import_all(image);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->vv, (VersionVector{{A, 7}}));
  EXPECT_FALSE(info->start);
  const auto last = g.store.get_change(ID{A, 6});
  ASSERT_TRUE(last);
  EXPECT_EQ(last->change().id, (ID{A, 5}));
  EXPECT_EQ(last->change().atom_len(), 2);
}

TEST(ChangeStoreImage, TrimmingAgainstAKnownCounter) {
  DagFixture f;
  Change no_ops_3;
  no_ops_3.id = {A, 3};
  Change no_ops_6 = no_ops_3;
  // Only ids are set on these two changes, so their lamport and dependencies keep the defaults
  // that the checks below expect.
  no_ops_6.id = {A, 6};
  struct Case {
    const char* name;
    Change change;
    // The span that remains after trimming, or nothing when the change is dropped.
    std::optional<common::CounterSpan> kept;
    Frontiers deps;
  };
  const Case cases[] = {
      {"2..4 is known", f.change(A, 2, 2, 2, ID{A, 1}), std::nullopt, {}},
      {"3..7 keeps 5..7", f.change(A, 3, 3, 4, ID{A, 2}), common::CounterSpan{5, 7}, ID{A, 4}},
      {"5..8 is whole", f.change(A, 5, 5, 3, ID{A, 4}), common::CounterSpan{5, 8}, ID{A, 4}},
      {"no ops at 3 is dropped", no_ops_3, std::nullopt, {}},
      {"no ops at 6 is kept", no_ops_6, common::CounterSpan{6, 6}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The known counter 5 is an exclusive end: the atoms 0 to 4 are known. A change that starts
    // before 5 and ends after it is cut, one that starts at 5 is kept whole, and one without ops
    // is judged by its position alone.
    const auto kept = trim_change_against(c.change, 5);
    ASSERT_EQ(kept.has_value(), c.kept.has_value());
    if (kept) {
      EXPECT_EQ(kept->id.counter, c.kept->start);
      EXPECT_EQ(kept->end_counter(), std::max(c.kept->end, kept->id.counter));
      EXPECT_EQ(kept->deps, c.deps);
      // Lamports equal counters for the changes with ops, so cutting 3..7 to 5..7 must also raise
      // the lamport from 3 to 5. The factor is 0 for the change without ops, whose lamport was
      // never set.
      EXPECT_EQ(kept->lamport,
                static_cast<common::Lamport>(kept->id.counter) * (c.kept->end > c.kept->start));
    }
  }
}

TEST(ChangeStoreImage, UpdatesAreReadAgainstTheKnownVersion) {
  DagFixture f;
  for (const Change& c : chain(f, A, 3, 4)) {
    f.add(c);
  }
  f.add(f.change(B, 0, 12, 3, ID{A, 11}));
  // The run of length-prefixed blocks an update carries.
  ChangeStore temporary = ChangeStore::new_mem(f.arena, f.interval);
  f.store.visit_all_changes(
      [&](const Change& c) { temporary.insert_change_inner(c, false, false, nullptr); });
  std::vector<std::uint8_t> run;
  // Appends each block of the store to run as a LEB128 length followed by the block's bytes; the
  // loop below takes them apart again.
  encode_blocks_in_store(temporary, f.arena, run);
  std::vector<std::vector<Change>> decoded;
  bytes::ByteView rest = run;
  const VersionVector known{{A, 6}};
  while (!rest.empty()) {
    // Reading the length moves rest past it, so the block's bytes start at offset 0. The length
    // counts the block alone, which is why rest is advanced by len afterwards.
    const auto len = static_cast<std::size_t>(*common::read_uleb128_u64(rest));
    const auto block = ChangeStore::decode_block_bytes(
        bytes::BytesSlice::from_bytes(rest.subspan(0, len)), f.arena, known);
    ASSERT_TRUE(block);
    decoded.push_back(*block);
    rest = rest.subspan(len);
  }
  // One block for A and one for B. B is missing from the known version, so its change comes back
  // uncut.
  ASSERT_EQ(decoded.size(), 2u);
  ASSERT_EQ(decoded[0].size(), 2u) << "A 0..4 is known, 4..8 cut to 6..8, 8..12 whole";
  EXPECT_EQ(decoded[0][0].id, (ID{A, 6}));
  EXPECT_EQ(decoded[0][0].deps, Frontiers(ID{A, 5}));
  EXPECT_EQ(decoded[0][1].id, (ID{A, 8}));
  EXPECT_EQ(decoded[1].size(), 1u);

  const auto image = f.store.encode_all(f.dag->vv(), f.dag->frontiers());
  const auto snapshot = ChangeStore::decode_snapshot_for_updates(*image, f.arena, known);
  ASSERT_TRUE(snapshot);
  // The snapshot path gives one flat list, not one for each block: A 6..8, A 8..12 and B 0..3,
  // trimmed against the same known version.
  ASSERT_EQ(snapshot->size(), 3u);
  EXPECT_EQ((*snapshot)[0].id, (ID{A, 6}));
  EXPECT_EQ((*snapshot)[2].id, (ID{B, 0}));
  EXPECT_FALSE(ChangeStore::decode_snapshot_for_updates(bytes::BytesSlice::from_vector({7}),
                                                        f.arena, known));
  EXPECT_FALSE(
      ChangeStore::decode_block_bytes(bytes::BytesSlice::from_vector({7}), f.arena, known));
}

TEST(ChangeStoreImage, RollbackPutsBackChangedBlocksAndDropsNewOnes) {
  DagFixture f;
  f.add(f.change(A, 0, 0, 5, {}));
  // The record takes the version before the import, so it has to be made before the first insert;
  // the inserts then note in it what they touch.
  ChangeStoreRollback record{f.dag->vv(), {}};
  // This change extends the existing block of A, which the rollback must restore. The next two
  // belong to peers without a block and create new ones, which it must drop.
  f.store.insert_change_inner(f.change(A, 5, 5, 3, ID{A, 4}), false, false, &record);
  f.store.insert_change_inner(f.change(B, 0, 8, 3, ID{A, 7}), false, false, &record);
  f.store.insert_change_inner(f.change(3, 0, 8, 3, ID{A, 7}), false, false, &record);
  ASSERT_EQ(f.store.block_count(), 3u);
  // Moved in, because a record describes one import and is used up by undoing it.
  f.store.rollback_import(std::move(record));
  EXPECT_EQ(f.store.block_count(), 1u);
  const auto block = *f.store.block_at(ID{A, 0});
  EXPECT_EQ(block->counter_end, 5);
  EXPECT_EQ(block->changes->size(), 1u);
  EXPECT_FALSE(f.store.get_change(ID{A, 5}));
}

TEST(ChangeStoreImage, RootNamesOfStoredHistory) {
  DagFixture f;
  const ContainerIdx markdown = f.arena.register_container(
      common::ContainerID::new_root("markdown", common::ContainerType::text()));
  Change c = f.change(A, 0, 0, 3, {});
  // Drops the op that the helper made, so markdown is the only root this history touches.
  c.ops = OpVec();
  c.ops.push(Op(0, markdown, InnerListOp(list_op::InsertText{f.buffer.slice(0, 3), 0, 3, 0})));
  f.add(c);
  const auto image = f.store.encode_all(f.dag->vv(), f.dag->frontiers());
  using Names =
      std::unordered_set<common::InternalString, common::InternalStringHash, std::equal_to<>>;
  // A fresh document: the names come from the stored blocks' tables.
  SharedArena arena;
  // The arena is new and knows no root names, so a positive answer below can only come from the
  // imported blocks.
  ChangeStore g = ChangeStore::new_mem(arena, f.interval);
  ASSERT_TRUE(g.import_all(*image));
  EXPECT_FALSE(g.old_history_may_touch_root_names(Names{}));
  EXPECT_TRUE(g.old_history_may_touch_root_names(Names{common::InternalString("markdown")}));
  EXPECT_FALSE(g.old_history_may_touch_root_names(Names{common::InternalString("notes")}));
  // A block taken into memory is read from its own table too.
  ASSERT_TRUE(g.get_change(ID{A, 0}));
  EXPECT_FALSE(g.root_names_gave_up());
}

// One peer, three stored blocks of 100 counters at 0, 100 and 200, lamports
// equal to counters.
struct ThreeBlocks : DagFixture {
  // Uses the arena and interval of the base fixture, which is constructed before this member.
  ChangeStore imported = ChangeStore::new_mem(arena, interval);
  // EXPECT_TRUE is used here because the fatal ASSERT macros return from the function and cannot
  // be used in a constructor.
  ThreeBlocks() {
    ImageBuilder image;
    for (int i = 0; i < 3; ++i) {
      image.block(chain(*this, A, 1, 100, i * 100), arena);
    }
    image.versions({{A, 300}}, ID{A, 299});
    EXPECT_TRUE(imported.import_all(image.image()));
  }
};

TEST(ChangeStoreImage, LookupsLoadStoredBlocksOnDemand) {
  ThreeBlocks f;
  EXPECT_EQ(f.imported.block_count(), 0u) << "the import parses nothing";
  const auto c = f.imported.get_change(ID{A, 150});
  ASSERT_TRUE(c);
  // Counter 150 lies inside the change 100..200, so the lookup gives that whole change and loads
  // its block alone.
  EXPECT_EQ(c->change().id, (ID{A, 100}));
  EXPECT_EQ(f.imported.block_count(), 1u);
  EXPECT_TRUE((*f.imported.block_at(ID{A, 100}))->changes) << "loaded parsed";
  EXPECT_TRUE(f.imported.get_change(ID{A, 150})->block == c->block) << "found in memory";
  // The version's end is exclusive: 299 is A's last atom and 300 is held by nothing. The block
  // count below shows that failed lookups load nothing either.
  EXPECT_FALSE(f.imported.get_change(ID{A, 300}));
  EXPECT_FALSE(f.imported.get_change(ID{B, 0}));
  EXPECT_EQ(f.imported.block_count(), 1u);

  // The span touches all three blocks. Changes that overlap its ends come back whole, so the first
  // starts at 0 and not at 50.
  const auto span = f.imported.iter_changes({A, {50, 250}});
  ASSERT_EQ(span.size(), 3u);
  EXPECT_EQ(span[0].change().id, (ID{A, 0}));
  EXPECT_EQ(span[2].change().id, (ID{A, 200}));
  EXPECT_TRUE(f.imported.iter_changes({A, {300, 300}}).empty());

  // An excluded start at the largest counter stays there.
  ThreeBlocks g;
  // The counter is the largest 32-bit one, so stepping over an excluded start would overflow.
  g.imported.ensure_block_loaded_in_range(ID{A, 2'147'483'647}, false, std::nullopt, false);
  EXPECT_EQ(g.imported.block_count(), 1u) << "the block at or below the start";
  EXPECT_TRUE(g.imported.block_at(ID{A, 200}));
  int seen = 0;
  g.imported.visit_all_changes([&](const Change&) { ++seen; });
  // Only the block at 200 was in memory before the walk, so reaching three shows that the walk
  // also loads the blocks which are merely stored.
  EXPECT_EQ(seen, 3);
}

TEST(ChangeStoreImage, AChangeAfterAnImportContinuesTheStoredBlock) {
  ThreeBlocks f;
  // Nothing of A is in memory: the stored block at 200 is loaded and grows.
  f.imported.insert_change_inner(f.change(A, 300, 300, 4, ID{A, 299}), false, false, nullptr);
  EXPECT_EQ(f.imported.block_count(), 1u);
  const auto block = *f.imported.block_at(ID{A, 200});
  // The block keeps its key 200 and grows by the four new atoms, 300 to 304.
  EXPECT_EQ(block->counter_end, 304);
  EXPECT_FALSE(block->flushed);
  EXPECT_FALSE(block->bytes) << "a block being appended to holds its changes alone";
  const auto image = f.imported.encode_all({{A, 304}}, ID{A, 303});
  ASSERT_TRUE(image);
  ChangeStore again = ChangeStore::new_mem(f.arena, f.interval);
  // The blocks at 0 and 100 were never loaded here. If the export had left them out, the import
  // would not find A's counters without a gap below 304.
  const auto info = again.import_all(*image);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(again.get_change(ID{A, 302})->change().id, (ID{A, 300}));
  // The old change 200..300 and the new one at 300 share a block but were not merged.
  EXPECT_EQ(again.get_change(ID{A, 250})->change().id, (ID{A, 200}));
}

TEST(ChangeStoreImage, LamportSearchOverStoredBlocks) {
  // loaded lists the counters looked up beforehand, which decides the blocks already in memory;
  // answer is the first counter of the change that must be found.
  struct Case {
    const char* name;
    std::vector<common::Counter> loaded;
    common::Lamport lamport;
    common::Counter answer;
    std::vector<std::string> warnings;
  };
  // In the second case memory holds the blocks at 0 and 200, and lamport 150 belongs to the stored
  // one between them. The search must notice the gap, warn, and still answer from storage. Lamport
  // 900 is beyond the history, so the last change answers.
  const Case cases[] = {
      {"all in memory", {0, 100, 200}, 150, 100, {}},
      {"a hole in memory",
       {0, 200},
       150,
       100,
       {"There is a hole between the last block and the current block"}},
      {"nothing in memory", {}, 250, 200, {}},
      {"above the last", {}, 900, 200, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeBlocks f;
    for (const common::Counter k : c.loaded) {
      ASSERT_TRUE(f.imported.get_change(ID{A, k}));
    }
    // Created after the blocks are loaded, so it holds only what the search itself reports.
    testing::CapturedWarnings warnings;
    const auto found = f.imported.get_change_by_lamport_lte({A, c.lamport});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->change().id, (ID{A, c.answer}));
    // The answer's block is in memory afterwards, even when it had to be read from storage.
    EXPECT_TRUE(f.imported.block_at(ID{A, c.answer}));
    EXPECT_EQ(warnings.notes(), c.warnings);
  }
}

// A stored block that no longer reads (its content went bad under the
// history, as an imported image's cannot: its import reads every block) is
// skipped with a warning naming it and read as absent; the blocks around it
// still answer.
TEST(ChangeStoreImage, StoredBlocksThatDoNotReadAreWarnings) {
  // Ordered by how much still reads: with ops damaged, the ranges and the header do; with the
  // header damaged, just the ranges; with the range damaged, not even those.
  enum class Damage { ops, header, range };
  enum class Ask { by_id, by_lamport, span, visit_all };
  struct Case {
    const char* name;
    Damage damage;
    Ask ask;
    std::vector<std::string> warnings;    // each line's start
    std::vector<common::Counter> answer;  // the changes found
  };
  // Blocks are named as counter@peer, so this is the middle block, counter 100 of peer 1.
  const std::string at_100 = " block_id=100@1 err=";
  // Lookups by id or lamport that settle on the damaged block answer nothing. When its range does
  // not read, a search by lamport cannot place it and moves on to the block below, hence the
  // answer 0. Spans and walks skip it and go on to 200.
  const std::vector<Case> cases = {
      {"ops by id",
       Damage::ops,
       Ask::by_id,
       {"failed to parse external change block" + at_100},
       {}},
      {"header by id",
       Damage::header,
       Ask::by_id,
       {"failed to decode external change block" + at_100},
       {}},
      {"range by id",
       Damage::range,
       Ask::by_id,
       {"failed to decode external change block" + at_100},
       {}},
      {"ops by lamport",
       Damage::ops,
       Ask::by_lamport,
       {"failed to parse external change block" + at_100},
       {}},
      {"header by lamport",
       Damage::header,
       Ask::by_lamport,
       {"failed to decode external change block" + at_100},
       {}},
      {"range by lamport: the block below answers",
       Damage::range,
       Ask::by_lamport,
       {"failed to decode external change block range" + at_100},
       {0}},
      {"ops in a span",
       Damage::ops,
       Ask::span,
       {"failed to parse change block" + at_100},
       {0, 200}},
      {"header in a span",
       Damage::header,
       Ask::span,
       {"failed to decode external change block" + at_100},
       {0, 200}},
      {"range in a span",
       Damage::range,
       Ask::span,
       {"failed to decode external change block" + at_100},
       {0, 200}},
      {"ops in a walk",
       Damage::ops,
       Ask::visit_all,
       {"failed to parse change block" + at_100},
       {0, 200}},
      {"header in a walk",
       Damage::header,
       Ask::visit_all,
       {"failed to decode external change block" + at_100},
       {0, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DagFixture f;
    ChangeStore store = ChangeStore::new_mem(f.arena, f.interval);
    ImageBuilder image;
    for (int i = 0; i < 3; ++i) {
      image.block(chain(f, A, 1, 100, i * 100), f.arena);
    }
    // The store has to take a sound image first, since an import would refuse a damaged block.
    ASSERT_TRUE(store.import_all(image.versions({{A, 300}}, ID{A, 299}).image()));
    const Bytes sound = encode_block(chain(f, A, 1, 100, 100), f.arena);
    Bytes damaged;
    switch (c.damage) {
      case Damage::ops: {
        auto parts = testing::BlockParts::split(sound);
        // Emptying the values leaves the header as it was, so the block can still be found and
        // fails only when its ops are parsed.
        parts.sections[testing::BlockParts::values].clear();
        damaged = parts.bytes();
        break;
      }
      case Damage::header:  // the five leading numbers, then nothing
        damaged = Bytes(sound.begin(), sound.begin() + 5);
        break;
      case Damage::range:
        damaged = {0xff, 0xff};
        break;
    }
    // Overwrites the stored bytes under the block's own key and so bypasses the checks of an
    // import. No block has been loaded yet, so no copy in memory can answer in its place.
    ChangeStoreTestAccess::put(store, testing::key_of(ID{A, 100}), damaged);

    testing::CapturedWarnings warnings;
    std::vector<common::Counter> found;
    switch (c.ask) {
      case Ask::by_id:
        if (const auto ref = store.get_change(ID{A, 150})) {
          found.push_back(ref->change().id.counter);
        }
        break;
      case Ask::by_lamport:
        if (const auto ref = store.get_change_by_lamport_lte({A, 150})) {
          found.push_back(ref->change().id.counter);
        }
        break;
      case Ask::span:
        for (const BlockChangeRef& ref : store.iter_changes({A, {0, 300}})) {
          found.push_back(ref.change().id.counter);
        }
        break;
      case Ask::visit_all:
        store.visit_all_changes([&](const Change& change) { found.push_back(change.id.counter); });
        break;
    }
    EXPECT_EQ(found, c.answer);
    // Asserted, not just expected, because the loop indexes the captured notes by the expected
    // count.
    ASSERT_EQ(warnings.notes().size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      // Compares the beginning only, as the error's own text follows; the next check makes sure
      // that this text is not empty.
      EXPECT_TRUE(warnings.notes()[i].starts_with(c.warnings[i])) << warnings.notes()[i];
      EXPECT_GT(warnings.notes()[i].size(), c.warnings[i].size()) << "the error's text follows";
    }
  }
}

}  // namespace
}  // namespace dorv::internal
