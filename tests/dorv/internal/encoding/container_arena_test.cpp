// The container table of a change block: rows from ids, their bytes, reading
// them back and rebuilding ids, and the failures of each step.
#include "dorv/internal/encoding/container_arena.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dorv/columnar/to_dorv_error.h"
#include "hex.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvError;
using common::InternalString;
using dorv::testing::hex;

// Every case goes all the way round: from_containers makes the row, encode makes the bytes, decode
// reads the written-out bytes back to the row, and as_container_id rebuilds the id. Decoding
// starts from the literal bytes, not from the arena's own output, so a change made alike in writer
// and reader still fails here.
TEST(DorvContainerArena, RowsAndBytes) {
  const struct {
    const char* name;
    std::vector<std::string> known_keys;  // registered before the ids
    ContainerID id;
    // In order: is_root, kind, peer index, and the field that holds a key index for a root but a
    // counter for a normal id. That last field is signed and zigzag coded, so key index 2 ends its
    // row as 04 and counter -1 as 01.
    EncodedContainer row;
    const char* bytes;
  } cases[] = {
      {"root map, key index 2",
       {"a", "b"},
       ContainerID::new_root("doc", ContainerType::map()),
       {true, 0, 0, 2},
       "01 04 01 00 00 04"},
      {"normal text, counter -1",
       {},
       ContainerID::new_normal({77, -1}, ContainerType::text()),
       {false, 2, 0, -1},
       "01 04 00 02 00 01"},
      {"normal tree, counter 300",
       {},
       ContainerID::new_normal({5, 300}, ContainerType::tree()),
       {false, 3, 0, 300},
       "01 04 00 03 00 D8 04"},
      {"root of unknown kind 9",
       {},
       ContainerID::new_root("u", *ContainerType::unknown(9)),
       {true, 9, 0, 0},
       "01 04 01 09 00 00"},
  };
  for (const auto& c : cases) {
    PeerRegister peers;
    KeyRegister keys;
    // Filling the register first shows that the row holds the register's index and not a count of
    // names in this table: with "a" and "b" at 0 and 1, "doc" lands at 2.
    for (const auto& key : c.known_keys) {
      keys.register_value(InternalString(key));
    }
    const ContainerArena arena = ContainerArena::from_containers(std::span(&c.id, 1), peers, keys);
    ASSERT_EQ(arena.rows.size(), 1u) << c.name;
    EXPECT_EQ(arena.rows[0], c.row) << c.name;
    EXPECT_EQ(arena.encode(), hex(c.bytes)) << c.name;
    const auto back = ContainerArena::decode(hex(c.bytes));
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(back->rows, arena.rows) << c.name;
    // A row holds only indexes, so it must be resolved against the same registers that
    // from_containers filled; with other tables it would name another key or peer, or fail.
    const auto rebuilt = back->rows[0].as_container_id(keys.values(), peers.values());
    ASSERT_TRUE(rebuilt.has_value()) << c.name;
    EXPECT_EQ(*rebuilt, c.id) << c.name;
  }
}

// Peers and keys are numbered in the order they are first met, and a repeated one keeps its first
// index. A decoder relies on this order, because the rows carry nothing but the numbers.
TEST(DorvContainerArena, TheRegistersFillAsRowsAreMade) {
  const std::vector<ContainerID> ids{
      ContainerID::new_normal({9, 1}, ContainerType::list()),
      ContainerID::new_root("doc", ContainerType::map()),
      ContainerID::new_normal({4, 2}, ContainerType::movable_list()),
      ContainerID::new_normal({9, 3}, ContainerType::map()),
      ContainerID::new_root("doc", ContainerType::text()),
  };
  PeerRegister peers;
  KeyRegister keys;
  const ContainerArena arena = ContainerArena::from_containers(ids, peers, keys);
  // Peer 9 is met first and gets 0, peer 4 gets 1, and the fourth id goes back to 0. Both roots
  // are called "doc" and share key 0 although their types differ; a root's unused peer index is
  // written as 0.
  EXPECT_EQ(
      arena.rows,
      (std::vector<EncodedContainer>{
          {false, 1, 0, 1}, {true, 0, 0, 0}, {false, 4, 1, 2}, {false, 0, 0, 3}, {true, 2, 0, 0}}));
  EXPECT_EQ(peers.values(), (std::vector<common::PeerID>{9, 4}));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.values()[0].as_str(), "doc");
}

TEST(DorvContainerArena, ReadingAcceptsMoreFieldsAndNoRows) {
  // A field count above 4 still reads four fields.
  const auto five = ContainerArena::decode(hex("01 05 01 00 00 04"));
  // The input announces five fields but holds bytes for four, so success here means that no fifth
  // field is asked for.
  ASSERT_TRUE(five.has_value());
  EXPECT_EQ(five->rows, (std::vector<EncodedContainer>{{true, 0, 0, 2}}));
  // A row count of zero ends the table: no field count has to follow it.
  const auto none = ContainerArena::decode(hex("00"));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->rows.empty());
}

// The whole message is compared, which keeps the three codec failures apart: running out of input,
// a value that is refused, and an integer too wide for its field. The huge row count must end like
// any truncated table, as running out of input.
TEST(DorvContainerArena, BadTableBytes) {
  const struct {
    const char* name;
    const char* bytes;
    const char* message;  // of the error the block decoder turns it into
  } cases[] = {
      {"no count", "", "Unknown Error (compact serializer error: unexpected end of input)"},
      {"truncated row", "02 04 01 00 00 04 04 00",
       "Unknown Error (compact serializer error: unexpected end of input)"},
      {"field count 3", "01 03 01 00 00 04",
       "Unknown Error (compact serializer error: decode error: )"},
      {"is_root 2", "01 04 02 00 00 04",
       "Unknown Error (compact serializer error: decode error: )"},
      {"counter beyond 32 bits", "01 04 00 02 00 FF FF FF FF 1F",
       "Unknown Error (compact serializer error: malformed variable-length integer)"},
      {"peer index beyond 64 bits", "01 04 00 02 FF FF FF FF FF FF FF FF FF 7F 00",
       "Unknown Error (compact serializer error: malformed variable-length integer)"},
      {"a count no bytes can hold", "FF FF FF FF 0F 04 01 00 00 04",
       "Unknown Error (compact serializer error: unexpected end of input)"},
  };
  for (const auto& c : cases) {
    const auto read = ContainerArena::decode(hex(c.bytes));
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(columnar::to_dorv_error(read.error()).message(), c.message) << c.name;
  }
}

TEST(DorvContainerArena, IndexesAndKindsOutsideTheirRange) {
  // Two keys and one peer set the limits the cases probe: key index 1 is the last good one and
  // peer index 0 the only good one. The same field that is refused as key index -1 is accepted as
  // counter -5, since a counter points into no table.
  const std::vector<InternalString> keys{InternalString("a"), InternalString("b")};
  const std::vector<common::PeerID> peers{11};
  const struct {
    EncodedContainer row;
    bool ok;
  } cases[] = {
      {{true, 0, 0, 1}, true},
      {{true, 0, 0, 2}, false},
      {{true, 0, 0, -1}, false},
      {{true, 0, 99, 0}, true},  // a root's peer index is not read
      {{false, 2, 0, -5}, true},
      {{false, 2, 1, 0}, false},
      // Kinds of 128 and more fit no container id.
      {{false, 127, 0, 0}, true},
      {{false, 128, 0, 0}, false},
      {{true, 200, 0, 0}, false},
  };
  for (const auto& c : cases) {
    const auto id = c.row.as_container_id(keys, peers);
    ASSERT_EQ(id.has_value(), c.ok) << c.row.key_index_or_counter;
    // error() may be read only when no id is held, which the ASSERT above has settled for these
    // cases.
    if (!c.ok) {
      EXPECT_EQ(id.error().message(),
                "Decode error: The data is either corrupted or originates from an older version "
                "that is incompatible due to a breaking change.");
    }
  }
  // The key vector is a temporary that is gone after this statement, while the id's name is read
  // below, so the id must not depend on the vector staying alive.
  const auto shared = EncodedContainer{true, 0, 0, 0}.as_container_id(
      std::vector<InternalString>{InternalString(std::string(30, 'n'))}, peers);
  ASSERT_TRUE(shared.has_value());
  EXPECT_FALSE(shared->as_root()->name.is_inline()) << "the name is the table's, shared";
}

TEST(DorvContainerArena, RandomTablesRoundTrip) {
  // A fixed seed makes each run produce the same tables, so a failure can be repeated.
  std::mt19937_64 rng(3);
  for (int round = 0; round < 200; ++round) {
    std::vector<ContainerID> ids;
    // Between 0 and 29 ids, so empty tables take part too.
    for (int i = static_cast<int>(rng() % 30); i > 0; --i) {
      // Dereferenced unchecked, so the bound of 12 must stay within the byte codes that
      // from_byte_code accepts.
      const auto type = *ContainerType::from_byte_code(static_cast<std::uint8_t>(rng() % 12));
      // About a third are roots drawn from nine names, which makes repeated keys common.
      if (rng() % 3 == 0) {
        ids.push_back(ContainerID::new_root("r" + std::to_string(rng() % 9), type));
      } else {
        // One peer in five is a full 64-bit number and the others are 0 to 3, mixing new peers
        // with repeated ones. The cast lets counters be negative.
        ids.push_back(ContainerID::new_normal(
            {rng() % 5 == 0 ? rng() : rng() % 4, static_cast<common::Counter>(rng())}, type));
      }
    }
    PeerRegister peers;
    KeyRegister keys;
    const ContainerArena arena = ContainerArena::from_containers(ids, peers, keys);
    const auto back = ContainerArena::decode(arena.encode());
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->rows, arena.rows);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Compares the result itself with the id, so a failed rebuild counts as unequal and needs no
      // separate check.
      ASSERT_EQ(back->rows[i].as_container_id(keys.values(), peers.values()), ids[i]);
    }
  }
}

// Damaged tables: every cut and flipped byte of real tables reads as a table
// or fails with the codec's error, and every row read rebuilds an id or
// fails with DecodeDataCorruptionError; nothing stops.
TEST(DorvContainerArena, DamagedTablesNeverStop) {
  std::mt19937_64 rng(11);
  // Rows are resolved against these small fixed tables, not the registers filled while encoding,
  // so a damaged index can easily point past the end.
  const std::vector<InternalString> keys{InternalString("a"), InternalString("b")};
  const std::vector<common::PeerID> peers{1, 2, 3};
  for (int round = 0; round < 2000; ++round) {
    std::vector<ContainerID> ids;
    for (int i = static_cast<int>(rng() % 6); i > 0; --i) {
      ids.push_back(rng() % 2
                        ? ContainerID::new_root(rng() % 2 ? "a" : "b", ContainerType::map())
                        : ContainerID::new_normal({1 + rng() % 3, static_cast<int>(rng() % 99)},
                                                  ContainerType::text()));
    }
    PeerRegister peer_register;
    KeyRegister key_register;
    std::vector<std::uint8_t> bytes =
        ContainerArena::from_containers(ids, peer_register, key_register).encode();
    // Overwrites one to three bytes with random ones, which may happen to equal the old. The
    // emptiness test guards the modulo below against zero.
    for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0 && !bytes.empty(); --flips) {
      bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    }
    // Keeps a prefix of 0 to all of the bytes; the + 1 makes the uncut table possible and avoids a
    // modulo by zero.
    bytes.resize(rng() % (bytes.size() + 1));
    const auto table = ContainerArena::decode(bytes);
    if (!table) {
      // Damage can surface as different codec errors, so only the common start of the message is
      // checked.
      EXPECT_TRUE(columnar::to_dorv_error(table.error())
                      .message()
                      .starts_with("Unknown Error (compact serializer error: "));
      continue;
    }
    for (const auto& row : table->rows) {
      const auto id = row.as_container_id(keys, peers);
      EXPECT_TRUE(id || id.error().is<DorvError::DecodeDataCorruptionError>());
    }
  }
}

}  // namespace
}  // namespace dorv::internal
