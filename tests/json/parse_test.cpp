#include <gtest/gtest.h>

#include "tarnwick/json/json.h"

namespace tarnwick::json {
namespace {

TEST(JsonParse, RefusesDuplicateMembersAtAnyDepth) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":2})", false},
      {R"({"x":{"a":1,"a":1}})", false},
      {R"([{"a":1},{"a":2}])", true},  // the same name in sibling objects is fine
      {R"({"a":{"a":{"a":1}}})", true},
      {R"({"a":1} trailing)", false},
      {R"({"a":)", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(parse_strict(R"({"k":1,"k":2})").error(), "duplicate field `k`");
}

TEST(JsonParse, KeepsUnsigned64BitIntegersExact) {
  auto value = parse_strict(R"({"n":18446744073709551615,"m":9007199254740993})");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["n"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ((*value)["m"].get<std::uint64_t>(), 9007199254740993ull);
}

TEST(JsonParse, KeepsMemberOrderAndDumpsPretty) {
  auto value = parse_strict(R"({"z":1,"a":[],"m":{}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(dump(*value), R"({"z":1,"a":[],"m":{}})");
  EXPECT_EQ(dump_pretty(*value), "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": {}\n}");
}

TEST(JsonParse, DumpReplacesInvalidUtf8InsteadOfFailing) {
  Json value = std::string("a\xff");
  EXPECT_EQ(dump(value), "\"a\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace tarnwick::json
