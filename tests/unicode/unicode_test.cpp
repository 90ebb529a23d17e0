// Full lower-casing (the mappings where the full rules differ from a simple
// one-to-one table) and NFC, and text that is not UTF-8.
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
      {"\xFF-X", "\uFFFD-x"},              // a byte that is not UTF-8
      {"A\xE2\x82", "a\uFFFD"},            // a sequence cut short
      {"\u0391\u03A3.", "\u03B1\u03C2."},  // sigma before a full stop ends a word
      {"STRA\u00DFE", "stra\u00DFe"},      // small sharp s stays one letter
      {"E\u0301", "e\u0301"},              // decomposed stays decomposed
  };
  for (const auto& c : cases)
    EXPECT_EQ(lower(c.text), c.lower) << c.text;
}

TEST(Normalization, ComposesCanonically) {
  const struct {
    std::string_view text, nfc;
  } cases[] = {
      {"", ""},
      {"Cafe\u0301", "Caf\u00E9"},
      {"Caf\u00E9", "Caf\u00E9"},         // already composed
      {"a\u0307\u0323", "\u1EA1\u0307"},  // marks reordered, then composed
      {"\u0130", "\u0130"},               // case is kept
      {"\u1100\u1161", "\uAC00"},         // Hangul jamo
      {"\u212B", "\u00C5"},               // the angstrom sign is a letter
      {"\xC3", "\uFFFD"},                 // a sequence cut short
  };
  for (const auto& c : cases)
    EXPECT_EQ(nfc(c.text), c.nfc) << c.text;
}

}  // namespace
}  // namespace tarnwick::unicode
