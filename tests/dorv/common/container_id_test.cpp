// Container types and identifiers: codes, byte, serialized and text forms.
#include "dorv/common/container_id.h"

#include <gtest/gtest.h>

#include "dorv/common/error.h"

namespace dorv::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pins the two binary encodings of a container id, its text forms, equality and hashing. Fixed ids
// are written and compared byte for byte, then read back and compared with the original, so writer
// and reader are held to one layout. The two encodings number the container types differently, so
// expected bytes for one do not fit the other. The helper here appends a name's characters to a
// head of raw bytes.
Bytes with(Bytes head, std::string_view tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(DorvContainerType, CodeTables) {
  struct Case {
    ContainerType type;
    std::uint8_t byte_code, serializer_code;
    const char* text;
  };
  // Text is 2 in the byte form but 0 in the serializer, so the two codes cannot be swapped. An
  // unknown kind keeps its number in both. unknown() can fail, hence the * that unwraps it.
  const Case cases[] = {
      {ContainerType::text(), 2, 0, "Text"}, {ContainerType::map(), 0, 1, "Map"},
      {ContainerType::list(), 1, 2, "List"}, {ContainerType::movable_list(), 4, 3, "MovableList"},
      {ContainerType::tree(), 3, 4, "Tree"}, {*ContainerType::unknown(9), 9, 9, "Unknown(9)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type.to_byte_code(), c.byte_code);
    EXPECT_EQ(c.type.to_serializer_code(), c.serializer_code);
    EXPECT_EQ(ContainerType::from_byte_code(c.byte_code), c.type);
    EXPECT_EQ(ContainerType::from_serializer_code(c.serializer_code), c.type);
    EXPECT_EQ(to_string(c.type), c.text);
    EXPECT_EQ(to_debug_string(c.type), c.text);
  }
  // 5 is the first number after the known byte codes 0 to 4; it is read as an unknown kind, not
  // refused.
  EXPECT_EQ(ContainerType::from_byte_code(5), *ContainerType::unknown(5));
}

// Codes up to 127 are unknown kinds that survive both forms; 128 and more
// would collide with the byte form's root flag and are refused wherever a
// type is made or read.
TEST(DorvContainerType, CodesAbove127AreRefused) {
  for (const std::uint8_t code : {std::uint8_t{127}, std::uint8_t{128}, std::uint8_t{200}}) {
    // Cast to int because a std::uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(code));
    const bool writable = code < 128;
    const auto made = ContainerType::unknown(code);
    ASSERT_EQ(made.has_value(), writable);
    ASSERT_EQ(ContainerType::from_byte_code(code).has_value(), writable);
    ASSERT_EQ(ContainerType::from_serializer_code(code).has_value(), writable);
    // Root: tag 00, name length 1, 'r', type. Normal: tag 01, peer 7, counter 1 as zigzag 02,
    // type.
    const Bytes serialized_root = {0x00, 0x01, 'r', code};
    const Bytes serialized_normal = {0x01, 0x07, 0x02, code};
    for (const Bytes& bytes : {serialized_root, serialized_normal}) {
      WireReader in(bytes);
      const auto read = ContainerID::read_from(in);
      ASSERT_EQ(read.has_value(), writable);
      if (!writable) {
        EXPECT_EQ(read.error().kind, WireErrorKind::decode_custom);
        continue;
      }
      // made holds a value here, as refused codes have already left through the continue above.
      EXPECT_EQ(read->container_type(), *made);
      // The byte form carries the same type back.
      EXPECT_EQ(ContainerID::try_from_bytes(read->to_bytes()), *read);
      Bytes again;
      read->write_to(again);
      EXPECT_EQ(again, bytes);
    }
    if (!writable) {
      // A bad code handed in by a caller is an invalid argument; the same code read as a byte code
      // is a decode error.
      EXPECT_EQ(made.error().message(), "Invalid argument (container type code " +
                                            std::to_string(code) + " does not fit a container id)");
      EXPECT_EQ(ContainerType::from_byte_code(code).error().message(),
                "Decode error: (Invalid container type code " + std::to_string(code) + ")");
    }
  }
  // The byte form's first bytes for 127: a normal id 7F, a root id FF.
  EXPECT_EQ(ContainerID::new_normal({1, 2}, *ContainerType::unknown(127)).to_bytes()[0], 0x7f);
  EXPECT_EQ(ContainerID::new_root("r", *ContainerType::unknown(127)).to_bytes()[0], 0xff);
}

TEST(DorvContainerId, ByteFormVectors) {
  struct Case {
    ContainerID id;
    Bytes bytes;
  };
  // A normal id takes 13 bytes: the type, 8 of peer and 4 of counter, low byte first, so counter
  // -1 is four ff bytes. A root starts with 0x80 plus the type code, 0x82 for Text, then a varint
  // length and the name. An empty name is allowed and leaves just the length 0.
  const Case cases[] = {
      {ContainerID::new_normal({1, 2}, ContainerType::text()),
       {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
      {ContainerID::new_normal({0x0102030405060708, -1}, ContainerType::map()),
       {0x00, 8, 7, 6, 5, 4, 3, 2, 1, 0xff, 0xff, 0xff, 0xff}},
      {ContainerID::new_root("markdown", ContainerType::text()), with({0x82, 0x08}, "markdown")},
      {ContainerID::new_root("x", *ContainerType::unknown(9)), with({0x89, 0x01}, "x")},
      {ContainerID::new_root("", ContainerType::map()), {0x80, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id.to_bytes(), c.bytes);
    EXPECT_EQ(ContainerID::try_from_bytes(c.bytes), c.id);
  }
}

TEST(DorvContainerId, ByteFormRefusals) {
  // 0x01 and 0x02 have the top bit clear, so those inputs count as normal ids, which must be 13
  // bytes long. c3 opens a two-byte UTF-8 sequence that 28 cannot continue.
  const Bytes cases[] = {
      {},
      Bytes(14, 0x01),             // normal form of 14 bytes
      Bytes(12, 0x02),             // normal form of 12 bytes
      with({0x82, 0x05}, "abcd"),  // promises one byte more than follows
      with({0x82, 0x03}, "abcd"),  // one byte too many
      {0x82, 0x80},                // length cut short
      {0x82, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // overflows 64 bits
      {0x82, 0x02, 0xc3, 0x28},                                            // not UTF-8
  };
  for (const auto& bytes : cases) {
    auto r = ContainerID::try_from_bytes(bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Decode error: (Decode container id failed)");
  }
}

TEST(DorvContainerId, SerializedForm) {
  struct Case {
    ContainerID id;
    Bytes bytes;
  };
  // Peer 300 is the varint ac 02 and counter -1 the zigzag 01. The type comes last, as its
  // serializer code: 1 for Map, 4 for Tree.
  const Case cases[] = {
      {ContainerID::new_root("doc", ContainerType::map()), with({0x00, 0x03}, "doc\x01")},
      {ContainerID::new_normal({300, -1}, ContainerType::tree()), {0x01, 0xac, 0x02, 0x01, 0x04}},
      {ContainerID::new_normal({1, 1}, *ContainerType::unknown(7)), {0x01, 0x01, 0x02, 0x07}},
  };
  for (const auto& c : cases) {
    Bytes out;
    c.id.write_to(out);
    EXPECT_EQ(out, c.bytes);
    WireReader in(out);
    EXPECT_EQ(ContainerID::read_from(in), c.id);
    EXPECT_TRUE(in.at_end());
  }
  // An unknown tag, a name shorter than its length, a normal id without a counter, a root without
  // a type, and no input.
  const Bytes bad[] = {{0x02}, {0x00, 0x05, 'a'}, {0x01, 0x01}, {0x00, 0x01, 'a'}, {}};
  for (const auto& b : bad) {
    WireReader in(b);
    EXPECT_FALSE(ContainerID::read_from(in).has_value());
  }
}

// Ids are made as {peer, counter} but printed as counter@peer, so {17, 5} reads 5@17.
TEST(DorvContainerId, TextForms) {
  const auto root = ContainerID::new_root("markdown", ContainerType::text());
  const auto normal = ContainerID::new_normal({17, 5}, ContainerType::map());
  EXPECT_EQ(to_string(root), "cid:root-markdown:Text");
  EXPECT_EQ(to_string(normal), "cid:5@17:Map");
  EXPECT_EQ(to_debug_string(root), "Root(\"markdown\" Text)");
  EXPECT_EQ(to_debug_string(normal), "Normal(Map 5@17)");
}

TEST(DorvContainerId, EqualityAndHash) {
  const ContainerIDHash h;
  const auto a = ContainerID::new_root("abcdefghij", ContainerType::text());
  // Made from a std::string instead of a literal: equality and hash go by the characters, not by
  // their source.
  const auto b = ContainerID::new_root(std::string("abcdefghij"), ContainerType::text());
  EXPECT_EQ(a, b);
  EXPECT_EQ(h(a), h(b));
  EXPECT_NE(a, ContainerID::new_root("abcdefghij", ContainerType::map()));
  // The code of an unknown kind is part of its identity. Hashes of unequal ids are not compared,
  // since they may collide.
  EXPECT_NE(ContainerID::new_normal({1, 2}, *ContainerType::unknown(7)),
            ContainerID::new_normal({1, 2}, *ContainerType::unknown(8)));
}

}  // namespace
}  // namespace dorv::common
