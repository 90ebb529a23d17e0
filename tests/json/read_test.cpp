#include <gtest/gtest.h>

#include "tarnwick/json/read.h"

namespace tarnwick::json {
namespace {

template <class T>
std::string error_of(const char* text) {
  auto value = parse_strict(text);
  EXPECT_TRUE(value) << text;
  auto read_value = read<T>(*value);
  return read_value ? "ok" : read_value.error();
}

TEST(JsonRead, ExplainsMismatches) {
  EXPECT_EQ(error_of<std::string>(R"("x")"), "ok");
  EXPECT_EQ(error_of<std::string>("5"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of<std::string>("null"), "invalid type: null, expected a string");
  EXPECT_EQ(error_of<bool>(R"("true")"), "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(error_of<bool>("[]"), "invalid type: sequence, expected a boolean");
  EXPECT_EQ(error_of<std::vector<std::string>>("{}"), "invalid type: map, expected a sequence");
  EXPECT_EQ(error_of<std::vector<std::string>>(R"(["a",1])"),
            "invalid type: integer `1`, expected a string");
}

TEST(JsonRead, ChecksIntegerRanges) {
  struct Case {
    const char* text;
    std::string u8;
    std::string u64;
  };
  const Case cases[] = {
      {"0", "ok", "ok"},
      {"255", "ok", "ok"},
      {"256", "invalid value: integer `256`, expected u8", "ok"},
      {"-1", "invalid value: integer `-1`, expected u8",
       "invalid value: integer `-1`, expected u64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u8", "ok"},
      {"1.0", "invalid type: floating point `1.0`, expected u8",
       "invalid type: floating point `1.0`, expected u64"},
      {R"("7")", "invalid type: string \"7\", expected u8",
       "invalid type: string \"7\", expected u64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<std::uint8_t>(c.text), c.u8) << c.text;
    EXPECT_EQ(error_of<std::uint64_t>(c.text), c.u64) << c.text;
  }
  auto max = read<std::uint64_t>(*parse_strict("18446744073709551615"));
  EXPECT_EQ(*max, 18446744073709551615ull);
}

struct Sample {
  std::string id;
  std::optional<std::uint64_t> limit;

  static std::expected<Sample, std::string> from_json(const Json& value) {
    auto fields = ObjectReader::open(value, "struct Sample");
    if (!fields)
      return std::unexpected(fields.error());
    auto id = fields->required<std::string>("id");
    if (!id)
      return std::unexpected(id.error());
    auto limit = fields->optional<std::uint64_t>("limit");
    if (!limit)
      return std::unexpected(limit.error());
    return Sample{*id, *limit};
  }
};

TEST(JsonRead, RecordsTreatAbsentAndNullOptionalsAlikeAndIgnoreExtras) {
  auto absent = read<Sample>(*parse_strict(R"({"id":"a","other":true})"));
  auto null = read<Sample>(*parse_strict(R"({"id":"a","limit":null})"));
  auto given = read<Sample>(*parse_strict(R"({"id":"a","limit":3})"));
  ASSERT_TRUE(absent && null && given);
  EXPECT_FALSE(absent->limit);
  EXPECT_FALSE(null->limit);
  EXPECT_EQ(given->limit, 3u);
  EXPECT_EQ(error_of<Sample>(R"({"limit":3})"), "missing field `id`");
  EXPECT_EQ(error_of<Sample>("[]"), "invalid type: sequence, expected struct Sample");
  EXPECT_EQ(error_of<Sample>(R"({"id":"a","limit":-2})"),
            "invalid value: integer `-2`, expected u64");
}

}  // namespace
}  // namespace tarnwick::json
