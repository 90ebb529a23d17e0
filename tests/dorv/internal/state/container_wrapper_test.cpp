// The container states behind one interface (the empty state per kind, the
// unknown kind) and the container wrapper: record bytes, refusals, staged
// decoding and the reads that leave a record undecoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../base/hex.h"
#include "dorv/internal/state/container_wrapper.h"
#include "dorv/internal/state/state.h"
#include "state_ops.h"

namespace dorv::internal::state {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using test::Editor;
using test::error_text;
using testing::hex;

bytes::BytesSlice slice(const std::vector<std::uint8_t>& bytes) {
  return bytes::BytesSlice::from_vector(bytes);
}

TEST(DorvContainerStateInterface, EmptyStatePerKind) {
  const Configure config;
  struct Case {
    ContainerIdx idx;
    // The tag is not the kind code a record starts with: a map has tag 2 here, while its record
    // begins with 00.
    std::size_t tag;
    DorvValue value;
  };
  const DorvValue empty_list(std::vector<DorvValue>{});
  // The checks after the loop pick the tree as cases[4] and an unknown kind as cases[5], so new
  // rows belong at the end. In the last row, 6u << 27 | 1 puts 6 in the kind field and 1 in the
  // slot.
  const Case cases[] = {
      {ContainerIdx::from_slot(1, ContainerType::list()), 0, empty_list},
      {ContainerIdx::from_slot(1, ContainerType::movable_list()), 1, empty_list},
      {ContainerIdx::from_slot(1, ContainerType::map()), 2, DorvValue(common::DorvMap{})},
      {ContainerIdx::from_slot(1, ContainerType::text()), 3, DorvValue("")},
      {ContainerIdx::from_slot(1, ContainerType::tree()), 4, empty_list},
      {ContainerIdx::from_slot(1, *ContainerType::unknown(7)), 5, DorvValue()},
      {ContainerIdx::from_slot(1, *ContainerType::unknown(23)), 5, DorvValue()},
      // A kind field of 5 to 15 with the unknown bit clear is never written
      // but reads as that unknown kind.
      {ContainerIdx::from_raw(6u << 27 | 1), 5, DorvValue()},
  };
  for (const Case& c : cases) {
    State s = create_state_(c.idx, config.text_style_config(), 42);
    EXPECT_EQ(s.tag(), c.tag) << to_debug_string(c.idx);
    EXPECT_EQ(s.container_idx(), c.idx);
    EXPECT_EQ(s.get_value(), c.value) << to_debug_string(c.idx);
    // An unknown state does not count as empty although its value is null, and it encodes to no
    // bytes. The known kinds are the other way round: empty, yet with some bytes to write.
    EXPECT_EQ(s.is_state_empty(), c.tag != 5) << to_debug_string(c.idx);
    std::vector<std::uint8_t> bytes;
    s.encode_snapshot_fast(bytes);
    EXPECT_EQ(bytes.empty(), c.tag == 5) << to_debug_string(c.idx);
  }
  // The tree keeps the peer current when it was made.
  State tree = create_state_(cases[4].idx, config.text_style_config(), 42);
  EXPECT_EQ(tree.as_tree()->peer(), 42u);
  // An unknown state takes every difference and stays as it is.
  State unknown = create_state_(cases[5].idx, config.text_style_config(), 42);
  EXPECT_TRUE(unknown.apply_diff(InternalDiff(InternalDiff::Unknown{}),
                                 StateDiffContext{SharedArena(), DiffMode::import}));
  EXPECT_EQ(unknown.get_value(), DorvValue());
  EXPECT_FALSE(unknown.get_child_index(ContainerID::new_root("x", ContainerType::map())));
}

// A record for a state of the container `id`, which is registered first.
struct Registered {
  // The arena must stay declared before the handle: members are initialised in order of
  // declaration, and the handle comes from registering the id in this arena.
  SharedArena arena;
  ContainerIdx idx;

  explicit Registered(const ContainerID& id) : idx(arena.register_container(id)) {}
  // The wrapper is made with the arena because a record starts with the container's depth and
  // parent, which the arena knows and the state alone does not give.
  std::vector<std::uint8_t> record(State s) const {
    return ContainerWrapper::make(std::move(s), arena).encode();
  }
  State empty() const { return create_state_(idx, Configure().text_style_config(), 1); }
};

TEST(DorvContainerWrapper, RecordBytes) {
  std::vector<std::uint8_t> empty_text = hex("00 00 03 04 00 00 00 00 00 00");
  {
    Registered text(ContainerID::new_root("t", ContainerType::text()));
    // A record is the kind, the depth, a byte telling whether a parent follows, and then the
    // state's snapshot bytes. For a root text that is 02, 01 and 00, followed by the bytes of an
    // empty text.
    std::vector<std::uint8_t> expected = hex("02 01 00");
    expected.insert(expected.end(), empty_text.begin(), empty_text.end());
    const auto record = text.record(text.empty());
    EXPECT_EQ(record, expected);
    const auto read = ContainerWrapper::try_new_from_bytes(slice(record));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind(), ContainerType::text());
    EXPECT_EQ(read->depth(), 1u);
    EXPECT_FALSE(read->parent());
    // A wrapper read from bytes starts as flushed, since its record is already stored, and as
    // lazy. Encoding it again gives the same bytes.
    EXPECT_TRUE(read->flushed());
    EXPECT_TRUE(read->is_lazy());
    EXPECT_EQ(read->encode(), record);
  }
  {
    // A child names its parent in the serialized form, whose type byte
    // numbers Map 1 and List 2.
    Registered tree(ContainerID::new_root("m", ContainerType::map()));
    const ContainerIdx normal_map =
        tree.arena.register_container(ContainerID::new_normal({5, 3}, ContainerType::map()));
    const ContainerIdx list =
        tree.arena.register_container(ContainerID::new_normal({7, 1}, ContainerType::list()));
    const ContainerIdx deeper =
        tree.arena.register_container(ContainerID::new_normal({7, 2}, ContainerType::text()));
    // Registering an id of a normal container does not tell its parent, so the chain is set by
    // hand: root map, map, list, text. Their depths are 1, 2, 3 and 4, the second byte of the
    // records below.
    tree.arena.with_containers_mut([&](ArenaContainers& t) {
      t.set_parent(normal_map, tree.idx);
      t.set_parent(list, normal_map);
      t.set_parent(deeper, list);
    });
    // After kind 01, depth 03 and parent flag 01 comes the parent's id: 01 for a normal id, peer
    // 05, counter 06 and type 01 for Map. Counters are written in zigzag form, so 3 becomes 06.
    EXPECT_EQ(ContainerWrapper::make(ListState(list), tree.arena).encode(),
              hex("01 03 01 01 05 06 01 00 00 01 03 00 00 00"));
    const auto text = ContainerWrapper::make(
        create_state_(deeper, Configure().text_style_config(), 1), tree.arena);
    const auto record = text.encode();
    // Seven bytes are the header; the rest is the text's state. The parent is the list with
    // counter 1, written as 02, and its type List is 02 as well.
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.begin() + 7),
              hex("02 04 01 01 07 02 02"));
    const auto read = ContainerWrapper::try_new_from_bytes(slice(record));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->parent(),
              std::optional(ContainerID::new_normal({7, 1}, ContainerType::list())));
    // The parent is a root here, so its id is 00, the name's length 01, the letter "m" as 6D and
    // type 01. The three zero bytes after it are the empty map's state.
    EXPECT_EQ(ContainerWrapper::make(MapState(normal_map), tree.arena).encode(),
              hex("00 02 01 00 01 6D 01 00 00 00"));
  }
  // Unknown kinds keep their whole code, also those whose handle keeps only
  // four bits of it.
  for (const std::uint8_t code : {7, 23}) {
    // 23 is 16 + 7, so both codes leave 7 in the handle's four bits. The kind in the record
    // therefore cannot be taken from the handle.
    Registered unknown(ContainerID::new_root("u", *ContainerType::unknown(code)));
    const auto record = unknown.record(unknown.empty());
    EXPECT_EQ(record, (std::vector<std::uint8_t>{code, 1, 0}));
    auto read = ContainerWrapper::try_new_from_bytes(slice(record));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind(), *ContainerType::unknown(code));
    ASSERT_TRUE(read->decode_state(unknown.idx, Configure(), 1));
    EXPECT_TRUE(read->state()->is_unknown());
    EXPECT_EQ(read->try_get_value(unknown.idx, Configure(), 1), DorvValue());
  }
}

TEST(DorvContainerWrapper, RecordRefusals) {
  // The depth is a varint with seven bits to a byte. Nine bytes of FF fill 63 bits, which leaves
  // one bit for the tenth: 01 would still fit, 02 is bit 64 and is refused. Whatever part is
  // damaged, the answer is the same error.
  const char* cases[] = {
      "",                                        // empty
      "02",                                      // the kind alone
      "02 01",                                   // ends after the depth
      "02 01 02",                                // parent-present byte 2
      "02 FF FF FF FF FF FF FF FF FF FF 01 00",  // depth of eleven bytes
      "02 FF FF FF FF FF FF FF FF FF 02 00",     // depth past 64 bits
      "02 80",                                   // depth cut short
      "80 01 00",                                // kind code 128
      "02 01 01 07",                             // parent id variant 7
      "02 01 01 01 05",                          // parent id cut short
  };
  for (const char* c : cases) {
    const auto read = ContainerWrapper::try_new_from_bytes(slice(hex(c)));
    ASSERT_FALSE(read) << c;
    EXPECT_EQ(error_text(read.error()), "Decode container state failed") << c;
  }
}

TEST(DorvContainerWrapper, MapKeysFromTheValuePart) {
  Registered map(ContainerID::new_root("m", ContainerType::map()));
  MapState s(map.idx);
  Editor ed(map.idx);
  test::apply(s, ed.map_set("a", DorvValue(1)));
  // This key is set and then deleted. The state keeps an entry for it, but the value does not show
  // it.
  test::apply(s, ed.map_set("gone", DorvValue(2)));
  test::apply(s, ed.map_set("gone", std::nullopt));
  test::apply(s, ed.map_set("z", DorvValue("zz")));
  auto w = ContainerWrapper::try_new_from_bytes(slice(map.record(State(std::move(s)))));
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->has_value());
  EXPECT_EQ(*w->map_get(map.idx, Configure(), 1, "a"), std::optional(DorvValue(1)));
  EXPECT_EQ(*w->map_get(map.idx, Configure(), 1, "gone"), std::nullopt);
  EXPECT_EQ(*w->map_get(map.idx, Configure(), 1, "absent"), std::nullopt);
  // Asking for a key decodes the value part and keeps it, which is why has_value turns true, but
  // it leaves the state undecoded.
  EXPECT_TRUE(w->is_lazy());
  EXPECT_TRUE(w->has_value());
  const DorvValue value = *w->try_get_value(map.idx, Configure(), 1);
  EXPECT_EQ(value, DorvValue::from_pairs({{"a", DorvValue(1)}, {"z", DorvValue("zz")}}));
  ASSERT_TRUE(w->decode_state(map.idx, Configure(), 1));
  EXPECT_FALSE(w->is_lazy());
  // Three entries against two keys in the value: the deleted key is counted here. The two lookups
  // after this must give the same answers from the state as the value part would.
  EXPECT_EQ(w->state()->as_map()->entry_count(), 3u);
  EXPECT_EQ(*w->map_get(map.idx, Configure(), 1, "z"), std::optional(DorvValue("zz")));
  EXPECT_EQ(*w->map_get(map.idx, Configure(), 1, "gone"), std::nullopt);
}

TEST(DorvContainerWrapper, TextLengthsFromTheValuePart) {
  Registered text(ContainerID::new_root("t", ContainerType::text()));
  RichtextState s(text.idx, Configure().text_style_config());
  Editor ed(text.idx);
  // The string is "h", an accented e, "llo" and an emoji. In UTF-8 that is 1 + 2 + 3 + 4 = 10
  // bytes; in UTF-16 the emoji takes two units, 5 + 2 = 7; in Unicode it is 6 characters.
  test::apply(s, ed.insert_text(0, "h\xC3\xA9llo\xF0\x9F\x98\x80"));
  const auto record = text.record(State(std::move(s)));
  // Each pass reads the record into a new wrapper, once left lazy and once decoded, and both have
  // to give the same lengths.
  for (const bool decoded : {false, true}) {
    auto w = ContainerWrapper::try_new_from_bytes(slice(record));
    ASSERT_TRUE(w);
    if (decoded)
      ASSERT_TRUE(w->decode_state(text.idx, Configure(), 1));
    EXPECT_EQ(*w->text_utf8_len(text.idx, Configure(), 1), std::optional<std::size_t>(10));
    EXPECT_EQ(*w->text_utf16_len(text.idx, Configure(), 1), std::optional<std::size_t>(7));
    EXPECT_EQ(*w->text_unicode_len(text.idx, Configure(), 1), std::optional<std::size_t>(6));
    EXPECT_EQ(w->is_lazy(), !decoded);
    // Asking a text for a map key is no error; the answer is simply that there is no such key.
    EXPECT_EQ(*w->map_get(text.idx, Configure(), 1, "a"), std::nullopt);
  }
}

TEST(DorvContainerWrapper, StagesAndDamage) {
  // A tree's value part is its whole state.
  Registered tree(ContainerID::new_root("tr", ContainerType::tree()));
  TreeState t(tree.idx, 1);
  ASSERT_TRUE(t.mov({1, 0}, TreeParentId::Root{}, {1, 1, 0}, std::nullopt, true));
  const DorvValue tree_value = t.get_value();
  auto w = ContainerWrapper::try_new_from_bytes(slice(tree.record(State(std::move(t)))));
  ASSERT_TRUE(w);
  // The ephemeral read gives the value but does not keep what it decoded, so the wrapper is still
  // lazy. try_get_value does keep it, and for a tree that means the whole state, unlike the map
  // above.
  EXPECT_EQ(*w->try_get_value_ephemeral(tree.idx, Configure(), 1), tree_value);
  EXPECT_TRUE(w->is_lazy());
  EXPECT_EQ(*w->try_get_value(tree.idx, Configure(), 1), tree_value);
  EXPECT_FALSE(w->is_lazy());

  // Damaged snapshot bytes answer the kind's error at every stage, and the
  // wrapper stays as it was.
  Registered list(ContainerID::new_root("l", ContainerType::list()));
  // The header 01 01 00 is a sound list root; the value part behind it cannot be read, so asking
  // for the value and decoding the state both fail.
  auto bad_value = ContainerWrapper::try_new_from_bytes(slice(hex("01 01 00 05 00")));
  ASSERT_TRUE(bad_value);
  EXPECT_EQ(error_text(bad_value->try_get_value(list.idx, Configure(), 1).error()),
            "Decode list value failed");
  EXPECT_FALSE(bad_value->has_value());
  EXPECT_FALSE(bad_value->decode_state(list.idx, Configure(), 1));
  // Here the value part is sound and reads as [true], and the damage lies in what follows. The
  // value can be had, and the failure appears when the full state is decoded.
  auto bad_state = ContainerWrapper::try_new_from_bytes(slice(hex("01 01 00 01 01 01 05")));
  ASSERT_TRUE(bad_state);
  EXPECT_EQ(*bad_state->try_get_value(list.idx, Configure(), 1),
            DorvValue(std::vector<DorvValue>{DorvValue(true)}));
  const auto failed = bad_state->decode_state(list.idx, Configure(), 1);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(error_text(failed.error()).starts_with("Decode list state failed"))
      << error_text(failed.error());
  // The failed decode throws nothing away: the wrapper is still lazy and keeps the value it read
  // before.
  EXPECT_TRUE(bad_state->is_lazy());
  EXPECT_TRUE(bad_state->has_value());
}

}  // namespace
}  // namespace dorv::internal::state
