// The document state: applying differences (checks first, parents first,
// the deleted-container cache), local operations, text lengths, snapshot
// checks and reset, the walk over alive containers with its parent checks,
// logical children, deletion and existence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../base/diagnostic_capture.h"
#include "../../base/hex.h"
#include "doc_fixture.h"

namespace dorv::internal::state {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using test::Doc;
using test::error_text;

// Drives a DocState through the Doc fixture and checks what it shows afterwards. Changes come in
// two ways: local edits, which the fixture applies as ops and which commit() closes, and
// differences built by the helpers here and handed to apply_diff. Results are read back through
// deep_value, the frontiers, the deleted-container cache and the set of alive containers. Tests of
// stored data export an image from one Doc and import it into a second, empty one, whose arena and
// states start fresh. Handles belong to the arena that gave them, so the second document asks for
// its own.
InternalContainerDiff entry(ContainerIdx idx, InternalDiff diff, DiffMode mode = DiffMode::import,
                            bool brought_back = false) {
  return InternalContainerDiff{idx, brought_back, mode, std::move(diff)};
}

// `version` becomes the state's frontiers once the difference is applied. The trigger is import
// even where a test applies in checkout mode; the mode travels in the entries and in the argument
// of apply_diff.
InternalDocDiff doc_diff(std::vector<InternalContainerDiff> diffs, Frontiers version) {
  return InternalDocDiff{common::InternalString(""), TriggerKind::import, std::move(diffs),
                         std::move(version)};
}

// A list difference inserting `values` (put in the arena) after `retain`.
InternalDiff list_insert(Doc& doc, std::size_t retain, std::vector<DorvValue> values,
                         common::IdFull id) {
  // The slice carries just a range into this document's arena, so the difference must be applied
  // to the same `doc`.
  const common::OffsetRange range = doc.arena.alloc_values(values);
  Delta<SliceWithId> delta;
  // An insertion at the front has no retain item before it.
  if (retain > 0)
    delta.push(Delta<SliceWithId>::Item::retain(retain));
  delta.push(Delta<SliceWithId>::Item::insert(
      SliceWithId{SliceRange{range.start, range.end}, id, std::nullopt}));
  return InternalDiff(InternalDiff::ListRaw{std::move(delta)});
}

// Neither number is compared with the list's length here, which lets a test ask for a deletion
// past the end.
InternalDiff list_delete(std::size_t retain, std::size_t n) {
  Delta<SliceWithId> delta;
  if (retain > 0)
    delta.push(Delta<SliceWithId>::Item::retain(retain));
  delta.push(Delta<SliceWithId>::Item::delete_n(n));
  return InternalDiff(InternalDiff::ListRaw{std::move(delta)});
}

// The caller picks the lamport. Local edits of the fixture count up from 0, so the 50, 90 and 100
// and more used below lie above them.
InternalDiff map_diff(std::string key, std::optional<DorvValue> value, common::Lamport lamport) {
  MapDelta d;
  d.updated.emplace(common::InternalString(key), MapValue{std::move(value), lamport, 9});
  return InternalDiff(std::move(d));
}

TEST(DorvDocState, ApplyDiffRefusesWhatDoesNotFit) {
  Doc doc;
  const ContainerIdx list = doc.root("list", ContainerType::list());
  const ContainerIdx map = doc.root("map", ContainerType::map());
  doc.list_insert(list, 0, {DorvValue(1), DorvValue(2)});
  doc.commit();
  const Frontiers before = doc.state.frontiers();

  // Inside a transaction nothing runs.
  doc.state.start_txn();
  // The difference itself is sound, so the open transaction is the only ground for refusing it.
  const auto in_txn = doc.state.apply_diff(
      doc_diff({entry(map, map_diff("k", DorvValue(1), 50))}, Frontiers(common::ID{9, 0})),
      DiffMode::import);
  ASSERT_FALSE(in_txn);
  EXPECT_EQ(in_txn.error().message(),
            common::DorvError(common::DorvError::TransactionError{
                                  "apply_diff should not be called in a transaction"})
                .message());
  // No op was made in this transaction, so the commit sets the same frontiers again and `before`
  // still holds at the end of the test.
  doc.commit();

  // A deletion past the list's end is refused before anything changes; so
  // is a text retain past the text (the same check the list has).
  const ContainerIdx text = doc.root("text", ContainerType::text());
  RichtextDelta past_text;
  past_text.push_retain(3);
  // A sound map entry leads both rows, so a state that applied entries while checking them would
  // leave "k" behind. The list row reaches 1 + 5 = 6 in a list of 2; the text row keeps 3 of an
  // empty text.
  const std::vector<InternalContainerDiff> refused[] = {
      {entry(map, map_diff("k", DorvValue(1), 50)), entry(list, list_delete(1, 5))},
      {entry(map, map_diff("k", DorvValue(1), 50)),
       entry(text, InternalDiff(InternalDiff::RichtextRaw{past_text}))},
  };
  for (const auto& diffs : refused) {
    const Frontiers version = doc.state.frontiers();
    const auto r =
        doc.state.apply_diff(doc_diff(diffs, Frontiers(common::ID{9, 0})), DiffMode::import);
    ASSERT_FALSE(r);
    // The map has had no edit yet; deep_value shows its kind's empty value if the store does not
    // hold it.
    EXPECT_EQ(doc.deep_value(map), DorvValue(common::DorvMap{}));
    EXPECT_EQ(doc.deep_value(list), DorvValue(std::vector<DorvValue>{DorvValue(1), DorvValue(2)}));
    EXPECT_EQ(doc.state.frontiers(), version);
  }
  EXPECT_EQ(doc.state.frontiers(), before);
}

TEST(DorvDocState, ChildrenFirstRegisteredThenApplied) {
  Doc doc;
  const ContainerIdx map = doc.root("map", ContainerType::map());
  // The history links a container a change creates before the difference
  // is computed; the child's own difference sorts after its parent's.
  const ContainerID child_id = ContainerID::new_normal({9, 4}, ContainerType::list());
  const ContainerIdx child = doc.idx(child_id);
  // Without this link the child would have no known place under a root, and its difference would
  // be skipped, as in UnplacedContainerIsSkipped.
  doc.arena.with_containers_mut([&](ArenaContainers& t) { t.set_parent(child, map); });
  // The child's entry is listed first on purpose: the state has to order the entries by depth
  // itself, so that the parent goes in before the child.
  const auto r =
      doc.state.apply_diff(doc_diff({entry(child, list_insert(doc, 0, {DorvValue("x")}, {9, 5, 5})),
                                     entry(map, map_diff("k", DorvValue(child_id), 4))},
                                    Frontiers(common::ID{9, 5})),
                           DiffMode::import);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(doc.deep_value(map),
            DorvValue::from_pairs({{"k", DorvValue(std::vector<DorvValue>{DorvValue("x")})}}));
  EXPECT_EQ(doc.state.frontiers(), Frontiers(common::ID{9, 5}));

  // Equal depths keep the calculation's order.
  const ContainerIdx list = doc.root("list", ContainerType::list());
  // Both entries insert at position 0, so the order shows in the result: "a" and then "b" gives b,
  // a, while the reverse would give a, b.
  ASSERT_TRUE(
      doc.state.apply_diff(doc_diff({entry(list, list_insert(doc, 0, {DorvValue("a")}, {9, 6, 6})),
                                     entry(list, list_insert(doc, 0, {DorvValue("b")}, {9, 7, 7}))},
                                    Frontiers(common::ID{9, 7})),
                           DiffMode::import));
  EXPECT_EQ(doc.deep_value(list),
            DorvValue(std::vector<DorvValue>{DorvValue("b"), DorvValue("a")}));
}

TEST(DorvDocState, UnplacedContainerIsSkipped) {
  // The capture has to be in place before apply_diff runs, since the skip is reported as an info
  // note and not as an error.
  testing::DiagnosticCapture notes(testing::DiagnosticCapture::Notes::info);
  Doc doc;
  const ContainerIdx list = doc.root("list", ContainerType::list());
  const ContainerID dangling = ContainerID::new_normal({3, 3}, ContainerType::list());
  // Registering gives the id a handle but no parent, and a normal container without a parent has
  // no place in the document.
  const ContainerIdx lost = doc.idx(dangling);
  ASSERT_TRUE(
      doc.state.apply_diff(doc_diff({entry(lost, list_insert(doc, 0, {DorvValue(1)}, {3, 4, 4})),
                                     entry(list, list_insert(doc, 0, {DorvValue(2)}, {3, 5, 5}))},
                                    Frontiers(common::ID{3, 5})),
                           DiffMode::import));
  EXPECT_EQ(notes.take(),
            std::vector<std::string>{"Some(" + common::to_debug_string(dangling) +
                                     ") is not in arena. It could be a dangling container that was "
                                     "deleted before the shallow start version."});
  EXPECT_EQ(doc.deep_value(list), DorvValue(std::vector<DorvValue>{DorvValue(2)}));
  // The version moves on although one entry was skipped; otherwise the state would lag behind the
  // history it was given.
  EXPECT_EQ(doc.state.frontiers(), Frontiers(common::ID{3, 5}));
}

TEST(DorvDocState, DeletedCacheAcrossDiffs) {
  Doc doc;
  const ContainerIdx root = doc.root("root", ContainerType::map());
  const ContainerIdx inner = doc.map_child(root, "inner", ContainerType::map());
  const ContainerIdx list = doc.map_child(inner, "list", ContainerType::list());
  // Overwriting "inner" cuts off the map and, through it, the list below, whose own parent still
  // refers to it.
  doc.map_set(root, "inner", DorvValue(1));
  doc.commit();
  // One question about the list fills the cache for the whole dead path: `inner` is checked in the
  // cache before it is asked about itself. A live container such as the root is not entered.
  ASSERT_EQ(doc.state.is_deleted(list), true);
  EXPECT_TRUE(doc.state.dead_cache_holds(list));
  EXPECT_TRUE(doc.state.dead_cache_holds(inner));
  EXPECT_EQ(doc.state.is_deleted(inner), true);
  EXPECT_EQ(doc.state.is_deleted(root), false);
  EXPECT_FALSE(doc.state.dead_cache_holds(root));

  // Writes under an unrelated key and keeps the version, so reachability stays the same and a
  // change in the cache comes from the mode or the flag alone. The lamport rises with each call.
  const auto apply = [&](DiffMode mode, bool brought_back) {
    ASSERT_TRUE(doc.state.apply_diff(
        doc_diff(
            {entry(root, map_diff("other", DorvValue(2), 100 + doc.lamport++), mode, brought_back)},
            doc.state.frontiers()),
        mode));
  };
  // A plain import leaves the cache as it is.
  apply(DiffMode::import, false);
  EXPECT_TRUE(doc.state.dead_cache_holds(list));
  // A difference that brings a container back may revive any of them.
  apply(DiffMode::import, true);
  EXPECT_FALSE(doc.state.dead_cache_holds(list));
  // Asking again refills the cache, so the checkout below starts with an entry to drop. Checkout
  // clears it even when no container is marked as brought back.
  ASSERT_EQ(doc.state.is_deleted(list), true);
  apply(DiffMode::checkout, false);
  EXPECT_FALSE(doc.state.dead_cache_holds(list));
}

TEST(DorvDocState, TextLengthsAndImportChecks) {
  Doc doc;
  const ContainerIdx text = doc.root("text", ContainerType::text());
  // Nothing has been written to this text yet, and its length is 0 rather than an error.
  for (const PosType kind : {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Event})
    EXPECT_EQ(doc.state.get_text_len(text, kind), 0u);
  EXPECT_TRUE(doc.state.can_import_snapshot());
  EXPECT_TRUE(doc.state.check_before_decode_snapshot());
  // An open transaction alone blocks an import, even while the document is empty.
  doc.state.start_txn();
  EXPECT_FALSE(doc.state.can_import_snapshot());
  EXPECT_EQ(error_text(doc.state.check_before_decode_snapshot().error()), "State is in txn");
  // The three characters take 1 + 2 + 4 = 7 bytes in UTF-8 and 1 + 1 + 2 = 4 units in UTF-16, so a
  // mix-up of these units gives a wrong number.
  doc.text_insert(text, 0, "h\xC3\xA9\xF0\x9F\x98\x80");
  // Now the state is both in a transaction and not empty; the transaction is reported first.
  EXPECT_EQ(error_text(doc.state.check_before_decode_snapshot().error()), "State is in txn");
  doc.commit();
  EXPECT_FALSE(doc.state.can_import_snapshot());
  EXPECT_EQ(error_text(doc.state.check_before_decode_snapshot().error()),
            "State is not empty, cannot import snapshot directly");
  EXPECT_EQ(doc.state.get_text_len(text, PosType::Bytes), 7u);
  EXPECT_EQ(doc.state.get_text_len(text, PosType::Unicode), 3u);
  EXPECT_EQ(doc.state.get_text_len(text, PosType::Event), 3u);
  EXPECT_EQ(doc.state.get_text_len(text, PosType::Utf16), 4u);
  EXPECT_EQ(doc.state.get_text_len(text, PosType::Entity), 3u);

  // Read from an image the lengths come from the value part alone.
  Doc other;
  ASSERT_TRUE(other.import_image(doc.export_image()));
  const ContainerIdx read = other.root("text", ContainerType::text());
  EXPECT_EQ(other.state.get_text_len(read, PosType::Utf16), 4u);
  // The UTF-16 length must not force a decode of the full state. The entity length below does need
  // it, and after that the container is no longer lazy.
  EXPECT_TRUE(other.state.store().inner().get_mut(read).value()->is_lazy());
  EXPECT_EQ(other.state.get_text_len(read, PosType::Entity), 3u);
  EXPECT_FALSE(other.state.store().inner().get_mut(read).value()->is_lazy());
}

TEST(DorvDocState, FailedImportResets) {
  Doc doc;
  const ContainerIdx list = doc.root("list", ContainerType::list());
  doc.list_insert(list, 0, {DorvValue(1)});
  doc.commit();
  const bytes::BytesSlice good = doc.export_image();

  Doc other;
  // Three bytes that are no image. The fixture resets the state when decoding fails, and without
  // that reset the document could not be relied on to take another import.
  const auto bad = other.import_image(bytes::BytesSlice::from_vector({1, 2, 3}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(other.state.frontiers().empty());
  EXPECT_TRUE(other.state.can_import_snapshot());
  // The same document takes the good image, which shows that the failed attempt left nothing in
  // the way.
  ASSERT_TRUE(other.import_image(good));
  EXPECT_EQ(other.deep_value(other.root("list", ContainerType::list())),
            DorvValue(std::vector<DorvValue>{DorvValue(1)}));
}

TEST(DorvDocState, DamagedStateIsAnErrorEverywhere) {
  // A list record whose state part does not read: the first difference that
  // needs its state is refused in the checks, and nothing changes.
  Doc doc;
  const ContainerIdx list = doc.root("list", ContainerType::list());
  const ContainerIdx map = doc.root("map", ContainerType::map());
  doc.list_insert(list, 0, {DorvValue(1)});
  doc.map_set(map, "k", DorvValue(1));
  doc.commit();
  // The flush puts the records into the key-value store, where the list's record can then be
  // replaced under its id. The image below is exported from the same `kv`, so it carries the
  // replacement.
  ASSERT_TRUE(doc.state.store().inner().flush());
  auto kv = doc.state.store().inner().kv();
  const ContainerID list_id = doc.id(list);
  ASSERT_TRUE(kv.insert(list_id.to_bytes(),
                        bytes::BytesSlice::from_vector(testing::hex("01 01 00 01 03 02 05"))));
  Doc other;
  ASSERT_TRUE(other.import_image(*kv.export_all()));
  const ContainerIdx read_list = other.root("list", ContainerType::list());
  const ContainerIdx read_map = other.root("map", ContainerType::map());
  // The sound map entry comes first and the damaged list second, so the map's old value 1
  // afterwards proves that the checks ran over both before either was applied.
  const auto r = other.state.apply_diff(
      doc_diff({entry(read_map, map_diff("k", DorvValue(2), 90)),
                entry(read_list, list_insert(other, 1, {DorvValue(2)}, {9, 1, 1}))},
               Frontiers(common::ID{9, 1})),
      DiffMode::import);
  ASSERT_FALSE(r);
  EXPECT_TRUE(error_text(r.error()).starts_with("Decode list state failed"))
      << error_text(r.error());
  EXPECT_EQ(other.deep_value(read_map), DorvValue::from_pairs({{"k", DorvValue(1)}}));
  // Asking a list for a text length gives 0, also when its state part is damaged.
  EXPECT_EQ(other.state.get_text_len(read_list, PosType::Bytes), 0u);
  // The walk over alive containers reads values only, and the value part
  // is whole.
  EXPECT_TRUE(other.state.ensure_all_alive_containers());
}

TEST(DorvDocState, AliveContainersAreCached) {
  Doc doc;
  const ContainerIdx root = doc.root("root", ContainerType::map());
  const ContainerIdx list = doc.map_child(root, "list", ContainerType::list());
  const ContainerIdx text = doc.list_child(list, 0, ContainerType::text());
  const ContainerIdx tree = doc.map_child(root, "tree", ContainerType::tree());
  // Creating a tree node also gives it a data map with an id of its own. The second node sits
  // under the first, and the text goes into the second node's map, so the walk has to pass from
  // tree to map to text.
  const auto [node, meta] = doc.tree_create(tree, std::nullopt);
  const auto [sub, sub_meta] = doc.tree_create(tree, node);
  const ContainerIdx in_meta = doc.map_child(sub_meta, "notes", ContainerType::text());
  doc.commit();
  const auto first = doc.state.ensure_all_alive_containers();
  ASSERT_TRUE(first) << error_text(first.error());
  // The data maps count as containers: `meta` is in the set although nothing was written to it.
  EXPECT_EQ(**first, (ContainerIdxSet{root, list, text, tree, meta, sub_meta, in_meta}));
  const auto second = doc.state.ensure_all_alive_containers();
  // Pointers are compared, not contents: the same address means that the cached set was handed out
  // again.
  EXPECT_EQ(first->get(), second->get());
  // A plain value adds and removes no container, so the new set equals the old one, but the edit
  // has still dropped the cached set.
  doc.map_set(root, "x", DorvValue(1));
  doc.commit();
  const auto third = doc.state.ensure_all_alive_containers();
  EXPECT_NE(first->get(), third->get());
  EXPECT_EQ(**first, **third);
  // Open transactions are never cached.
  doc.state.start_txn();
  // This walk builds a set of its own and leaves the cache empty, so a set taken in the middle of
  // a transaction cannot outlive it.
  const auto in_txn = doc.state.ensure_all_alive_containers();
  EXPECT_NE(third->get(), in_txn->get());
  EXPECT_FALSE(doc.state.alive_containers_cache());
  doc.commit();
}

TEST(DorvDocState, WalkChecksParents) {
  const ContainerID shared = ContainerID::new_normal({4, 4}, ContainerType::list());
  // One list referenced from two maps: the second visit finds another
  // parent than the one the arena recorded at the first.
  {
    Doc doc;
    const ContainerIdx a = doc.root("a", ContainerType::map());
    const ContainerIdx b = doc.root("b", ContainerType::map());
    // Both maps store a plain reference to the same id, which no op of this document created.
    doc.map_set(a, "x", DorvValue(shared));
    doc.map_set(b, "y", DorvValue(shared));
    doc.commit();
    // Importing into a fresh document gives an arena without the parent links of the first, so the
    // walk is what records them.
    Doc other;
    ASSERT_TRUE(other.import_image(doc.export_image()));
    const auto walked = other.state.ensure_all_alive_containers();
    ASSERT_FALSE(walked);
    const std::string text = error_text(walked.error());
    // Just the fixed parts of the message are compared, so the test does not depend on which of
    // the two maps the walk reaches first.
    EXPECT_TRUE(
        text.starts_with("container " + common::to_debug_string(shared) + " expects parent "))
        << text;
    EXPECT_NE(text.find(", but its "), std::string::npos) << text;
  }
  // A stored state naming another parent than the map that holds it.
  {
    Doc doc;
    const ContainerIdx a = doc.root("a", ContainerType::map());
    const ContainerIdx child = doc.map_child(a, "x", ContainerType::list());
    doc.commit();
    // Called for its flush: the child's record must be in the store before it is replaced below.
    auto image = doc.export_image();
    auto kv = doc.state.store().inner().kv();
    // A record whose stored parent is the root map "z", as the message expected below shows, while
    // the child really sits in "a".
    std::vector<std::uint8_t> record = testing::hex("01 02 01 00 01 7A 01 00 00 01 03 00 00 00");
    ASSERT_TRUE(kv.insert(doc.id(child).to_bytes(), bytes::BytesSlice::from_vector(record)));
    Doc other;
    ASSERT_TRUE(other.import_image(*kv.export_all()));
    const auto walked = other.state.ensure_all_alive_containers();
    ASSERT_FALSE(walked);
    // The expected parent is the map the walk came from; the other one is read from the child's
    // record.
    EXPECT_EQ(error_text(walked.error()),
              "container " + common::to_debug_string(doc.id(child)) + " expects parent Some(" +
                  common::to_debug_string(doc.id(a)) +
                  "), but its snapshot state encodes parent Some(Root(\"z\" Map))");
  }
}

TEST(DorvDocState, MergeableChildren) {
  Doc doc;
  const ContainerIdx root = doc.root("root", ContainerType::map());
  const ContainerID root_id = doc.id(root);
  // This id is made from parent, key and type and not from an op, so the handle can be registered
  // before the map holds anything under "m".
  const ContainerID mergeable = ContainerID::new_mergeable(root_id, "m", ContainerType::text());
  const ContainerIdx m = doc.idx(mergeable);
  const ContainerIdx plain = doc.map_child(root, "plain", ContainerType::list());
  // The map stores a marker under "m" and not the child's id. Code 2 fits a text; with code 1,
  // used further down, the marker no longer names this child.
  doc.map_set(root, "m", test::mergeable_marker(root_id, "m", 2));
  doc.text_insert(m, 0, "hi");
  doc.commit();
  const common::DorvMap value{{"m", test::mergeable_marker(root_id, "m", 2)},
                              {"plain", DorvValue(doc.id(plain))}};
  // Needs the parent's id and value and no document. The "plain" entry is an ordinary reference
  // and is left out, so one child remains.
  const auto children = DocState::mergeable_children_from_value(root_id, value);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].second, mergeable);
  EXPECT_EQ(doc.state.get_logical_child_index(root, mergeable).value(),
            std::optional<Index>(common::InternalString("m")));
  EXPECT_EQ(doc.state.is_deleted(m), false);
  EXPECT_EQ(doc.state.does_container_exist(mergeable), true);
  const auto alive = doc.state.ensure_all_alive_containers();
  ASSERT_TRUE(alive) << error_text(alive.error());
  // The walk finds `m` through its marker and `plain` through its reference.
  EXPECT_EQ(**alive, (ContainerIdxSet{root, plain, m}));

  // A marker of another type names no logical child; a key without its
  // marker leaves the child deleted, and that is never cached.
  doc.map_set(root, "m", test::mergeable_marker(root_id, "m", 1));
  doc.commit();
  EXPECT_EQ(doc.state.get_logical_child_index(root, mergeable).value(), std::optional<Index>());
  // The second round would show an answer stored by the first. Nothing may be stored, because
  // writing a fitting marker under the key makes the same id alive again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(doc.state.is_deleted(m), true);
    EXPECT_FALSE(doc.state.dead_cache_holds(m));
  }
}

TEST(DorvDocState, ReachabilityAndExistence) {
  Doc doc;
  const ContainerIdx root = doc.root("root", ContainerType::map());
  const ContainerIdx child = doc.map_child(root, "c", ContainerType::list());
  doc.commit();
  const ContainerID unknown = ContainerID::new_normal({77, 1}, ContainerType::map());
  // The question must not register the id: the arena still has no handle for it afterwards.
  EXPECT_EQ(doc.state.get_reachable(unknown), false);
  EXPECT_FALSE(doc.arena.id_to_idx(unknown));
  EXPECT_EQ(doc.state.get_reachable(doc.id(child)), true);
  // A root counts as existing without ever having been used, while a normal container that was
  // never created does not.
  EXPECT_EQ(doc.state.does_container_exist(ContainerID::new_root("never", ContainerType::text())),
            true);
  EXPECT_EQ(doc.state.does_container_exist(doc.id(child)), true);
  EXPECT_EQ(doc.state.does_container_exist(unknown), false);
  EXPECT_EQ(doc.state.is_deleted(root), false);
  // Removing the key cuts the child off just as overwriting it does. Its id and handle can still
  // be asked about, and both now answer that it is gone.
  doc.map_set(root, "c", std::nullopt);
  doc.commit();
  EXPECT_EQ(doc.state.get_reachable(doc.id(child)), false);
  EXPECT_EQ(doc.state.is_deleted(child), true);
}

}  // namespace
}  // namespace dorv::internal::state
