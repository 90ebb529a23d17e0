#include <gtest/gtest.h>

#include "tarnwick/json/base64.h"

namespace tarnwick::json {
namespace {

// RFC 4648, section 10.
TEST(Base64, RfcVectorsRoundTrip) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
}

TEST(Base64, UsesPlusAndSlash) {
  const std::uint8_t bytes[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64_encode(bytes), "+/+/");
}

TEST(Base64, RefusesNonCanonicalText) {
  const char* bad[] = {"Zg",       "Zg=",  "Zh==",     "Zm9=",  "Z===",  "====",
                       "Zm9v-A==", "Zm_v", "Zg==Zg==", "Zm 9v", "Zm9v\n"};
  for (const char* text : bad)
    EXPECT_FALSE(base64_decode(text)) << text;
}

}  // namespace
}  // namespace tarnwick::json
