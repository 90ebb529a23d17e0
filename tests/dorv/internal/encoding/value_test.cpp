// The value stream of change blocks: kinds from value-type bytes, every kind's
// payload read and written back, nested values with their container-counter
// rule, the refusals, and depth that never reaches the call stack.
#include "dorv/internal/encoding/value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "hex.h"
#include "small_stack.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvError;
using common::DorvMap;
using common::DorvValue;
using common::InternalString;
using dorv::testing::hex;
using Tag = ValueKind::Tag;
using Bytes = std::vector<std::uint8_t>;

// Payloads name keys by index into this table: 0 is "a", 1 is "bold", 2 is "z", and 3 is the first
// index outside it. Changing the order or the size changes what the byte strings below mean.
const std::vector<InternalString> kKeys{"a", "bold", "z"};
constexpr common::PeerID kPeer = 0x1234;

// Decodes one payload and checks that it used up its input. Leftover bytes are recorded as a
// failure but the value is still returned, so the caller's own checks run too; a decoding error is
// passed on without that check. Keep the byte vector alive while using a string or binary result
// that has not been turned into an owned one.
std::expected<Value, DorvError> decode_all(std::uint8_t type_byte, const Bytes& bytes,
                                           common::Counter counter = 7) {
  ValueReader reader(bytes);
  auto value = Value::decode(ValueKind::from_u8(type_byte), reader, kKeys, kPeer, counter);
  if (value && !reader.rest().empty()) {
    ADD_FAILURE() << "bytes left after the value";
  }
  return value;
}

// The low seven bits are the code. A known code is written with bit 7 clear and an unknown one
// with it set, so 0x8B reads as 11 and is written as 0x0B, while 0x14 reads as 20 and is written
// as 0x94. Code 16 is still known and 17 is not.
TEST(DorvValueStream, KindsFromTypeBytes) {
  const struct {
    std::uint8_t byte;
    Tag tag;
    std::uint8_t code;
    std::uint8_t written;  // the value-type byte a writer gives that kind
  } cases[] = {
      {0x00, Tag::null, 0, 0x00},
      {0x85, Tag::string, 5, 0x05},  // bit 7 ignored
      {0x10, Tag::tree_move_with_ids, 16, 0x10},
      {0x11, Tag::unknown_kind, 17, 0x91},
      {0x91, Tag::unknown_kind, 17, 0x91},
      {0x14, Tag::unknown_kind, 20, 0x94},
      {0xFF, Tag::unknown_kind, 127, 0xFF},
      {0x8B, Tag::nested_value, 11, 0x0B},
  };
  for (const auto& c : cases) {
    const ValueKind kind = ValueKind::from_u8(c.byte);
    // The cast makes a failure print the byte as a number; an 8-bit integer would be streamed as a
    // character.
    EXPECT_EQ(kind.tag(), c.tag) << int(c.byte);
    EXPECT_EQ(kind.code(), c.code) << int(c.byte);
    EXPECT_EQ(kind.to_u8(), c.written) << int(c.byte);
  }
}

// Each kind's payload read from its bytes, then the owned copy written back
// to the same bytes with the same value-type byte.
TEST(DorvValueStream, TopLevelPayloads) {
  const Bytes data{0xDE, 0xAD};
  // Signed numbers use bit 6 of their last byte as the sign, so 63 fits in 3F but 64 needs C0 00.
  // Unsigned ones do not: AC 02 is 44 + 2 * 128 = 300. Doubles start with their highest byte. In
  // the mark start row, 04 and 05 fill the last two fields in reverse order, 01 picks "bold" from
  // the key table, and the final 01 is the value true.
  const struct {
    const char* name;
    std::uint8_t type_byte;
    const char* bytes;
    Value value;
  } cases[] = {
      {"null", 0, "", {owned_value::Null{}}},
      {"true", 1, "", {owned_value::True{}}},
      {"false", 2, "", {owned_value::False{}}},
      {"i64 -1", 3, "7F", {owned_value::I64{-1}}},
      {"i64 63", 3, "3F", {owned_value::I64{63}}},
      {"i64 64", 3, "C0 00", {owned_value::I64{64}}},
      {"i64 -65", 3, "BF 7F", {owned_value::I64{-65}}},
      {"i64 min",
       3,
       "80 80 80 80 80 80 80 80 80 7F",
       {owned_value::I64{std::numeric_limits<std::int64_t>::min()}}},
      {"double 1.0", 4, "3F F0 00 00 00 00 00 00", {owned_value::Double{1.0}}},
      {"string", 5, "03 61 62 63", {value::String{"abc"}}},
      {"astral string", 5, "04 F0 9F 98 80", {value::String{"\xF0\x9F\x98\x80"}}},
      {"binary", 6, "02 DE AD", {value::Binary{data}}},
      {"container index", 7, "AC 02", {owned_value::ContainerIndex{300}}},
      {"delete one", 8, "", {owned_value::DeleteOne{}}},
      {"delete range", 9, "", {owned_value::DeleteRange{}}},
      {"signed delta", 10, "7E", {owned_value::SignedDelta{-2}}},
      {"nested", 11, "05 01 61", {owned_value::NestedValue{DorvValue("a")}}},
      {"mark start",
       12,
       "04 05 01 01",
       {owned_value::MarkStart{InternalString("bold"), DorvValue(true), 5, 4}}},
      {"indexed tree move, no parent",
       13,
       "03 01 02",
       {owned_value::IndexedTreeMove{3, true, 2, std::nullopt}}},
      {"indexed tree move, parent",
       13,
       "03 00 02 09",
       {owned_value::IndexedTreeMove{3, false, 2, 9}}},
      {"move elem", 14, "04 01 0A", {owned_value::MoveElem{4, 1, 10}}},
      {"set elem", 15, "01 0A 03 7F", {owned_value::SetElem{1, 10, DorvValue(-1)}}},
      {"tree move, no parent",
       16,
       "00 05 01 01",
       {owned_value::TreeMoveWithIds{0, 5, 1, true, 0, 0}}},
      {"tree move, negative counters",
       16,
       "01 FF FF FF FF FF FF FF FF FF 01 00 00 02 FF FF FF FF 07",
       {owned_value::TreeMoveWithIds{1, -1, 0, false, 2, 2147483647}}},
      {"unknown 17", 0x91, "02 DE AD", {value::UnknownKind{17, data}}},
      {"unknown 20", 0x14, "00", {value::UnknownKind{20, {}}}},
  };
  for (const auto& c : cases) {
    const Bytes bytes = hex(c.bytes);
    const auto value = decode_all(c.type_byte, bytes);
    ASSERT_TRUE(value.has_value()) << c.name;
    EXPECT_EQ(*value, c.value) << c.name;
    // Converting consumes the value, so a copy is converted and the original stays usable for the
    // kind check below.
    OwnedValue owned = Value(*value).into_owned();
    KeyRegister keys;  // the block's key table, registered anew
    // Registering the keys in table order gives "bold" index 1 again. With an empty register the
    // mark start would write index 0 and its bytes would differ from the input.
    for (const auto& key : kKeys) {
      keys.register_value(key);
    }
    ValueWriter writer;
    writer.write_owned(owned, keys);
    EXPECT_EQ(writer.bytes(), bytes) << c.name;
    EXPECT_EQ(kind_of(owned), value->kind()) << c.name;
    // Both sides go through the kind because a type byte need not survive as it was: the row with
    // 0x14 is written back as 0x94.
    EXPECT_EQ(kind_of(owned).to_u8(), ValueKind::from_u8(c.type_byte).to_u8()) << c.name;
  }
}

TEST(DorvValueStream, NarrowedFieldsKeepTheirLowBits) {
  // A signed delta and a counter keep the low 32 bits of what was written.
  auto delta = decode_all(10, hex("85 80 80 80 10"));  // 2^32 + 5
  ASSERT_TRUE(delta.has_value());
  // 85 gives 5, and the fifth byte, 10, gives 16 * 2^28 = 2^32. Dropping everything above bit 31
  // leaves 5, and the excess is not an error.
  EXPECT_EQ(*delta, Value{owned_value::SignedDelta{5}});
  auto move = decode_all(14, hex("81 80 80 80 10 00 00"));  // from = 2^32 + 1
  ASSERT_TRUE(move.has_value());
  EXPECT_EQ(*move, (Value{owned_value::MoveElem{1, 0, 0}}));
  // A ten-byte number whose last byte is 01 is at least 2^63.
  auto index = decode_all(7, hex("80 80 80 80 80 80 80 80 80 01"));
  ASSERT_TRUE(index.has_value());
  // The tenth byte is shifted by 63 bits, so 01 lands exactly on the top bit. A container index is
  // kept at its full 64 bits, unlike the fields above.
  EXPECT_EQ(*index, Value{owned_value::ContainerIndex{std::uint64_t{1} << 63}});
}

TEST(DorvValueStream, NestedValuesWrittenAndRead) {
  DorvMap map;
  // "z" goes in before "a", yet the expected bytes and registered keys put "a" first, so insertion
  // order must not show in the output.
  map.emplace("z", DorvValue(1));
  map.emplace("a", DorvValue(std::vector<DorvValue>{DorvValue(2.5), DorvValue()}));
  // Nested values have their own type numbering: 07, 08 and 09 are list, map and container here,
  // not the top-level kinds of those codes. The map row reads as 08, two entries, key 0 with a
  // list of 2.5 and null, then key 1 with the integer 1.
  const struct {
    const char* name;
    DorvValue value;
    const char* bytes;
    std::vector<std::string> keys;  // the register afterwards
  } cases[] = {
      {"null", DorvValue(), "00", {}},
      {"bools",
       DorvValue(std::vector<DorvValue>{DorvValue(true), DorvValue(false)}),
       "07 02 01 02",
       {}},
      {"i64", DorvValue(-65), "03 BF 7F", {}},
      {"double", DorvValue(1.0), "04 3F F0 00 00 00 00 00 00", {}},
      {"string", DorvValue("hé"), "05 03 68 C3 A9", {}},
      {"binary", DorvValue(Bytes{1, 2}), "06 02 01 02", {}},
      // Entries in key order, keys registered as they are written.
      {"map", DorvValue(map), "08 02 00 07 02 04 40 04 00 00 00 00 00 00 00 01 03 01", {"a", "z"}},
      {"empty list and map",
       DorvValue(std::vector<DorvValue>{DorvValue(std::vector<DorvValue>{}), DorvValue(DorvMap{})}),
       "07 02 07 00 08 00",
       {}},
  };
  for (const auto& c : cases) {
    KeyRegister keys;
    ValueWriter writer;
    // The count returned includes the type byte as well as the content, so for a fresh writer it
    // equals the whole output.
    const std::size_t written = writer.write_value_type_and_content(c.value, keys);
    EXPECT_EQ(writer.bytes(), hex(c.bytes)) << c.name;
    EXPECT_EQ(written, writer.bytes().size()) << c.name;
    std::vector<std::string> registered;
    for (const auto& key : keys.values()) {
      registered.emplace_back(key.as_str());
    }
    EXPECT_EQ(registered, c.keys) << c.name;
    ValueReader reader(writer.bytes());
    // Reading needs the key table as it stands after writing, since writing is what filled it.
    // Peer and counter have no effect here because no row holds a container.
    auto back = reader.read_value_type_and_content(keys.values(), kPeer, 0);
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(*back, c.value) << c.name;
    EXPECT_TRUE(reader.rest().empty()) << c.name;
  }
}

// Container references come back as normal ids of the op's peer: element i of
// the op's own list takes counter + i (saturating), everything deeper and
// everything in a top-level map the counter of what holds it.
TEST(DorvValueStream, ContainerReferencesTakeTheOpsId) {
  const auto normal = [](common::Counter counter, ContainerType type) {
    return DorvValue(ContainerID::new_normal({kPeer, counter}, type));
  };
  // With counter 2147483646, three elements would take +0, +1 and +2; the third stays at
  // 2147483647 instead of overflowing. In the deeper row the inner list is element 1 of an op at
  // 5, so both of its containers get 6, not 6 and 7. The map row uses index 2 for "z" because
  // "bold" holds index 1.
  const struct {
    const char* name;
    const char* bytes;
    common::Counter counter;
    DorvValue value;
  } cases[] = {
      {"three in a list", "07 03 09 00 09 01 09 02", 10,
       DorvValue(std::vector<DorvValue>{normal(10, ContainerType::map()),
                                        normal(11, ContainerType::list()),
                                        normal(12, ContainerType::text())})},
      {"saturating at the top", "07 03 09 03 09 03 09 03", 2147483646,
       DorvValue(std::vector<DorvValue>{normal(2147483646, ContainerType::tree()),
                                        normal(2147483647, ContainerType::tree()),
                                        normal(2147483647, ContainerType::tree())})},
      {"deeper lists keep the element's counter", "07 02 00 07 02 09 04 09 04", 5,
       DorvValue(std::vector<DorvValue>{
           DorvValue(),
           DorvValue(std::vector<DorvValue>{normal(6, ContainerType::movable_list()),
                                            normal(6, ContainerType::movable_list())})})},
      {"a map keeps the op's counter", "08 02 00 09 02 02 09 02", 5,
       DorvValue::from_pairs(
           {{"a", normal(5, ContainerType::text())}, {"z", normal(5, ContainerType::text())}})},
      {"unknown type 7", "09 07", 3, normal(3, *ContainerType::unknown(7))},
  };
  for (const auto& c : cases) {
    const Bytes bytes = hex(c.bytes);
    ValueReader reader(bytes);
    auto value = reader.read_value_type_and_content(kKeys, kPeer, c.counter);
    ASSERT_TRUE(value.has_value()) << c.name;
    EXPECT_EQ(*value, c.value) << c.name;
  }
  // A root container written into a value comes back as a normal id.
  KeyRegister keys;
  ValueWriter writer;
  writer.write_value_type_and_content(
      DorvValue(ContainerID::new_root("doc", ContainerType::text())), keys);
  // Only the type is written, not the name "doc", so the reader can build an id from nothing but
  // the op's peer and counter, here 4.
  EXPECT_EQ(writer.bytes(), hex("09 02"));
  auto value = decode_all(11, writer.bytes(), 4);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, Value{owned_value::NestedValue{normal(4, ContainerType::text())}});
}

// The count of 2 covers both entries, although they share key index 0. The first holds 1 and the
// second 2, and the result is a map with one entry.
TEST(DorvValueStream, RepeatedMapKeyKeepsTheLaterValue) {
  const Bytes bytes = hex("08 02 00 03 01 00 03 02");
  ValueReader reader(bytes);
  auto value = reader.read_value_type_and_content(kKeys, kPeer, 0);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, DorvValue::from_pairs({{"a", DorvValue(2)}}));
}

TEST(DorvValueStream, Refusals) {
  // In the number rows, a tenth byte of 02 stands for 2^64, one past the unsigned range, and the
  // signed row comes to 2^64 - 1 with its sign bit clear. The count rows encode 2^28 + 1. Key
  // index 3 is refused because the table has three keys. C3 needs a continuation byte, which 28 is
  // not, and ED A0 80 would be the surrogate U+D800.
  const struct {
    const char* name;
    std::uint8_t type_byte;
    const char* bytes;
  } cases[] = {
      {"no number", 3, ""},
      {"unfinished number", 7, "80"},
      {"unsigned number past 64 bits", 7, "80 80 80 80 80 80 80 80 80 02"},
      {"signed number past 64 bits", 3, "FF FF FF FF FF FF FF FF FF 01"},
      {"short double", 4, "3F F0 00 00 00 00 00"},
      {"string past the end", 5, "04 61 62 63"},
      {"string not UTF-8", 5, "02 C3 28"},
      {"surrogate in a string", 5, "03 ED A0 80"},
      {"binary past the end", 6, "01"},
      {"unknown kind past the end", 0x91, "03 00"},
      {"no nested kind", 11, ""},
      {"nested kind 10", 11, "0A"},
      {"nested string not UTF-8", 11, "05 01 FF"},
      {"list count above 2^28", 11, "07 81 80 80 80 01"},
      {"map count above 2^28", 11, "08 81 80 80 80 01"},
      {"map key index at the table's length", 11, "08 01 03 00"},
      {"list shorter than its count", 11, "07 03 00 00"},
      {"container type 128", 11, "09 80"},
      {"container without a type", 11, "09"},
      {"mark start key outside the table", 12, "00 01 03 00"},
      {"mark start without value", 12, "00 01 00"},
      {"set elem without value", 15, "00 00"},
      {"tree move without parent counter", 16, "00 00 00 00 01"},
      {"tree move without parent byte", 16, "00 00 00"},
      {"indexed move without parent", 13, "00 00 00"},
      {"move elem short", 14, "01 01"},
  };
  for (const auto& c : cases) {
    const auto value = decode_all(c.type_byte, hex(c.bytes));
    ASSERT_FALSE(value.has_value()) << c.name;
    // Truncation, bad text, bad indexes and oversized numbers all report the same error type, so
    // callers can treat them alike.
    EXPECT_TRUE(value.error().is<DorvError::DecodeDataCorruptionError>()) << c.name;
  }
  // An empty key table makes every map entry fail.
  const Bytes entry = hex("08 01 00 00");
  ValueReader reader(entry);
  EXPECT_FALSE(reader.read_value_type_and_content({}, kPeer, 0).has_value());
}

// A list nested 100,000 levels deep (and a map chain as deep) decodes, writes
// and is released on a 256 KiB stack; the same input cut short fails cleanly.
TEST(DorvValueStream, DeepNestingStaysOffTheCallStack) {
  // 256 KiB over 100,000 levels leaves less than three bytes of stack per level, so one call per
  // level in reading, writing or releasing would overflow.
  constexpr int kDepth = 100'000;
  Bytes lists;
  for (int i = 0; i < kDepth; ++i) {
    lists.insert(lists.end(), {0x07, 0x01});
  }
  lists.push_back(0x00);
  Bytes maps;
  for (int i = 0; i < kDepth; ++i) {
    // Each level is a map with one entry under key index 0, and the value of that entry is the
    // next level; the innermost value is true.
    maps.insert(maps.end(), {0x08, 0x01, 0x00});
  }
  maps.push_back(0x01);
  // The checks in the lambda return early instead of asserting, so this becomes true only after
  // both inputs have passed every step.
  bool ok = false;
  ASSERT_TRUE(testing::run_on_small_stack(256 * 1024, [&] {
    for (const Bytes* input : {&lists, &maps}) {
      ValueReader reader(*input);
      // The value is destroyed at the end of the iteration, still on the small stack, which puts
      // its release under the same limit.
      auto value = reader.read_value_type_and_content(kKeys, kPeer, 0);
      if (!value || !reader.rest().empty()) {
        return;
      }
      KeyRegister keys;
      keys.register_value(InternalString("a"));
      ValueWriter writer;
      writer.write_value_type_and_content(*value, keys);
      if (writer.bytes() != *input) {
        return;
      }
      // Dropping the last byte removes the innermost value, so the error appears only at full
      // depth, and the levels opened so far must be given up without recursion too.
      ValueReader cut(bytes::ByteView(*input).first(input->size() - 1));
      auto failed = cut.read_value_type_and_content(kKeys, kPeer, 0);
      if (failed || !failed.error().is<DorvError::DecodeDataCorruptionError>()) {
        return;
      }
    }
    ok = true;
  }));
  EXPECT_TRUE(ok);
}

TEST(DorvValueStream, OwnedCopiesOutliveTheStreamAndShareOnCopy) {
  // Declared outside the block so that it survives the bytes and the reader, which are both gone
  // when the text is checked.
  OwnedValue owned;
  {
    const Bytes bytes = hex("03 61 62 63");
    ValueReader reader(bytes);
    auto value = Value::decode(ValueKind::of(Tag::string), reader, kKeys, kPeer, 0);
    ASSERT_TRUE(value.has_value());
    owned = std::move(*value).into_owned();
  }
  const auto& text = std::get<owned_value::String>(owned.v).text;
  EXPECT_EQ(text.as_str(), "abc");
  const OwnedValue copy = owned;
  // Comparing addresses, not characters, shows that the copy refers to the same stored text; equal
  // contents alone would also pass for a duplicate.
  EXPECT_EQ(std::get<owned_value::String>(copy.v).text.data(), text.data());
}

}  // namespace
}  // namespace dorv::internal
