// UTF-8 checking and the lossy text of bytes, which vault reads, paths shown to
// the front end and the embedded front end's request paths all rely on.
#include <gtest/gtest.h>

#include "tarnwick/fs/path_text.h"

namespace tarnwick::fs {
namespace {

TEST(FsUtf8, ValidityAndLossyTextAtTheBoundaries) {
  constexpr std::string_view bad = "\xEF\xBF\xBD";
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string lossy;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii\x7F", true, "plain ascii\x7F"},
      {"\0"s, true, "\0"s},
      {"\xC2\x80\xDF\xBF", true, "\xC2\x80\xDF\xBF"},                  // U+0080, U+07FF
      {"\xE0\xA0\x80\xEF\xBF\xBF", true, "\xE0\xA0\x80\xEF\xBF\xBF"},  // U+0800, U+FFFF
      {"\xED\x9F\xBF\xEE\x80\x80", true, "\xED\x9F\xBF\xEE\x80\x80"},  // around the surrogates
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"\xC0\x80", false, std::string(bad) + std::string(bad)},  // overlong
      {"\xC1\xBF", false, std::string(bad) + std::string(bad)},
      {"\xE0\x9F\xBF", false, std::string(bad) + std::string(bad) + std::string(bad)},
      {"\xED\xA0\x80", false, std::string(bad) + std::string(bad) + std::string(bad)},  // surrogate
      {"\xF0\x8F\xBF\xBF", false,
       std::string(bad) + std::string(bad) + std::string(bad) + std::string(bad)},
      {"\xF4\x90\x80\x80", false,
       std::string(bad) + std::string(bad) + std::string(bad) +
           std::string(bad)},  // above U+10FFFF
      {"a\xF5z", false, "a" + std::string(bad) + "z"},
      {"\x80", false, std::string(bad)},                               // lone continuation
      {"\xE2\x82", false, std::string(bad) + std::string(bad)},        // cut short
      {"\xE2\x82\xAC\xE2", false, "\xE2\x82\xAC" + std::string(bad)},  // cut at the end
      {"\xC3(", false, std::string(bad) + "("},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace tarnwick::fs
