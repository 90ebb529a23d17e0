// The two forms of a record: optional trailing fields of the array form,
// leading tag elements, fields left empty, and the first failure winning.
#include <gtest/gtest.h>

#include "tarnwick/json/record.h"

namespace tarnwick::json {
namespace {

struct Sample {
  std::string name;
  std::optional<std::uint8_t> level;
  std::vector<std::string> tags;
};

// The trailing fields may be absent from the array form: with array_minimum 1 and leading 0, ["a"]
// is enough. leading moves the fields along, so with leading 1 the name sits at index 1 and
// ["tag"] is refused for want of a name. That message counts 4 elements, one tag plus three
// fields.
std::expected<Sample, std::string> read_sample(const Json& value, std::size_t leading = 0) {
  auto reader = RecordReader::open(
      value, {.name = "Sample", .fields = 3, .array_minimum = 1, .leading = leading});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  Sample sample;
  // A field is found by its name in an object and by its index in an array. The calls run in order
  // and a failure is reported only by finish, so {"name": 5, "level": 300} gives the error of the
  // name and not that of the level.
  reader->field(0, "name", sample.name)
      .field(1, "level", sample.level)
      .field_or_empty(2, "tags", sample.tags);
  return reader->finish(std::move(sample));
}

// A level that is absent or null prints as "-", which keeps it apart from a level of 0.
std::string outcome(const Json& value, std::size_t leading = 0) {
  auto sample = read_sample(value, leading);
  if (!sample)
    return sample.error();
  std::string text = sample->name + "/" + (sample->level ? std::to_string(*sample->level) : "-");
  for (const auto& tag : sample->tags)
    text += "/" + tag;
  return text;
}

TEST(RecordReader, Forms) {
  struct Case {
    Json value;
    std::size_t leading;
    std::string expected;
  };
  // Null stands for no level, but tags may only be left out: a null there is an error.
  const Case cases[] = {
      {Json{{"name", "a"}}, 0, "a/-"},
      {Json{{"tags", {"x"}}, {"level", nullptr}, {"name", "a"}, {"other", 1}}, 0, "a/-/x"},
      {Json::array({"a"}), 0, "a/-"},
      {Json::array({"a", 3, {"x", "y"}}), 0, "a/3/x/y"},
      {Json::array({"tag", "a", 3}), 1, "a/3"},
      {Json::array({"tag"}), 1, "invalid length 1, expected struct Sample with 4 elements"},
      {Json::array(), 0, "invalid length 0, expected struct Sample with 3 elements"},
      {Json::array({"a", 3, {}, 4}), 0, "invalid length 4, expected fewer elements in array"},
      {Json{{"level", 3}}, 0, "missing field `name`"},
      {Json{{"name", 5}, {"level", 300}}, 0, "invalid type: integer `5`, expected a string"},
      {Json{{"name", "a"}, {"level", 300}, {"tags", 1}}, 0,
       "invalid value: integer `300`, expected u8"},
      {Json::array({"a", nullptr, nullptr}), 0, "invalid type: null, expected a sequence"},
      {Json(true), 0, "invalid type: boolean `true`, expected struct Sample"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(c.value, c.leading), c.expected) << c.value.dump();
}

}  // namespace
}  // namespace tarnwick::json
