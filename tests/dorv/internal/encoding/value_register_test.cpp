// The registers: dense indexes in order of first registration, by each
// instance's equality.
#include "dorv/internal/encoding/value_register.h"

#include <gtest/gtest.h>

#include <vector>

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::InternalString;
using fractional_index::FractionalIndex;

// A repeat returns the index it got first and uses none up: 7 takes 0, 3 takes 1, the second 7
// returns 0, and 9 takes 2 rather than 3.
TEST(DorvValueRegister, Peers) {
  PeerRegister peers;
  std::vector<std::size_t> indexes;
  for (const common::PeerID peer : {7, 3, 7, 9}) {
    indexes.push_back(peers.register_value(peer));
  }
  EXPECT_EQ(indexes, (std::vector<std::size_t>{0, 1, 0, 2}));
  // Values leave in index order, so an index handed out above finds its value here: index 2 is 9.
  // The call consumes the register.
  EXPECT_EQ(std::move(peers).take_values(), (std::vector<common::PeerID>{7, 3, 9}));
}

TEST(DorvValueRegister, KeysByText) {
  KeyRegister keys;
  const std::string long_text(40, 'k');
  EXPECT_EQ(keys.register_value(InternalString("a")), 0u);
  EXPECT_EQ(keys.register_value(InternalString(long_text)), 1u);
  EXPECT_EQ(keys.register_value(InternalString("")), 2u);
  // The text is copied into a fresh string first, so equality has to come from the characters and
  // not from the caller's buffer.
  EXPECT_EQ(keys.register_value(InternalString(std::string(long_text))), 1u);
  EXPECT_EQ(keys.register_value(InternalString("a")), 0u);
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.values()[1].as_str(), long_text);
}

TEST(DorvValueRegister, ContainerIdsByTheirParts) {
  // One register serves the whole table, so each expected index depends on the rows before it and
  // the order matters. The first seven rows differ in type, counter, peer or unknown code; the
  // last two repeat rows 0 and 5.
  ContainerIdRegister ids;
  const struct {
    ContainerID id;
    std::size_t index;
  } cases[] = {
      {ContainerID::new_root("doc", ContainerType::map()), 0},
      {ContainerID::new_root("doc", ContainerType::text()), 1},
      {ContainerID::new_normal({1, 2}, ContainerType::map()), 2},
      {ContainerID::new_normal({1, 3}, ContainerType::map()), 3},
      {ContainerID::new_normal({2, 2}, ContainerType::map()), 4},
      {ContainerID::new_normal({1, 2}, *ContainerType::unknown(7)), 5},
      {ContainerID::new_normal({1, 2}, *ContainerType::unknown(23)), 6},
      {ContainerID::new_root("doc", ContainerType::map()), 0},
      {ContainerID::new_normal({1, 2}, *ContainerType::unknown(7)), 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids.register_value(c.id), c.index) << to_debug_string(c.id);
  }
}

TEST(DorvValueRegister, PositionsByTheirBytes) {
  PositionRegister positions;
  EXPECT_EQ(positions.register_value(FractionalIndex::from_bytes({0x80})), 0u);
  // Sharing the first byte with an earlier position is not equality, so this takes an index of its
  // own.
  EXPECT_EQ(positions.register_value(FractionalIndex::from_bytes({0x80, 0x40})), 1u);
  EXPECT_EQ(positions.register_value(FractionalIndex()), 0u) << "the default index is 80";
  EXPECT_EQ(positions.register_value(FractionalIndex::from_bytes({0x80, 0x40})), 1u);
}

}  // namespace
}  // namespace dorv::internal
