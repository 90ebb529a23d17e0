// The map state: its forms, the write that wins per mode, deleted keys, the
// child index, and its snapshot bytes, with a model check against a plain
// ordered map of writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../base/hex.h"
#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/internal/state/map_state.h"
#include "state_ops.h"

namespace dorv::internal::state {

// Reads which alternative of the state's variants is active, something the tests can't tell from
// results alone. It is declared outside the anonymous namespace below, because a type in there
// would be a different one from any that a header names.
struct MapStateTestAccess {
  static bool entries_ordered(const MapState& s) {
    return std::holds_alternative<MapState::Ordered>(s.entries_);
  }
  static bool children_hashed(const MapState& s) {
    return std::holds_alternative<ChildContainers::Hashed>(s.children_.v_);
  }
};

namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using common::InternalString;
using test::Editor;
using test::encode;
using test::error_text;
using test::idx_of;
using testing::hex;

const ContainerIdx kMap = idx_of(ContainerType::map());

// The same n gives an equal id each time, so a test can rebuild an id to look it up instead of
// keeping it.
ContainerID child(common::Counter n) {
  return ContainerID::new_normal({99, n}, ContainerType::list());
}

DorvValue table_value(const MapValueTable& table) {
  common::DorvMap map;
  for (const auto& [k, v] : table)
    map.emplace(std::string(k.as_str()), v);
  return DorvValue(std::move(map));
}

// Decodes in two stages, as the state does: the first takes the value table off the front and
// hands on the rest of the bytes, the second reads that rest against the table. An error of either
// stage is passed on unchanged, so the refusal cases can tell the stages' messages apart.
std::expected<MapState, common::DorvError> decode(bytes::ByteView bytes) {
  auto value = MapState::decode_value_as_btree_map(bytes);
  if (!value)
    return std::unexpected(value.error());
  return MapState::decode_snapshot_fast(kMap, table_value(value->first), value->second);
}

// The two levels of optional mean different things. An empty v says there is no write for the key,
// which a checkout takes as removal; a MapValue whose own value is empty is a deletion write,
// which keeps its Lamport time and peer.
InternalDiff one_write(std::string key, std::optional<MapValue> v) {
  MapDelta d;
  d.updated.emplace(InternalString(key), std::move(v));
  return d;
}

TEST(DorvMapState, FormsFollowSize) {
  MapState s(kMap);
  // Inserted out of key order, so that the sorted visits checked below can't come from insertion
  // order.
  const std::vector<std::string> keys = {"d", "b", "ab", "a", "c"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    s.insert(InternalString(keys[i]),
             MapValue{DorvValue(child(static_cast<common::Counter>(i))), 1, 1});
    // Up to four entries stay in the small forms; the fifth insertion, i == 4, switches the
    // entries and the child index together. Each value is a distinct child, so both hold the same
    // number of items.
    EXPECT_EQ(MapStateTestAccess::entries_ordered(s), i == 4) << i;
    EXPECT_EQ(MapStateTestAccess::children_hashed(s), i == 4) << i;
  }
  std::vector<std::string> order;
  s.for_each(
      [&order](const InternalString& k, const MapValue&) { order.emplace_back(k.as_str()); });
  EXPECT_EQ(order, (std::vector<std::string>{"a", "ab", "b", "c", "d"}));
  // Back at four entries both forms must switch back, and the loop below checks that no key or
  // child was lost on the way.
  s.remove("ab");
  EXPECT_FALSE(MapStateTestAccess::entries_ordered(s));
  EXPECT_FALSE(MapStateTestAccess::children_hashed(s));
  order.clear();
  s.for_each(
      [&order](const InternalString& k, const MapValue&) { order.emplace_back(k.as_str()); });
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto key = s.get_child_index(child(static_cast<common::Counter>(i)));
    if (keys[i] == "ab") {
      EXPECT_EQ(key, std::nullopt);
      continue;
    }
    EXPECT_EQ(key, InternalString(keys[i]));
    EXPECT_EQ(s.get(keys[i]), DorvValue(child(static_cast<common::Counter>(i))));
  }
  EXPECT_EQ(s.size(), 4u);
}

TEST(DorvMapState, WriteThatWins) {
  struct Case {
    DiffMode mode;
    common::Lamport lamp;
    common::PeerID peer;
    bool applied;
  };
  // Each write meets a current one at Lamport time 7 by peer 2. In the two import modes the later
  // time wins and the peer breaks a tie: (8, 0) wins in spite of its low peer, (6, 9) loses in
  // spite of its high one, and an equal stamp (7, 2) is applied. Checkout and linear writes are
  // applied without comparison, even at (0, 0).
  const std::vector<Case> cases = {
      {DiffMode::import, 7, 1, false},
      {DiffMode::import, 7, 2, true},
      {DiffMode::import, 8, 0, true},
      {DiffMode::import, 6, 9, false},
      {DiffMode::import_greater_updates, 7, 1, false},
      {DiffMode::import_greater_updates, 8, 0, true},
      {DiffMode::checkout, 7, 1, true},
      {DiffMode::linear, 7, 1, true},
      {DiffMode::linear, 0, 0, true},
  };
  for (const Case& c : cases) {
    MapState s(kMap);
    s.insert("k", MapValue{DorvValue("current"), 7, 2});
    s.apply_diff(one_write("k", MapValue{DorvValue("incoming"), c.lamp, c.peer}),
                 StateDiffContext{SharedArena(), c.mode});
    EXPECT_EQ(s.get("k"), DorvValue(c.applied ? "incoming" : "current"))
        << static_cast<int>(c.mode) << " " << c.lamp << " " << c.peer;
  }
}

TEST(DorvMapState, DeletedKeys) {
  MapState s(kMap);
  s.insert("gone", MapValue{DorvValue(1), 3, 4});
  s.insert("kept", MapValue{DorvValue(2), 1, 1});
  EXPECT_EQ(s.size(), 2u);
  // A deletion write stays, with its writer.
  s.apply_diff(one_write("gone", MapValue{std::nullopt, 5, 6}),
               StateDiffContext{SharedArena(), DiffMode::import});
  // size() counts keys that have a value, while the deleted key still has an entry; entry_count()
  // further down counts that one too.
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.get("gone"), std::nullopt);
  EXPECT_EQ(s.get_value(), DorvValue::from_pairs({{"kept", 2}}));
  const std::vector<std::uint8_t> bytes = encode(s);
  // The writes at the end are pairs of peer index and Lamport time, in key order across both
  // sections: gone comes first with peer 6 (index 0) at 5, then kept with peer 1 (index 1) at 1.
  EXPECT_EQ(bytes, hex("01 04 6B 65 70 74 03 04"  // kept: 2
                       "01 04 67 6F 6E 65"        // gone has no value
                       "02 06 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"
                       "00 05 01 01"));
  auto back = decode(bytes);
  ASSERT_TRUE(back) << back.error().message();
  // The decoded state orders later writes against the deletion's writer.
  back->apply_diff(one_write("gone", MapValue{DorvValue("old"), 4, 9}),
                   StateDiffContext{SharedArena(), DiffMode::import});
  // The deletion was stamped (5, 6). A write at time 4 loses to it even from peer 9, and the next
  // one at (5, 7) wins the tie by its peer, so both parts of the stamp must survive the snapshot.
  EXPECT_EQ(back->get("gone"), std::nullopt);
  back->apply_diff(one_write("gone", MapValue{DorvValue("new"), 5, 7}),
                   StateDiffContext{SharedArena(), DiffMode::import});
  EXPECT_EQ(back->get("gone"), DorvValue("new"));

  // A checkout without a write removes the key.
  s.apply_diff(one_write("kept", std::nullopt),
               StateDiffContext{SharedArena(), DiffMode::checkout});
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.entry_count(), 1u);
  // A deleted key's entry is enough to make the state non-empty; only remove() drops the entry
  // itself.
  EXPECT_FALSE(s.is_state_empty());
  s.remove("gone");
  EXPECT_TRUE(s.is_state_empty());
}

TEST(DorvMapState, LocalSetsReportDetachedChildren) {
  MapState s(kMap);
  Editor ed(kMap);
  EXPECT_TRUE(test::apply(s, ed.map_set("c", DorvValue(child(1)))).deleted_containers.empty());
  EXPECT_EQ(s.get_child_index(child(1)), InternalString("c"));
  const auto outcome = test::apply(s, ed.map_set("c", DorvValue(2)));
  // The overwritten child is reported to the caller and leaves the child index in the same step.
  EXPECT_EQ(outcome.deleted_containers, std::vector<ContainerID>{child(1)});
  EXPECT_EQ(s.get_child_index(child(1)), std::nullopt);
  // The entry carries the stamp of the second operation; the editor's first one had Lamport time
  // 0.
  EXPECT_EQ(s.get_entry("c")->lamp, 1u);
  EXPECT_EQ(s.get_entry("c")->peer, ed.peer());
  test::apply(s, ed.map_set("c", std::nullopt));
  EXPECT_EQ(s.size(), 0u);
}

TEST(DorvMapState, EqualMapsEncodeAlike) {
  MapState a(kMap);
  MapState b(kMap);
  std::vector<std::string> keys;
  // 7 and 40 share no factor, so i * 7 % 40 gives each number from 0 to 39 once, in scrambled
  // order: 0, 7, 14, 21, 28, 35, 2 and so on.
  for (int i = 0; i < 40; ++i)
    keys.push_back("key" + std::to_string(i * 7 % 40));
  for (const auto& k : keys)
    a.insert(InternalString(k), MapValue{DorvValue(k), 1, 2});
  std::reverse(keys.begin(), keys.end());
  for (const auto& k : keys)
    b.insert(InternalString(k), MapValue{DorvValue(k), 1, 2});
  EXPECT_EQ(encode(a), encode(b));
  // An empty map is three zero counts: values, deleted keys and peers.
  EXPECT_EQ(encode(MapState(kMap)), hex("00 00 00"));
}

// Writes a snapshot body section by section without checking it, so that faulty ones can be made.
// Peers get the ids 100, 101 and so on; writes holds a peer index and a Lamport time for each key
// in turn. For example, values {a: 1}, one peer and writes {0, 3} say that peer 100 wrote a at
// time 3.
std::vector<std::uint8_t> body(std::initializer_list<std::pair<const char*, int>> values,
                               std::initializer_list<const char*> none, std::size_t peers,
                               std::initializer_list<std::uint64_t> writes) {
  std::vector<std::uint8_t> out;
  common::put_uleb128(out, values.size());
  for (const auto& [k, v] : values) {
    common::put_text(out, k);
    DorvValue(v).write_to(out);
  }
  common::put_uleb128(out, none.size());
  for (const char* k : none)
    common::put_text(out, k);
  common::put_uleb128(out, peers);
  for (std::size_t i = 0; i < peers; ++i)
    common::put_le<std::uint64_t>(out, 100 + i);
  // The numbers are 64 bits wide so that a Lamport time of 2^32, one too large, can be written.
  for (const std::uint64_t w : writes)
    common::put_uleb128(out, w);
  return out;
}

TEST(DorvMapState, DecodingRefusals) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  std::vector<std::uint8_t> trailing = body({{"a", 1}}, {}, 1, {0, 3});
  trailing.push_back(0);
  // The cases follow the order of the sections, and the message tells which section was refused.
  // The cases with a repeated deleted key, or one that also has a value, still carry a write for
  // each listing, so the missing-write refusal can't stand in for the expected one.
  const std::vector<Case> cases = {
      {"no value part", {}, "Decode map value failed"},
      {"a value that does not read", hex("01 01 61 63"), "Decode map value failed"},
      {"a key written twice", hex("02 01 61 00 01 61 00 00 00"), "Decode map value failed"},
      {"no deleted keys", hex("00"), "Decode map keys_with_none_value failed"},
      {"a deleted key that does not read", hex("00 01 05 61"),
       "Decode map keys_with_none_value failed"},
      {"a deleted key listed twice", body({}, {"a", "a"}, 1, {0, 1, 0, 1}),
       "Decode map keys_with_none_value failed"},
      {"a deleted key that has a value", body({{"a", 1}}, {"a"}, 1, {0, 1, 0, 1}),
       "Decode map keys_with_none_value failed"},
      {"no peer table", hex("00 00"), "Decode map state failed: invalid peer table length"},
      {"a short peer table", hex("00 00 01 00"), "Decode map state failed: truncated peer table"},
      {"a missing write", body({{"a", 1}}, {}, 1, {0}), "Decode map state failed: invalid integer"},
      {"a peer index equal to the table's length", body({{"a", 1}}, {}, 1, {1, 3}),
       "Decode map state failed: peer index out of range"},
      {"a Lamport time of 2^32", body({{"a", 1}}, {}, 1, {0, 4294967296}),
       "Decode map state failed: lamport overflow"},
      {"a trailing byte", trailing, "Decode map state failed"},
  };
  for (const Case& c : cases) {
    const auto s = decode(c.bytes);
    ASSERT_FALSE(s) << c.name;
    ASSERT_TRUE(s.error().is<common::DorvError::DecodeError>()) << c.name;
    EXPECT_EQ(error_text(s.error()), c.error) << c.name;
  }
  // The largest Lamport time that fits, one below the refused 2^32, must still decode.
  const auto largest = decode(body({{"a", 1}}, {}, 1, {0, 4294967295}));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->get_entry("a")->lamp, 4294967295u);
}

// The map against an ordered map of writes: local sets and deletions, and
// differences in every mode, with the winning rule written out plainly; the
// child index; after each batch a snapshot round trip.
TEST(DorvMapState, ModelCheck) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    // Gives a number from 0 to n - 1. n must not be zero, since n - 1 would wrap round.
    auto below = [&rng](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    MapState s(kMap);
    std::map<std::string, MapValue> model;
    Editor ed(kMap, seed);
    common::Counter next_child = 0;
    // Six keys make writes collide often and keep the entry count near the point where the forms
    // change; forty keys exercise the larger forms.
    const std::size_t key_space = seed % 2 == 0 ? 6 : 40;
    for (int batch = 0; batch < 50; ++batch) {
      for (int step = 0; step < 10; ++step) {
        const std::string key = "k" + std::to_string(below(key_space));
        std::optional<DorvValue> value;
        if (below(4) != 0)
          value = below(3) == 0 ? DorvValue(child(next_child++))
                                : DorvValue(static_cast<std::int64_t>(below(100)));
        if (below(2) == 0) {
          // Read before map_set is called, because next_id() tells the id the coming operation
          // will take.
          const common::IdFull id = ed.next_id();
          test::apply(s, ed.map_set(key, value));
          // A local set replaces the entry whatever its stamp, even one with a later Lamport time,
          // so the model doesn't compare.
          model[key] = MapValue{value, id.lamport, id.peer};
          continue;
        }
        // The cast needs the four modes to be numbered 0 to 3.
        const DiffMode mode = static_cast<DiffMode>(below(4));
        // The narrow ranges of times and peers make ties likely, which brings the peer comparison
        // into play.
        const MapValue write{value, static_cast<common::Lamport>(below(60)),
                             static_cast<common::PeerID>(below(3))};
        const bool removes = mode == DiffMode::checkout && below(4) == 0;
        s.apply_diff(one_write(key, removes ? std::nullopt : std::optional<MapValue>(write)),
                     StateDiffContext{SharedArena(), mode});
        if (removes) {
          // Removal drops the entry with its stamp, so a later import of any age is applied; a
          // deletion write would stay and be compared.
          model.erase(key);
          continue;
        }
        const auto it = model.find(key);
        const bool loses = (mode == DiffMode::import || mode == DiffMode::import_greater_updates) &&
                           it != model.end() &&
                           (it->second.lamp > write.lamp ||
                            (it->second.lamp == write.lamp && it->second.peer > write.peer));
        if (!loses)
          model[key] = write;
      }
      std::vector<std::pair<std::string, MapValue>> entries;
      s.for_each([&entries](const InternalString& k, const MapValue& v) {
        entries.emplace_back(std::string(k.as_str()), v);
      });
      // for_each must visit deleted keys too, in the model's key order, since the model keeps them
      // with an empty value.
      ASSERT_EQ(entries,
                (std::vector<std::pair<std::string, MapValue>>(model.begin(), model.end())))
          << seed << " " << batch;
      std::size_t visible = 0;
      for (const auto& [k, v] : model) {
        visible += v.value ? 1 : 0;
        if (v.value && v.value->is<ContainerID>()) {
          EXPECT_EQ(s.get_child_index(*v.value->get<ContainerID>()), InternalString(k));
        }
      }
      EXPECT_EQ(s.size(), visible);
      const std::vector<std::uint8_t> bytes = encode(s);
      const auto back = decode(bytes);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(back->get_value(), s.get_value());
      // get_value() leaves out deleted keys and stamps; comparing the bytes again covers those as
      // well.
      EXPECT_EQ(encode(*back), bytes);
    }
  }
}

}  // namespace
}  // namespace dorv::internal::state
