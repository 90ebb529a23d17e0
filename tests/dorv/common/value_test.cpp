// DorvValue: equality, hashing, serialized form, debug form, defaults.
#include "dorv/common/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "small_stack.h"

namespace dorv::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects the output of write_to in a fresh vector, so a test can compare the whole encoding with
// a literal list of bytes.
Bytes encode(const DorvValue& v) {
  Bytes out;
  v.write_to(out);
  return out;
}

// One table checks both directions: the value must encode to exactly these bytes, and the bytes
// must decode to an equal value. Editing the bytes of a row therefore means changing the
// serialized format.
TEST(DorvValue, SerializedVectors) {
  struct Case {
    DorvValue value;
    Bytes bytes;
  };
  // The first byte picks the kind, from 0 for null to 8 for binary. Integers are zigzag varints,
  // so -1 is 0x01, 1 is 0x02, and the 2 inside the container id appears as 0x04. A double is its
  // eight IEEE 754 bytes, lowest first: 1.0 is 0x3ff0000000000000 and so ends in 0xf0, 0x3f.
  // Strings, lists, maps and binaries put a length or count before their content.
  const Case cases[] = {
      {DorvValue(), {0x00}},
      {DorvValue(true), {0x01, 0x01}},
      {DorvValue(false), {0x01, 0x00}},
      {DorvValue(1.0), {0x02, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {DorvValue(std::int64_t{-1}), {0x03, 0x01}},
      {DorvValue("a"), {0x04, 0x01, 0x61}},
      {DorvValue(std::vector<DorvValue>{DorvValue(), DorvValue(1)}),
       {0x05, 0x02, 0x00, 0x03, 0x02}},
      {DorvValue::from_pairs({{"k", DorvValue(true)}}), {0x06, 0x01, 0x01, 'k', 0x01, 0x01}},
      {DorvValue(ContainerID::new_normal({1, 2}, ContainerType::text())),
       {0x07, 0x01, 0x01, 0x04, 0x00}},
      {DorvValue(Bytes{1, 2}), {0x08, 0x02, 0x01, 0x02}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.value), c.bytes) << to_debug_string(c.value);
    WireReader in(c.bytes);
    auto back = DorvValue::read_from(in);
    ASSERT_TRUE(back) << to_debug_string(c.value);
    EXPECT_EQ(*back, c.value);
    // An equal value does not show that the input was used up, so the position of the reader is
    // checked as well.
    EXPECT_TRUE(in.at_end());
  }
}

TEST(DorvValue, DecodingFailures) {
  struct Case {
    Bytes bytes;
    WireErrorKind kind;
  };
  // In the ten-byte varint, nine bytes carry 63 bits, so the tenth may add just one more and 0x02
  // overflows 64 bits. In the last row four bytes carry 28 bits of the kind index and 0x10 needs a
  // 33rd, so the varint fails before the index is compared with 8. An error inside a list element,
  // as in 0x05, 0x01, 0x09, becomes the error of the whole read.
  const Case cases[] = {
      {{}, WireErrorKind::end_of_input},
      {{0x01, 0x02}, WireErrorKind::decode_custom},  // Bool byte 2
      {{0x09}, WireErrorKind::decode_custom},        // index above 8
      {{0x02, 0, 0, 0}, WireErrorKind::end_of_input},
      {{0x03, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
       WireErrorKind::bad_varint},
      {{0x04, 0x02, 0xc3, 0x28}, WireErrorKind::decode_custom},  // invalid UTF-8
      {{0x05, 0x03, 0x00}, WireErrorKind::end_of_input},         // count beyond the input
      {{0x05, 0x01, 0x09}, WireErrorKind::decode_custom},
      {{0x06, 0x01, 0x01, 'k'}, WireErrorKind::end_of_input},
      {{0x07, 0x02}, WireErrorKind::decode_custom},
      {{0x08, 0x05, 0x01}, WireErrorKind::end_of_input},
      {{0xff, 0xff, 0xff, 0xff, 0x10}, WireErrorKind::bad_varint},
  };
  for (const auto& c : cases) {
    WireReader in(c.bytes);
    auto r = DorvValue::read_from(in);
    // Stops the test on a wrongly accepted input, because the next line reads an error that a
    // successful result does not have.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind);
  }
}

TEST(DorvValue, DeepNestingIsRefusedNotOverflowed) {
  // Each pair 0x05, 0x01 opens a list of one element, and the final 0x00 is the null in the
  // innermost list. The reader has to report an ordinary decode error at its depth limit instead
  // of using stack for 100,000 levels.
  Bytes deep;
  for (int i = 0; i < 100000; ++i)
    deep.insert(deep.end(), {0x05, 0x01});
  deep.push_back(0x00);
  WireReader in(deep);
  auto r = DorvValue::read_from(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, WireErrorKind::decode_custom);

  Bytes shallow;
  // Exactly kMaxValueDepth lists around a null must still be read, which fixes the limit as
  // inclusive.
  for (std::size_t i = 0; i < kMaxValueDepth; ++i)
    shallow.insert(shallow.end(), {0x05, 0x01});
  shallow.push_back(0x00);
  WireReader in2(shallow);
  EXPECT_TRUE(DorvValue::read_from(in2).has_value());
}

// A value nested far deeper than any reader here accepts (other decoders
// accept any depth) is released on a 256 KiB stack, lists and maps alike, and
// a nested value still shared elsewhere stays whole.
TEST(DorvValue, DeepValuesAreReleasedWithoutRecursion) {
  DorvValue kept = DorvValue(std::vector<DorvValue>{DorvValue("inner")});
  bool finished = false;
  ASSERT_TRUE(testing::run_on_small_stack(256 * 1024, [&] {
    DorvValue deep = kept;
    // Even steps wrap the value in a list and odd steps in a map, so releasing it has to pass from
    // one container kind to the other at each level. Step 0 puts the copy of kept in the innermost
    // list.
    for (int i = 0; i < 1'000'000; ++i) {
      if (i % 2 == 0) {
        deep = DorvValue(std::vector<DorvValue>{std::move(deep), DorvValue(i)});
      } else {
        DorvMap map;
        map.emplace("k", std::move(deep));
        deep = DorvValue(std::move(map));
      }
    }
    deep = DorvValue();  // the old value goes here
    finished = true;
  }));
  EXPECT_TRUE(finished);
  // The release must stop at the payload that kept still holds, and leave its content as it was.
  EXPECT_EQ(kept, DorvValue(std::vector<DorvValue>{DorvValue("inner")}));
}

// Equality, hashing, the compact writer and the debug form of a value nested
// 100,000 deep run on a 256 KiB stack, and agree with a shallow value's
// answers where the two can be compared: the bytes and the debug text of the
// deep value are its levels' prefixes, then the innermost value, then the
// closings.
TEST(DorvValue, DeepValuesAreWalkedWithoutRecursion) {
  constexpr int kDepth = 100'000;
  // The leaf is the innermost value and the sole difference between two results of build, so a
  // comparison or hash must get through all 100,000 levels to notice it.
  auto build = [](int leaf) {
    DorvValue deep = DorvValue(leaf);
    for (int i = 0; i < kDepth; ++i) {
      if (i % 2 == 0) {
        deep = DorvValue(std::vector<DorvValue>{std::move(deep), DorvValue(i)});
      } else {
        DorvMap map;
        map.emplace("k", std::move(deep));
        deep = DorvValue(std::move(map));
      }
    }
    return deep;
  };
  // A failed ASSERT inside the lambda returns from the lambda alone. The flag, checked outside,
  // shows that the lambda ran to its end.
  bool finished = false;
  ASSERT_TRUE(testing::run_on_small_stack(256 * 1024, [&] {
    const DorvValue a = build(7);
    const DorvValue b = build(7);
    const DorvValue c = build(8);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.hash(), b.hash());
    // Would fail if hashing gave up at some depth, since a and c differ in nothing but the leaf.
    EXPECT_NE(a.hash(), c.hash());
    const Bytes bytes = encode(a);
    EXPECT_EQ(bytes, encode(b));
    // Outermost level (i = 99,999, odd): a map {"k": ...}.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ((Bytes{bytes.begin(), bytes.begin() + 4}), (Bytes{0x06, 0x01, 0x01, 'k'}));
    const std::string text = to_debug_string(a);
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test that does not scan the long text.
    EXPECT_EQ(text.rfind("Map(DorvMapValue({\"k\": List(DorvListValue([", 0), 0u);
    // The innermost list comes from step 0, which paired the leaf 7 with the integer 0.
    EXPECT_NE(text.find("[I64(7), I64(0)]))"), std::string::npos);
    // The last six characters close the two outermost levels: "]))" for the list of step 99,998,
    // then "}))" for the map of step 99,999.
    EXPECT_EQ(text.substr(text.size() - 6), "]))}))");
    finished = true;
  }));
  EXPECT_TRUE(finished);

  // The walks give what the nesting rules give on a small value.
  DorvMap inner;
  // The key "b" goes in before "a", yet the debug text and the bytes below both have "a" first.
  inner.emplace("b", DorvValue(2));
  inner.emplace("a", DorvValue(std::vector<DorvValue>{DorvValue(1), DorvValue("x")}));
  const DorvValue small(std::vector<DorvValue>{DorvValue(std::move(inner)), DorvValue()});
  EXPECT_EQ(to_debug_string(small),
            "List(DorvListValue([Map(DorvMapValue({\"a\": List(DorvListValue([I64(1), "
            "String(DorvStringValue(\"x\"))])), \"b\": I64(2)})), Null]))");
  EXPECT_EQ(encode(small), (Bytes{0x05, 0x02, 0x06, 0x02, 0x01, 'a', 0x05, 0x02, 0x03, 0x02, 0x04,
                                  0x01, 'x', 0x01, 'b', 0x03, 0x04, 0x00}));
}

TEST(DorvValue, EqualityAndHashRules) {
  const double nan1 = std::numeric_limits<double>::quiet_NaN();
  // All exponent bits are set and the fraction is not zero, so this is a NaN, with a sign and
  // payload unlike those of nan1.
  const double nan2 = std::bit_cast<double>(std::uint64_t{0xFFF0'0000'0000'0001});
  ASSERT_TRUE(std::isnan(nan2));
  struct Case {
    DorvValue a, b;
    bool equal;
  };
  // Equality ignores the bits of a NaN and the sign of a zero, also inside lists, but does not
  // cross kinds: integer 1 differs from double 1.0, and a string from a binary with the same byte.
  // The order in which pairs are given to a map does not count.
  const Case cases[] = {
      {DorvValue(nan1), DorvValue(nan2), true},
      {DorvValue(0.0), DorvValue(-0.0), true},
      {DorvValue(std::int64_t{0}), DorvValue(0.0), false},
      {DorvValue(std::int64_t{1}), DorvValue(1.0), false},
      {DorvValue("x"), DorvValue(Bytes{'x'}), false},
      {DorvValue::from_pairs({{"a", DorvValue(1)}, {"b", DorvValue("s")}}),
       DorvValue::from_pairs({{"b", DorvValue("s")}, {"a", DorvValue(1)}}), true},
      {DorvValue::from_pairs({{"a", DorvValue(1)}}), DorvValue::from_pairs({{"a", DorvValue(2)}}),
       false},
      {DorvValue(std::vector<DorvValue>{DorvValue(nan1)}),
       DorvValue(std::vector<DorvValue>{DorvValue(nan2)}), true},
      {DorvValue(), DorvValue(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << to_debug_string(c.a) << " vs " << to_debug_string(c.b);
    // Equal values must hash alike, but unequal ones may collide, so nothing is asked of their
    // hashes.
    if (c.equal) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
    }
  }
  const DorvValue shared("shared text");
  const DorvValue copy = shared;
  // Compares the addresses of the two payloads: copying a string value shares its text instead of
  // duplicating it.
  EXPECT_EQ(shared.get<DorvStringValue>()->operator->(), copy.get<DorvStringValue>()->operator->());
}

TEST(DorvValue, MapHashesEntriesInKeyOrder) {
  const auto map = DorvValue::from_pairs({{"b", DorvValue(2)}, {"a", DorvValue(1)}});
  // Rebuilds the expected hash by hand: the kind, the number of entries, then each key followed by
  // its value, with "a" first although the pairs were given with "b" first. The 7 is a position in
  // the type's declaration and not the serialized index, which is 6 for a map.
  FastHasher want;
  want.write_u64(7);  // Map's declaration position
  want.write_u64(2);
  want.write_str("a");
  DorvValue(1).hash_into(want);
  want.write_str("b");
  DorvValue(2).hash_into(want);
  EXPECT_EQ(map.hash(), want.finish());
}

// Equal maps give equal bytes however they were built: entries are written in
// key order, not in the order of the hash table that holds them.
TEST(DorvValue, EqualMapsEncodeToEqualBytes) {
  EXPECT_EQ(encode(DorvValue::from_pairs({{"b", DorvValue(2)}, {"a", DorvValue(1)}})),
            (Bytes{0x06, 0x02, 0x01, 'a', 0x03, 0x02, 0x01, 'b', 0x03, 0x04}));

  // 1009 is prime and does not divide 7919, so the 300 remainders are distinct and no key repeats:
  // i = 0 gives "key 0" and i = 1 gives "key 856".
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i)
    keys.push_back("key " + std::to_string(i * 7919 % 1009));
  // Varies the two things that can change the order inside a hash table, the insertion order and
  // the bucket count, while the content stays the same. The nested map checks that the key order
  // also holds below the top level.
  auto build = [&](const std::vector<std::string>& order, std::size_t buckets) {
    DorvMap inner;
    DorvMap outer;
    outer.reserve(buckets);
    for (const auto& k : order) {
      inner.emplace(k, DorvValue(static_cast<std::int64_t>(k.size())));
      outer.emplace(k, DorvValue(k));
    }
    outer.emplace("nested", DorvValue(std::move(inner)));
    return DorvValue(std::move(outer));
  };
  std::vector<std::string> reversed(keys.rbegin(), keys.rend());
  std::vector<std::string> shuffled = keys;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  const DorvValue a = build(keys, 0);
  const DorvValue b = build(reversed, 4096);
  const DorvValue c = build(shuffled, 17);
  ASSERT_EQ(a, b);
  ASSERT_EQ(a, c);
  EXPECT_EQ(encode(a), encode(b));
  EXPECT_EQ(encode(a), encode(c));
  WireReader in(encode(c));
  EXPECT_EQ(encode(*DorvValue::read_from(in)), encode(a));
}
TEST(DorvValue, DebugForms) {
  struct Case {
    DorvValue value;
    std::string text;
  };
  // A whole double keeps its fraction digit, as in 1.0, which sets it apart from an integer, and
  // exponents are written without a plus sign. Quotes inside a string are escaped.
  const Case cases[] = {
      {DorvValue(), "Null"},
      {DorvValue(true), "Bool(true)"},
      {DorvValue(1.0), "Double(1.0)"},
      {DorvValue(0.1), "Double(0.1)"},
      {DorvValue(1e21), "Double(1e21)"},
      {DorvValue(1.5e-7), "Double(1.5e-7)"},
      {DorvValue(std::numeric_limits<double>::quiet_NaN()), "Double(NaN)"},
      {DorvValue(std::int64_t{-5}), "I64(-5)"},
      {DorvValue(Bytes{1, 2}), "Binary(DorvBinaryValue([1, 2]))"},
      {DorvValue("a\""), "String(DorvStringValue(\"a\\\"\"))"},
      {DorvValue(std::vector<DorvValue>{DorvValue(1), DorvValue()}),
       "List(DorvListValue([I64(1), Null]))"},
      {DorvValue::from_pairs({{"k", DorvValue(1)}}), "Map(DorvMapValue({\"k\": I64(1)}))"},
      {DorvValue(ContainerID::new_root("doc", ContainerType::map())),
       "Container(Root(\"doc\" Map))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_debug_string(c.value), c.text);
}

TEST(DorvValue, DefaultValues) {
  EXPECT_EQ(ContainerType::text().default_value(), DorvValue(""));
  EXPECT_EQ(ContainerType::map().default_value(), DorvValue(DorvMap()));
  for (auto t : {ContainerType::list(), ContainerType::movable_list(), ContainerType::tree()}) {
    EXPECT_EQ(t.default_value(), DorvValue(std::vector<DorvValue>()));
  }
  // An unknown container type ends the process instead of returning a value. EXPECT_DEATH runs the
  // call in a child process and matches the message it leaves on stderr.
  EXPECT_DEATH(ContainerType::unknown(9)->default_value(), "has no default value");
}

TEST(DorvValue, UnwrapMovesOnlyWhenUnshared) {
  DorvListValue list(std::vector<DorvValue>{DorvValue(1)});
  DorvListValue other = list;
  // The payload is shared with other at this point, so unwrap has to hand out a copy and leave the
  // element of other in place.
  auto copied = std::move(list).unwrap();
  EXPECT_EQ(copied.size(), 1u);
  EXPECT_EQ(other->size(), 1u) << "a shared payload is copied, never changed";
  auto moved = std::move(other).unwrap();
  EXPECT_EQ(moved.size(), 1u);
}

}  // namespace
}  // namespace dorv::common
