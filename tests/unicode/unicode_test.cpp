// Full lower-casing: the mappings where the full rules differ from a simple
// one-to-one table, and text that is not UTF-8.
#include <gtest/gtest.h>

#include "tarnwick/unicode/unicode.h"

namespace tarnwick::unicode {
namespace {

TEST(CaseMapping, LowerCasesByTheFullRules) {
  const struct {
    std::string_view text, lower;
  } cases[] = {
      {"", ""},
      {"OneDrive - Company", "onedrive - company"},
      {"\u0130", "i\u0307"},                                     // capital I with dot above
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"\u039F\u03A3\u039F", "\u03BF\u03C3\u03BF"},              // sigma inside a word
      {"\u1E9E", "\u00DF"},                                      // capital sharp s
      {"\u212A", "k"},                                           // Kelvin sign
      {"\uFF24\uFF32", "\uFF44\uFF52"},  // full-width letters stay full-width
      {"MY DRIVE", "my drive"},
      {"\xFF-X", "\uFFFD-x"},    // a byte that is not UTF-8
      {"A\xE2\x82", "a\uFFFD"},  // a sequence cut short
  };
  for (const auto& c : cases)
    EXPECT_EQ(lower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace tarnwick::unicode
