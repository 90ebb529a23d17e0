// The merge's records in their JSON forms, and the peers derived from device
// ids (against the published FNV-1a 64 test vectors).
#include <gtest/gtest.h>

#include "tarnwick/sync/merge/peer_id.h"
#include "tarnwick/sync/merge/records.h"

namespace tarnwick::sync::merge {
namespace {

using json::Json;
using Bytes = std::vector<std::uint8_t>;

// Checks how a device id becomes a peer id and how the merge's input, result and error look as
// JSON. The peer tests compare both hash functions with fixed 64-bit values. Two tables then go
// through MergeInput::from_json, one of input it must accept and one of input whose error text
// must match exactly. The last test goes the other way, from records to dumped text.
TEST(MergeRecords, PeerIdIsFnv1aWithTheTopBitCleared) {
  struct Case {
    std::string_view device_id;
    std::uint64_t fnv1a;  // the published hash, before the top bit is cleared
  };
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal, so "\0" is one zero byte and "a\0" is two
  // bytes. Read as plain C strings, they would shrink to "" and "a".
  const Case cases[] = {
      {""sv, 0xcbf29ce484222325ULL},       {"a"sv, 0xaf63dc4c8601ec8cULL},
      {"foobar"sv, 0x85944171f73967e8ULL}, {"\0"sv, 0xaf63bd4c8601b7dfULL},
      {"a\0"sv, 0x089be207b544f1e4ULL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(peer_id_of(c.device_id), c.fnv1a & 0x7fffffffffffffffULL) << c.device_id;
  EXPECT_EQ(peer_id_of(""), 0x4bf29ce484222325ULL);
  // Bytes as they come, not characters: "Gerät ✓" in UTF-8.
  EXPECT_EQ(peer_id_of("Ger\xc3\xa4t \xe2\x9c\x93"), 0x6a5c0bd6e68b0eb5ULL);
}

TEST(MergeRecords, TheSecondPeerHashesOneMoreZeroByte) {
  // Equals the "a\0" row above: the id's bytes, then one zero byte. The top bit is already clear
  // here, while the next value needs the mask (af becomes 2f).
  EXPECT_EQ(second_peer_id_of("a"), 0x089be207b544f1e4ULL);
  EXPECT_EQ(second_peer_id_of(""), 0xaf63bd4c8601b7dfULL & 0x7fffffffffffffffULL);
  for (std::string_view id : {"", "a", "laptop-7f3e"}) {
    EXPECT_NE(second_peer_id_of(id), peer_id_of(id)) << id;
    EXPECT_EQ(second_peer_id_of(id) >> 63, 0u) << id;
  }
}

TEST(MergeRecords, InputFromObjectOrArray) {
  struct Case {
    Json json;
    std::string device_id, markdown;
    std::optional<Bytes> state;
  };
  // Key order does not matter and an unknown key is skipped. A null or absent mergeState gives
  // nullopt, but [] gives a state that is present and empty. In an array the position decides, and
  // the third element may be left out.
  const Case cases[] = {
      {{{"deviceId", "d1"}, {"markdown", "# A"}}, "d1", "# A", std::nullopt},
      {{{"markdown", "# A"}, {"deviceId", "d1"}, {"mergeState", nullptr}, {"extra", 5}},
       "d1",
       "# A",
       std::nullopt},
      {{{"deviceId", ""}, {"markdown", ""}, {"mergeState", Json::array({1, 2, 255})}},
       "",
       "",
       Bytes{1, 2, 255}},
      {Json::array({"d2", "text"}), "d2", "text", std::nullopt},
      {Json::array({"d2", "text", nullptr}), "d2", "text", std::nullopt},
      {Json::array({"d2", "text", Json::array({0})}), "d2", "text", Bytes{0}},
      {{{"deviceId", "d"}, {"markdown", "m"}, {"mergeState", Json::array()}}, "d", "m", Bytes{}},
  };
  for (const Case& c : cases) {
    auto input = MergeInput::from_json(c.json);
    ASSERT_TRUE(input) << c.json.dump() << ": " << input.error();
    EXPECT_EQ(input->device_id, c.device_id);
    EXPECT_EQ(input->markdown, c.markdown);
    EXPECT_EQ(input->merge_state, c.state) << c.json.dump();
  }
}

TEST(MergeRecords, BadInputsAreRefusedWithTheReadersMessages) {
  struct Case {
    Json json;
    std::string_view message;
  };
  // Two elements are enough above, yet a shorter array is told that 3 are expected. 256 is one
  // past the largest u8 and is refused, not wrapped to 0.
  const Case cases[] = {
      {{{"markdown", "m"}}, "missing field `deviceId`"},
      {{{"deviceId", "d"}}, "missing field `markdown`"},
      {{{"deviceId", 5}, {"markdown", "m"}}, "invalid type: integer `5`, expected a string"},
      {{{"deviceId", "d"}, {"markdown", "m"}, {"mergeState", "AAE="}},
       "invalid type: string \"AAE=\", expected a sequence"},
      {{{"deviceId", "d"}, {"markdown", "m"}, {"mergeState", Json::array({256})}},
       "invalid value: integer `256`, expected u8"},
      {Json::array({"d"}), "invalid length 1, expected struct MergeInput with 3 elements"},
      {Json::array(), "invalid length 0, expected struct MergeInput with 3 elements"},
      {Json::array({"d", "m", nullptr, 1}), "invalid length 4, expected fewer elements in array"},
      {Json("d"), "invalid type: string \"d\", expected struct MergeInput"},
      {Json(nullptr), "invalid type: null, expected struct MergeInput"},
  };
  for (const Case& c : cases) {
    auto input = MergeInput::from_json(c.json);
    ASSERT_FALSE(input) << c.json.dump();
    EXPECT_EQ(input.error(), c.message) << c.json.dump();
  }
}

TEST(MergeRecords, ResultAndErrorKeepTheirKeysInOrder) {
  const MergeResult result{"# Merged\n", {0x64, 0, 255}, true};
  // Comparing dumped text instead of Json values makes key order count: kind must stay before
  // detail, which sorting by name would swap. State bytes are written as numbers, so 0x64 becomes
  // 100.
  EXPECT_EQ(result.to_json().dump(),
            R"j({"markdown":"# Merged\n","mergeState":[100,0,255],"requiresUserReview":true})j");
  EXPECT_EQ(MergeResult{}.to_json().dump(),
            R"j({"markdown":"","mergeState":[],"requiresUserReview":false})j");
  EXPECT_EQ(SyncError::unreadable_state("Decode error: (Invalid import data)").to_json().dump(),
            R"j({"kind":"unreadableState","detail":"Decode error: (Invalid import data)"})j");
  EXPECT_EQ(SyncError::failed("the note is too large to diff").to_json().dump(),
            R"j({"kind":"failed","detail":"the note is too large to diff"})j");
}

}  // namespace
}  // namespace tarnwick::sync::merge
