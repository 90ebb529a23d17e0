// Mergeable child containers: names, escaping, base 36, parsing, markers.
#include "dorv/common/mergeable.h"

#include <gtest/gtest.h>

#include "dorv/common/detail/marker_check.h"

namespace dorv::common {
namespace {

const std::string kPrefix(kMergeablePrefix);

// Gives the name without the mergeable prefix. The identifier must be a root whose name carries
// that prefix; as_root() is dereferenced unchecked.
std::string payload_of(const ContainerID& id) {
  return std::string(id.as_root()->name.as_str().substr(kMergeablePrefix.size()));
}

TEST(DorvMergeable, NamesOfChildren) {
  const auto root = ContainerID::new_root("doc", ContainerType::map());
  const auto title = ContainerID::new_mergeable(root, "title", ContainerType::text());
  // A root parent is written as $ and its name, then > and the key. The type of the child is not
  // in the payload but in the identifier.
  EXPECT_EQ(payload_of(title), "$doc>title");
  EXPECT_EQ(title.container_type(), ContainerType::text());
  // A normal parent is written as @peer:counter in base 36, so peer 35 becomes z. The slash in the
  // key turns into \s, as a root name may not contain one.
  const auto normal = ContainerID::new_normal({35, -1}, ContainerType::map());
  EXPECT_EQ(payload_of(ContainerID::new_mergeable(normal, "a/b", ContainerType::list())),
            "@z:-1>a\\sb");
  EXPECT_TRUE(title.is_mergeable());
  EXPECT_FALSE(root.is_mergeable());
  EXPECT_FALSE(normal.is_mergeable());
  EXPECT_DEATH(ContainerID::new_mergeable(ContainerID::new_root("t", ContainerType::text()), "k",
                                          ContainerType::text()),
               "mergeable child parent must be a map");
}

TEST(DorvMergeable, RoundTrips) {
  // The root name holds both the separator and the escape character, and the normal parent has the
  // extreme peer and counter, so escaping and number ranges are tested on the parent side too.
  const auto root = ContainerID::new_root("doc>x\\y", ContainerType::map());
  const auto normal = ContainerID::new_normal({UINT64_MAX, INT32_MIN}, ContainerType::map());
  for (const auto& parent : {root, normal}) {
    // The key with a NUL is given its length, since a plain literal would end at the NUL. The
    // empty key is valid and leaves a payload that ends in the separator.
    for (const std::string& key : std::vector<std::string>{"title", "a>b", "back\\slash",
                                                           std::string("nul\0/", 5), "", "é>"}) {
      const auto child = ContainerID::new_mergeable(parent, key, ContainerType::tree());
      auto parsed = child.parse_mergeable();
      ASSERT_TRUE(parsed) << payload_of(child);
      EXPECT_EQ(parsed->first, parent);
      EXPECT_EQ(parsed->second, key);
    }
  }
  // Three levels below a root map.
  const auto mid = ContainerID::new_mergeable(root, "m1", ContainerType::map());
  const auto inner = ContainerID::new_mergeable(mid, "m2", ContainerType::map());
  const auto leaf = ContainerID::new_mergeable(inner, "k>", ContainerType::text());
  // A mergeable parent adds its own payload unchanged and is not escaped again; only the new key
  // is. The separators between levels therefore stay bare, while the > inside "doc>x\y" and "k>"
  // is escaped.
  EXPECT_EQ(payload_of(leaf), "$doc\\>x\\\\y>m1>m2>k\\>");
  auto parsed = leaf.parse_mergeable();
  ASSERT_TRUE(parsed);
  // Parsing splits at the last bare separator, so it returns the direct parent and not the root.
  EXPECT_EQ(parsed->first, inner);
  EXPECT_EQ(parsed->second, "k>");
  // Each parse climbs one level, so repeated calls lead back to the root map.
  EXPECT_EQ(inner.parse_mergeable()->first, mid);
  EXPECT_EQ(mid.parse_mergeable()->first, root);
}

TEST(DorvMergeable, RootNameCheck) {
  struct Case {
    std::string name;
    bool ok;
  };
  // Refused are the empty name, a slash, a NUL and whatever starts with the mergeable prefix, even
  // the bare prefix. Otherwise an ordinary root could pass for a mergeable child.
  const Case cases[] = {
      {"", false},
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {kPrefix, false},
      {kPrefix + "$doc>k", false},
      {"\xF0\x9F\xA4\x9D", true},
      {"markdown", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_root_container_name(c.name), c.ok) << c.name;
}

TEST(DorvMergeable, Base36) {
  struct Parse {
    std::string text;
    std::optional<std::int32_t> value;
  };
  // Each number has one spelling, so "-0", "01" and uppercase digits are refused; two names could
  // otherwise mean the same parent. zik0zk is 2^31: too large when positive, but exactly INT32_MIN
  // with a minus.
  const Parse cases[] = {
      {"0", 0},
      {"-1", -1},
      {"zik0zj", INT32_MAX},
      {"-zik0zk", INT32_MIN},
      {"-0", {}},
      {"01", {}},
      {"A", {}},
      {"zik0zk", {}},
      {"", {}},
      {"-", {}},
      {"1 ", {}},
      {"z", 35},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_i32_base36(c.text), c.value) << c.text;
  struct Push {
    std::uint64_t n;
    std::string text;
  };
  // 35 is the last single digit and 36 the first number with two; the largest peer takes 13
  // digits.
  const Push pushes[] = {{0, "0"}, {35, "z"}, {36, "10"}, {UINT64_MAX, "3w5e11264sgsf"}};
  for (const auto& p : pushes) {
    std::string s;
    push_u64_base36(s, p.n);
    EXPECT_EQ(s, p.text);
  }
}

TEST(DorvMergeable, EscapingAndSegments) {
  std::string escaped;
  // The length 10 counts the NUL and the two bytes of é. The four special characters become \\,
  // \>, \s and \0, and é passes through unchanged.
  push_mergeable_escaped(escaped, std::string("a\\b>c/d\0é", 10));
  EXPECT_EQ(escaped, "a\\\\b\\>c\\sd\\0é");
  EXPECT_EQ(decode_mergeable_segment(escaped), std::string("a\\b>c/d\0é", 10));
  // A segment may not hold a bare slash or NUL, an unknown escape, or a backslash with nothing
  // after it.
  for (const std::string& bad :
       std::vector<std::string>{"a/b", std::string("a\0", 2), "a\\x", "a\\"}) {
    EXPECT_EQ(decode_mergeable_segment(bad), std::nullopt) << bad;
  }
  struct Sep {
    std::string payload;
    std::optional<std::size_t> at;
  };
  // The position is a byte offset: in "$a>b>c" the last separator is at 4, and in "$a>b\>c" the
  // escaped one is passed over, leaving 2. A dangling backslash voids the whole payload, even
  // though a bare > stands before it.
  const Sep seps[] = {{"$a>b>c", 4}, {"$a>b\\>c", 2}, {"$a\\>b", {}}, {"$a>b\\", {}}, {"", {}}};
  for (const auto& s : seps)
    EXPECT_EQ(find_last_mergeable_separator(s.payload), s.at) << s.payload;
}

TEST(DorvMergeable, PayloadValidation) {
  struct Case {
    std::string payload;
    bool ok;
  };
  // The refusals cover each part: no separator, no $ or @ in front, numbers in a second spelling,
  // a missing counter, an empty root name, and bad escapes in the key. In "$a\sb>k" the escape is
  // valid, but the name decodes to a/b, which no root may have.
  const Case cases[] = {
      {"$doc>title", true},
      {"@z:-1>a\\sb", true},
      {"@0:0>k", true},
      {"$a>b>c", true},
      {"$doc", false},
      {"doc>k", false},
      {"@01:1>k", false},
      {"@z:-0>k", false},
      {"@Z:1>k", false},
      {"@z>k", false},
      {"$>k", false},
      {"$a\\sb>k", false},
      {"$a>b/c", false},
      {"$a>b\\q", false},
      {"$a>b\\", false},
      {"@3w5e11264sgsg:1>k", false},  // peer beyond 64 bits
      {"$" + kPrefix + "x>k", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_mergeable_payload(c.payload), c.ok) << c.payload;
    // new_root does not refuse these names, so is_mergeable has to validate the payload and cannot
    // go by the prefix alone.
    const auto id = ContainerID::new_root(kPrefix + c.payload, ContainerType::text());
    EXPECT_EQ(id.is_mergeable(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(id.parse_mergeable(), std::nullopt);
    }
  }
}

// Builds an eight-byte marker: four fixed bytes, the type code, then the low 24 bits of the
// checksum with the highest byte first. The checksum depends on parent, key and code, so a marker
// moved to another key no longer matches.
DorvValue marker(const ContainerID& parent, std::string_view key, std::uint8_t code) {
  const auto crc = detail::mergeable_marker_crc(parent, key, code);
  return DorvValue(std::vector<std::uint8_t>{
      0x00, 'D', 'M', 0x01, code, static_cast<std::uint8_t>(crc >> 16),
      static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
}

TEST(DorvMergeable, Markers) {
  const std::string check = "123456789";
  // The standard check value of CRC-32 for the digits 1 to 9; the length 9 leaves out the
  // terminating NUL.
  EXPECT_EQ(detail::crc32_ieee(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), 9)),
            0xCBF43926u);
  const auto parent = ContainerID::new_root("doc", ContainerType::map());
  const auto good = marker(parent, "title", 2);
  EXPECT_EQ(parse_mergeable_marker(parent, "title", good), ContainerType::text());
  // A valid marker is replaced by the identifier of the child it stands for, built from the same
  // parent, key and type.
  EXPECT_EQ(translate_mergeable_marker_value(parent, "title", good),
            DorvValue(ContainerID::new_mergeable(parent, "title", ContainerType::text())));

  const DorvValue others[] = {
      marker(parent, "other", 2),  // check bytes for another key
      [] {
        // The check bytes match here, so the refusal must come from the type code 5 itself.
        auto bad = marker(ContainerID::new_root("doc", ContainerType::map()), "title", 5);
        return bad;
      }(),
      DorvValue(std::vector<std::uint8_t>{0x00, 'D', 'M', 0x02, 2, 0, 0, 0}),
      DorvValue(std::vector<std::uint8_t>{0x00, 'D', 'M', 0x01, 2, 0, 0}),
      DorvValue("not binary"),
  };
  for (const auto& v : others) {
    EXPECT_EQ(parse_mergeable_marker(parent, "title", v), std::nullopt) << to_debug_string(v);
    // What is not a valid marker must come back unchanged, so ordinary binary values are not lost.
    EXPECT_EQ(translate_mergeable_marker_value(parent, "title", v), v);
  }
  // A marker under a parent that is not a map stays an ordinary value.
  const auto text_parent = ContainerID::new_root("t", ContainerType::text());
  // The checksum is computed for this very parent, so only the type of the parent can cause the
  // refusal. Without that check, new_mergeable would end the process.
  const auto v = marker(text_parent, "k", 2);
  EXPECT_EQ(translate_mergeable_marker_value(text_parent, "k", v), v);
}

}  // namespace
}  // namespace dorv::common
