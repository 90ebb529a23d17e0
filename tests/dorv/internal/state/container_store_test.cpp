// The container store: records read on first use and written back only
// when changed, empty roots dropped on flush, images with frontiers, the
// shallow-root image under a state image, and random nested documents
// exported and read back.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../base/hex.h"
#include "doc_fixture.h"

namespace dorv::internal::state {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using test::Doc;
using test::error_text;

// Copies the bytes out into an ordered map, so two stores compare with == and the result stays as
// it was when the store is flushed again later.
std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> entries_of(const KvWrapper& kv) {
  std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> out;
  const auto entries = kv.scan_all_entries();
  for (const auto& [k, v] : *entries)
    out.emplace(std::vector<std::uint8_t>(k.begin(), k.end()),
                std::vector<std::uint8_t>(v.begin(), v.end()));
  return out;
}

// A container's record lies under the byte form of its id. The tests use the same key to look a
// record up and to plant one by hand.
std::vector<std::uint8_t> key_of(const ContainerID& id) {
  return id.to_bytes();
}

// A container whose record lies in the key-value store but has not been read is not listed here.
// That is how the tests tell an unread container from a read one.
bool in_table(const Doc& doc, const ContainerID& id) {
  const auto ids = doc.state.store().inner().iter_all_container_ids();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(DorvContainerStore, UntouchedRecordsStayAsRead) {
  Doc doc;
  const ContainerIdx list = doc.root("list", ContainerType::list());
  const ContainerIdx map = doc.root("map", ContainerType::map());
  doc.list_insert(list, 0, {DorvValue(1), DorvValue("two")});
  doc.map_set(map, "k", DorvValue(1));
  doc.commit();
  const auto image = doc.export_image();
  const auto written = entries_of(doc.state.store().inner().kv());

  Doc other;
  ASSERT_TRUE(other.import_image(image));
  const ContainerIdx read_map = other.root("map", ContainerType::map());
  const ContainerIdx read_list = other.root("list", ContainerType::list());
  // The map is changed and the list is merely named through root(), which does not bring the
  // list's record into the table, as the check below shows.
  other.map_set(read_map, "k", DorvValue(2));
  other.commit();
  EXPECT_FALSE(in_table(other, other.id(read_list)));
  ASSERT_TRUE(other.state.store().inner().flush());
  const auto after = entries_of(other.state.store().inner().kv());
  // The two documents register their roots in opposite orders, so a handle of one must not be used
  // in the other. Each handle is turned into an id by its own document before the records are
  // compared.
  EXPECT_EQ(after.at(key_of(other.id(read_list))), written.at(key_of(doc.id(list))));
  EXPECT_NE(after.at(key_of(other.id(read_map))), written.at(key_of(doc.id(map))));
  // The flush must not load the list either: its record is carried over without an entry in the
  // table.
  EXPECT_FALSE(in_table(other, other.id(read_list)));

  // A flushed wrapper is not written again: a record changed behind the
  // store's back stays until the container itself changes.
  auto kv = other.state.store().inner().kv();
  // This kv shares its entries with the store: the marker put in here is what the flush leaves in
  // place, and the record written by the later flush is read back through the same kv.
  const std::vector<std::uint8_t> marker = testing::hex("00 01 00 FF");
  ASSERT_TRUE(kv.insert(key_of(other.id(read_map)), bytes::BytesSlice::from_vector(marker)));
  ASSERT_TRUE(other.state.store().inner().flush());
  EXPECT_EQ(entries_of(kv).at(key_of(other.id(read_map))), marker);
  // No commit is called before the flush. The change by itself has to mark the wrapper as
  // unflushed, or the marker would survive.
  other.map_set(read_map, "k", DorvValue(3));
  ASSERT_TRUE(other.state.store().inner().flush());
  EXPECT_NE(entries_of(kv).at(key_of(other.id(read_map))), marker);
}

// A root is dropped when it is both in the config's container set and empty. "kept" is in the set
// but has a value, "other" is empty but not in the set, and "emptied" meets both conditions.
TEST(DorvContainerStore, EmptyRootsOfTheRootSetAreDropped) {
  Doc doc;
  const ContainerIdx kept = doc.root("kept", ContainerType::map());
  const ContainerIdx emptied = doc.root("emptied", ContainerType::list());
  const ContainerIdx other = doc.root("other", ContainerType::list());
  doc.map_set(kept, "k", DorvValue(1));
  doc.list_insert(emptied, 0, {DorvValue(1)});
  // The list is filled and emptied again, so the flush meets a state that was edited and is empty,
  // not a root that was never used.
  doc.list_delete(emptied, 0, 1);
  doc.list_insert(other, 0, {DorvValue(1)});
  doc.list_delete(other, 0, 1);
  doc.commit();
  doc.config.container_set()->lock()->insert(doc.id(kept));
  doc.config.container_set()->lock()->insert(doc.id(emptied));
  ASSERT_TRUE(doc.state.store().inner().flush());
  const auto entries = entries_of(doc.state.store().inner().kv());
  EXPECT_TRUE(entries.contains(key_of(doc.id(kept))));
  EXPECT_FALSE(entries.contains(key_of(doc.id(emptied))));
  EXPECT_TRUE(entries.contains(key_of(doc.id(other))));
}

TEST(DorvContainerStore, ALazyEmptyRootCountsByItsValue) {
  // An empty root map read from an image (a record of 6 bytes), asked for
  // its value, then dropped by a flush: the store is empty again.
  Doc doc;
  const ContainerIdx map = doc.root("m", ContainerType::map());
  doc.map_set(map, "k", DorvValue(1));
  doc.map_set(map, "k", std::nullopt);
  doc.commit();
  // The image is put together by hand. The first document lends the id for the key, while its own
  // edits are not exported. In the record, 00 is the map kind, 01 the depth of a root and 00 the
  // missing parent; the last three bytes are an empty map's state.
  auto kv = KvWrapper::new_mem();
  ASSERT_TRUE(kv.insert(key_of(doc.id(map)),
                        bytes::BytesSlice::from_vector(testing::hex("00 01 00 00 00 00"))));
  Doc other;
  ASSERT_TRUE(other.import_image(*kv.export_all()));
  const ContainerIdx read = other.root("m", ContainerType::map());
  EXPECT_EQ(other.state.store().map_get(read, "k").value(), std::nullopt);
  other.config.container_set()->lock()->insert(other.id(read));
  ASSERT_TRUE(other.state.store().inner().flush());
  EXPECT_TRUE(*other.state.store().inner().kv().is_empty());
  // The record is gone, yet get_mut still gives a wrapper for the root, and it is lazy: neither
  // map_get nor the flush's test for emptiness decoded the full state. Such a wrapper does not
  // stop the store from taking a snapshot.
  EXPECT_TRUE(other.state.store().inner().get_mut(read).value()->is_lazy());
  EXPECT_TRUE(other.state.can_import_snapshot());
}

TEST(DorvContainerStore, FrontiersOfAnImage) {
  Doc doc;
  doc.list_insert(doc.root("l", ContainerType::list()), 0, {DorvValue(1)});
  doc.commit();
  ASSERT_TRUE(doc.state.store().inner().flush());
  auto kv = doc.state.store().inner().kv().clone();
  const Frontiers fr{common::ID{1, 0}, common::ID{2, 5}};
  // The frontiers travel as one more entry beside the container records, under the key "fr", which
  // is not a container id.
  ASSERT_TRUE(kv.insert(bytes::view_of(std::string_view("fr")),
                        bytes::BytesSlice::from_vector(fr.encode())));
  Doc read;
  const auto got = read.state.store().inner().decode(*kv.export_all());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::optional(fr));
  // decode hands the frontiers to the caller and takes the entry out, so a later walk over the
  // store does not meet a key that is no container id.
  EXPECT_FALSE(*read.state.store().inner().kv().get(bytes::view_of(std::string_view("fr"))));

  // This insert replaces the valid entry under the same key. Frontiers that cannot be read make
  // the whole decode fail; they are not treated as absent.
  ASSERT_TRUE(kv.insert(bytes::view_of(std::string_view("fr")),
                        bytes::BytesSlice::from_vector(testing::hex("05 01"))));
  Doc bad;
  const auto refused = bad.state.store().inner().decode(*kv.export_all());
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "Decode Frontiers error");
}

TEST(DorvContainerStore, ShallowRootUnderAState) {
  // The same container in both images: the state image's record is read;
  // a container only in the shallow root's image is there too, with its
  // parent recorded.
  Doc base;
  const ContainerIdx list = base.root("l", ContainerType::list());
  const ContainerIdx map = base.root("m", ContainerType::map());
  const ContainerIdx child = base.map_child(map, "c", ContainerType::text());
  base.list_insert(list, 0, {DorvValue("old")});
  base.text_insert(child, 0, "t");
  base.commit();
  // Both the version and the image are taken before "new" goes in, so the shallow root holds the
  // list as ["old"] while the later state holds ["old", "new"].
  const Frontiers shallow_version(common::ID{1, base.counter - 1});
  const auto shallow = base.export_image();
  base.list_insert(list, 1, {DorvValue("new")});
  base.commit();
  ASSERT_TRUE(base.state.store().inner().flush());
  // The state image gets the list's record alone. The map and its text child are left out on
  // purpose, so they can come from nowhere but the shallow root's image.
  auto state_kv = KvWrapper::new_mem();
  ASSERT_TRUE(state_kv.insert(key_of(base.id(list)),
                              *base.state.store().inner().kv().get(key_of(base.id(list))).value()));

  Doc read;
  // The answer is the frontiers the image itself carried. export_image wrote none here, hence
  // nullopt; the image with an "fr" entry further down gives them back.
  const auto own = read.state.store().decode_gc(shallow, shallow_version, read.config);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, std::nullopt);
  const auto& gc = read.state.store().shallow_root_store();
  ASSERT_TRUE(gc);
  EXPECT_EQ(gc->frontiers, shallow_version);
  // The kept image carries the frontiers under "fr".
  auto check = KvWrapper::new_mem();
  ASSERT_TRUE(check.import(gc->bytes));
  EXPECT_EQ(Frontiers::decode(check.get(bytes::view_of(std::string_view("fr"))).value()->bytes()),
            shallow_version);

  // The shallow root's image goes first and the state image second, and the second wins for a key
  // in both: the list reads as ["old", "new"], not as ["old"]. Swapping the arguments would bring
  // the older list back.
  ASSERT_TRUE(read.state.store().decode_state_by_two_bytes(shallow, *state_kv.export_all()));
  EXPECT_EQ(read.state.store().inner().stage(), InnerStore::Stage::all_loaded);
  const ContainerIdx read_list = read.root("l", ContainerType::list());
  EXPECT_EQ(read.deep_value(read_list),
            DorvValue(std::vector<DorvValue>{DorvValue("old"), DorvValue("new")}));
  const ContainerIdx read_child = read.idx(base.id(child));
  EXPECT_EQ(read.arena.try_get_parent(read_child).value(), read.arena.id_to_idx(base.id(map)));
  // A root has depth 1, so the text directly under the root map has depth 2.
  EXPECT_EQ(read.arena.get_depth(read_child), std::optional<std::uint16_t>(2));
  EXPECT_FALSE(read.state.can_import_snapshot());

  // An image that already carries the frontiers is kept as it is.
  auto with_fr = KvWrapper::new_mem();
  ASSERT_TRUE(with_fr.import(shallow));
  ASSERT_TRUE(with_fr.insert(bytes::view_of(std::string_view("fr")),
                             bytes::BytesSlice::from_vector(shallow_version.encode())));
  const auto image = *with_fr.export_all();
  Doc again;
  const auto carried = again.state.store().decode_gc(image, shallow_version, again.config);
  ASSERT_TRUE(carried);
  EXPECT_EQ(*carried, std::optional(shallow_version));
  // The bytes are compared whole. An image without "fr" has to be written anew with the entry
  // added, but this one must not be encoded again.
  EXPECT_EQ(again.state.store().shallow_root_store()->bytes, image);
}

TEST(DorvContainerStore, RecordsOfAnotherKindAreDamage) {
  Doc doc;
  const ContainerIdx list = doc.root("l", ContainerType::list());
  auto kv = KvWrapper::new_mem();
  // A map's record under a list's key.
  ASSERT_TRUE(kv.insert(key_of(doc.id(list)),
                        bytes::BytesSlice::from_vector(testing::hex("00 01 00 00 00 00"))));
  Doc other;
  // The import succeeds because a record is not decoded until its container is first used. The
  // wrong kind, 00 for a map where a list has 01, shows up in the calls below, both when the value
  // is asked for and when the state is.
  ASSERT_TRUE(other.import_image(*kv.export_all()));
  const ContainerIdx read = other.root("l", ContainerType::list());
  const auto value = other.state.store().get_value(read);
  ASSERT_FALSE(value);
  EXPECT_EQ(error_text(value.error()), "Decode container state failed");
  const auto state = other.state.store().get_or_create_mut(read);
  ASSERT_FALSE(state);
  EXPECT_EQ(error_text(state.error()), "Decode container state failed");
  // The walk over the alive containers has to read this root as well, so it passes the failure on
  // and does not skip the damaged record.
  EXPECT_FALSE(other.state.ensure_all_alive_containers());
}

// Random nested documents: maps holding lists holding texts, trees whose
// nodes' data maps hold more, mergeable children; exported, read back and
// exported again.
struct Gen {
  // The output of mt19937 for a given seed is fixed by the C++ standard, so a failing seed gives
  // the same choices again. The standard distributions have no such guarantee, which is a reason
  // to keep the plain remainder in pick.
  std::mt19937 rng;
  Doc& doc;
  // The containers a step may choose from. Nothing is taken out when a container is deleted or
  // overwritten in its parent, so later steps also edit containers that are no longer reachable.
  // Additions are guarded, which keeps the list at 60 or fewer.
  std::vector<ContainerIdx> containers;
  // The nodes made in each tree, by the slot of the tree's handle. Deleted nodes stay listed, so
  // one can be deleted again or chosen as a parent.
  std::map<std::uint32_t, std::vector<common::TreeID>> nodes;

  // n must not be zero, since the remainder would be undefined. Callers pass n + 1 for an insert
  // position and check for emptiness before choosing an element.
  std::size_t pick(std::size_t n) { return rng() % n; }
  ContainerType kind() {
    const ContainerType kinds[] = {ContainerType::map(), ContainerType::list(),
                                   ContainerType::text(), ContainerType::tree(),
                                   ContainerType::movable_list()};
    return kinds[pick(5)];
  }
  std::size_t len(ContainerIdx c) {
    const auto v = doc.state.store().get_value(c).value();
    if (!v)
      return 0;
    if (const auto* l = v->get<common::DorvListValue>())
      return l->get().size();
    return 0;
  }

  void step() {
    const ContainerIdx c = containers[pick(containers.size())];
    switch (c.kind().kind()) {
      case ContainerType::Kind::map: {
        // Six keys, "a" to "f", are few enough that steps often hit a key in use and replace a
        // number, a child or a marker.
        const std::string key(1, static_cast<char>('a' + pick(6)));
        // Of ten rolls, 0 to 2 make a child, 3 a mergeable text, 4 deletes the key and 5 to 9
        // store a number. With 60 containers reached, 0 to 2 fall through to the number as well.
        const auto roll = pick(10);
        if (roll < 3 && containers.size() < 60) {
          containers.push_back(doc.map_child(c, key, kind()));
        } else if (roll == 3) {
          // A mergeable text child under its marker.
          const ContainerID parent = doc.id(c);
          // The id is built from parent, key and kind, so the same roll on the same map and key
          // finds the same text again and adds another "m". This text is not put in the list of
          // containers.
          const ContainerIdx m =
              doc.idx(ContainerID::new_mergeable(parent, key, ContainerType::text()));
          doc.map_set(c, key, test::mergeable_marker(parent, key, 2));
          doc.text_insert(m, 0, "m");
        } else if (roll == 4) {
          doc.map_set(c, key, std::nullopt);
        } else {
          doc.map_set(c, key, DorvValue(static_cast<std::int64_t>(rng() % 100)));
        }
        break;
      }
      case ContainerType::Kind::list: {
        const std::size_t n = len(c);
        if (n > 0 && pick(4) == 0) {
          doc.list_delete(c, static_cast<std::int64_t>(pick(n)), 1);
        } else if (pick(3) == 0 && containers.size() < 60) {
          containers.push_back(doc.list_child(
              c, pick(n + 1), pick(2) ? ContainerType::map() : ContainerType::text()));
        } else {
          doc.list_insert(c, pick(n + 1), {DorvValue(static_cast<std::int64_t>(rng() % 9))});
        }
        break;
      }
      case ContainerType::Kind::text: {
        // Positions count Unicode characters. The second string is one character of two bytes, so
        // a mix-up of byte and character positions would show.
        const std::size_t n = doc.state.get_text_len(c, PosType::Unicode).value();
        doc.text_insert(c, static_cast<std::uint32_t>(pick(n + 1)), pick(2) ? "ab" : "\xC3\xA9");
        break;
      }
      case ContainerType::Kind::tree: {
        auto& known = nodes[c.slot()];
        if (!known.empty() && pick(5) == 0) {
          doc.tree_delete(c, known[pick(known.size())]);
          break;
        }
        std::optional<common::TreeID> parent;
        if (!known.empty() && pick(2))
          parent = known[pick(known.size())];
        // The last argument lies between 0x40 and 0x7F. With 64 values to draw from, nodes of one
        // tree can get the same one.
        const auto [node, meta] =
            doc.tree_create(c, parent, static_cast<std::uint8_t>(0x40 + pick(64)));
        known.push_back(node);
        // The node's data map becomes a candidate itself, which is how containers come to nest
        // below tree nodes.
        if (containers.size() < 60)
          containers.push_back(meta);
        break;
      }
      // Movable lists end up here: kind() can create them, but no step edits them, so they are
      // exported empty.
      default:
        break;
    }
  }
};

// The alive containers by the byte form of their ids.
std::set<std::vector<std::uint8_t>> alive_ids(Doc& doc) {
  std::set<std::vector<std::uint8_t>> out;
  const auto alive = doc.state.ensure_all_alive_containers();
  EXPECT_TRUE(alive) << error_text(alive.error());
  // EXPECT_TRUE does not end the function, so this check is needed before the result is used.
  // After a failure the set comes back empty.
  if (alive) {
    for (const ContainerIdx idx : **alive)
      out.insert(doc.id(idx).to_bytes());
  }
  return out;
}

TEST(DorvContainerStore, RandomNestedDocumentsRoundTrip) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    Doc doc;
    Gen gen{std::mt19937(seed), doc, {}, {}};
    gen.containers = {doc.root("root", ContainerType::map()),
                      doc.root("list", ContainerType::list()),
                      doc.root("tree", ContainerType::tree())};
    for (int i = 0; i < 300; ++i)
      gen.step();
    doc.commit();
    const auto image = doc.export_image();
    // No flush is called here: the records are taken as export_image left them.
    const auto written = entries_of(doc.state.store().inner().kv());
    const auto alive = alive_ids(doc);

    Doc read;
    ASSERT_TRUE(read.import_image(image)) << seed;
    // The image has no "fr" entry, so reading it leaves the document's frontiers empty.
    EXPECT_EQ(read.state.frontiers(), Frontiers());
    for (const char* name : {"root", "list", "tree"}) {
      const ContainerType type = std::string(name) == "root"   ? ContainerType::map()
                                 : std::string(name) == "list" ? ContainerType::list()
                                                               : ContainerType::tree();
      EXPECT_EQ(read.deep_value(read.root(name, type)), doc.deep_value(doc.root(name, type)))
          << seed << " " << name;
    }
    EXPECT_EQ(alive_ids(read), alive) << seed;
    // Nothing changed: every record is written back as it was read.
    ASSERT_TRUE(read.state.store().inner().flush());
    EXPECT_EQ(entries_of(read.state.store().inner().kv()), written) << seed;
    // Every container decoded in full encodes the same bytes again.
    for (const auto& [key, record] : written) {
      // The loop goes over the records and not over the alive ids, so a record whose container
      // cannot be reached from a root is decoded too.
      const ContainerIdx idx = read.idx(*ContainerID::try_from_bytes(key));
      ASSERT_TRUE(read.state.store().get_container_mut(idx));
    }
    ASSERT_TRUE(read.state.store().inner().flush());
    EXPECT_EQ(entries_of(read.state.store().inner().kv()), written) << seed;
  }
}

}  // namespace
}  // namespace dorv::internal::state

namespace dorv::internal::state {
namespace {

TEST(DorvContainerStoreDeathTest, ImagesOnlyIntoEmptyStores) {
  Doc doc;
  doc.list_insert(doc.root("l", ContainerType::list()), 0, {DorvValue(1)});
  doc.commit();
  const auto image = doc.export_image();
  // A death test runs its statement in a child process, so the document here is unchanged and
  // serves for the second check as well.
  EXPECT_DEATH((void)doc.state.store().inner().decode(image),
               "a state image is decoded into a store that is not empty");
  EXPECT_DEATH((void)doc.state.store().inner().decode_twice(image, image),
               "a state image is decoded into a store that is not empty");
  Doc read;
  // Setting the shallow root once is allowed; a second call stops the program even with the same
  // image and frontiers.
  ASSERT_TRUE(read.state.store().decode_gc(image, Frontiers(), read.config));
  EXPECT_DEATH((void)read.state.store().decode_gc(image, Frontiers(), read.config),
               "the shallow-root store is set twice");
}

}  // namespace
}  // namespace dorv::internal::state
