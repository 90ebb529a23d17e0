// The text scan against the folding and snippet functions run on every note:
// search texts of ideographs or of ASCII, which the scan mostly finds in the
// notes as they stand, find the notes and snippets that folding every note
// finds, also where other characters fold to those texts, where folding
// moves the match in the folded body, and where bytes that are no UTF-8
// stand before the match.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "tarnwick/search/indexes.h"
#include "tarnwick/search/text.h"

namespace tarnwick::search {
namespace {

using testing::note;

constexpr const char* vault = "scan-vault";

// The hits a scan of every note in order finds for `needle` in any field:
// ids and snippets, one a line.
std::string folded_scan(std::vector<SearchDocument> notes, std::string_view needle) {
  std::stable_sort(
      notes.begin(), notes.end(),
      [](const SearchDocument& a, const SearchDocument& b) { return a.updated_at > b.updated_at; });
  const std::string folded = text::fold(needle);
  std::string out;
  for (const SearchDocument& document : notes) {
    std::string others = document.title + "\n" + document.path;
    const bool in_body = text::fold(document.body).find(folded) != std::string::npos;
    if (!in_body && text::fold(others).find(folded) == std::string::npos)
      continue;
    out += document.id + " " +
           (in_body ? text::snippet_around(document.body, folded) : text::leading(document.body)) +
           "\n";
  }
  return out;
}

std::string lines_of(const std::vector<SearchHit>& hits) {
  std::string out;
  for (const SearchHit& hit : hits)
    out += hit.id + " " + hit.snippet + "\n";
  return out;
}

// Each needle, as a literal search of the notes, finds some and those that
// folding every note finds.
void expect_scans_as_folding(const std::vector<SearchDocument>& notes,
                             const std::vector<std::string>& needles) {
  tarnwick::testing::TempDir temp;
  SearchIndexes indexes(temp.path() / "search");
  ASSERT_TRUE(indexes.rebuild(vault, notes));
  for (const std::string& needle : needles) {
    ParsedQuery query;
    query.literal = needle;
    auto hits = indexes.query(vault, query, 100);
    ASSERT_TRUE(hits) << hits.error().detail();
    EXPECT_EQ(lines_of(*hits), folded_scan(notes, needle)) << "[" << needle << "]";
    EXPECT_FALSE(hits->empty()) << "[" << needle << "]";
  }
}

// Notes titled after their ids, the first the newest.
std::vector<SearchDocument> notes_of(
    const std::vector<std::pair<std::string, std::string>>& bodies) {
  std::vector<SearchDocument> notes;
  double at = 1000;
  for (const auto& [id, body] : bodies)
    notes.push_back(note(id, "title " + id, body, at--));
  return notes;
}

TEST(SearchScan, IdeographsFindWhatFoldingEveryNoteFinds) {
  const std::string filler(300, 'x');
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"plain", "\u65e5\u672c\u8a9e\u3068\u6771\u4eac\u3078\u884c\u304f\u3002"},
      // Voiced kana decompose: the match stands further on in the folded
      // body than in the body.
      {"voiced", "\u3067\u3059\u3067\u3059\u304c\u3067\u6771\u4eac\u3067\u3059"},
      {"accents", "Caf\u00e9 na\u00efve \u00c4rger " + filler + " \u6771\u4eac after"},
      // A compatibility ideograph folds to U+8C48 and to nothing else here.
      {"compatibility-before", "\uf900 then \u6771\u4eac and \u8c48"},
      {"compatibility-after", "\u6771\u4eac first, \uf900 later"},
      {"compatibility-only", "only \uf900 here"},
      {"supplement", "\U0002f800 \u4e3d \u6771\u4eac"},
      {"broken-before", std::string("a\xe6\x9d b\x80 ") + "\u6771\u4eac end"},
      {"broken-far", std::string("\xff ") + filler + " \u6771\u4eac"},
      // Each lone continuation byte is a character of its own among the 60
      // the snippet shows before the match.
      {"broken-near", filler + " " +
                          [] {
                            std::string pairs;
                            for (int i = 0; i < 20; ++i)
                              pairs += "b\x80";
                            return pairs;
                          }() +
                          " \u6771\u4eac"},
      {"mark-after", "\u6771\u4eac\u0301 with a mark"},
      {"split", "\u6771 \u4eac apart"},
      {"long", filler + filler + "\u6771\u4eac" + filler},
      {"none", "nothing of it"},
  };
  std::vector<SearchDocument> notes = notes_of(bodies);
  notes.push_back(note("in-title", "\u6771\u4eac in the title", "a body without it", 10));
  notes.push_back(note("compat-title", "\uf900 title", "body", 9));
  expect_scans_as_folding(notes, {"\u6771\u4eac", "\u4eac", "\u8c48", "\u4e3d",
                                  "\u6771\u4eac\u3067", "\u3067\u6771", "\u65e5\u672c\u8a9e"});
}

TEST(SearchScan, AsciiFindsWhatFoldingEveryNoteFinds) {
  const std::string filler(300, 'x');
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"plain", "a terseas note, foo_bar and kelvin"},
      {"capitals", "TERSEAS in capitals, Foo_Bar, KELVIN"},
      // Accented letters fold to ASCII: "Caf\u00e9" is a match of "cafe".
      {"accents", "Caf\u00e9 na\u00efve \u00c4rger, then cafe and terseas"},
      {"accent-near", "Caf\u00e9 or cafe, said the note"},
      // The mark after the match is dropped, and belongs to it.
      {"mark-after", "plain cafe\u0301 and terseas"},
      // Full-width letters lose their case alone, and match no ASCII.
      {"full-width", "\uff34\uff25\uff32\uff33\uff25\uff21\uff33 before terseas"},
      // The Kelvin sign folds to "k", the dotted capital I to "i".
      {"kelvin-sign", "\u212Aelvin, kelvin"},
      {"dotted-capital", "\u0130stanbul, then istanbul and terseas"},
      {"broken-before", std::string("a\xe6\x9d b\x80 ") + "terseas end"},
      {"beyond-after", "terseas, then \u00c4rger and e\u0301 after it"},
      {"broken-after", std::string("kelvin \xff\xfe after")},
      {"long", filler + filler + "Terseas" + filler + "caf\u00e9"},
      {"none", "nothing of it"},
      {"none-beyond", "nothing of it, but caf\u00e9"},
  };
  std::vector<SearchDocument> notes = notes_of(bodies);
  notes.push_back(note("in-title", "Terseas and cafe in the title", "a body without it", 10));
  notes.push_back(note("in-title-beyond", "terseas, istanbul", "a body without it, \u00e9", 9));
  expect_scans_as_folding(
      notes, {"terseas", "TerSeas", "cafe", "caf", "kelvin", "istanbul", "foo_bar", "it"});
}

}  // namespace
}  // namespace tarnwick::search
