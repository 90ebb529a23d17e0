// Reading the query and document records from the front end's JSON, and the
// hit and error records written back.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/json/json.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search {
namespace {

using json::Json;

// Text that does not parse fails the test but still returns a null value, so the caller goes on to
// its own checks. Use it only for JSON that should parse; a test of the parser's refusals calls
// parse_strict itself.
Json parse(std::string_view text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

// A record may come as an object, read by key, or as an array, read by position, and the two can
// be mixed at each level. An object may leave out terms, filters and literal, and a key that is
// not known, such as extra here, is ignored.
TEST(SearchRecords, QueryForms) {
  auto empty = ParsedQuery::from_json(parse("{}"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->terms.empty());
  EXPECT_TRUE(empty->filters.empty());
  EXPECT_FALSE(empty->literal);

  auto full = ParsedQuery::from_json(parse(R"({
    "terms": [{"field": "title", "text": "plan", "phrase": false, "negated": true,
               "connector": "OR", "extra": 1},
              [null, "x y", true, false, "AND"]],
    "filters": [{"kind": "flag", "flag": "pinned", "value": true},
                ["has", "links", false],
                {"kind": "updated", "comparison": "after", "at": 5}],
    "literal": null})"));
  ASSERT_TRUE(full) << full.error();
  // Fatal, because the lines below index into the list. The same holds for the count of filters.
  ASSERT_EQ(full->terms.size(), 2u);
  EXPECT_EQ(full->terms[0].field, Field::title);
  EXPECT_EQ(full->terms[0].text, "plan");
  EXPECT_TRUE(full->terms[0].negated);
  EXPECT_EQ(full->terms[0].connector, Connector::or_);
  EXPECT_FALSE(full->terms[1].field);
  EXPECT_TRUE(full->terms[1].phrase);
  EXPECT_EQ(full->terms[1].connector, Connector::and_);
  ASSERT_EQ(full->filters.size(), 3u);
  // std::get throws if the filter holds another kind of condition, so this line also checks that
  // the right kind was read.
  auto flag = std::get<Filter::Flag>(full->filters[0].condition);
  EXPECT_EQ(flag.flag, Flag::pinned);
  EXPECT_TRUE(flag.value);
  auto has = std::get<Filter::Has>(full->filters[1].condition);
  EXPECT_EQ(has.field, HasField::links);
  EXPECT_FALSE(has.present);
  auto updated = std::get<Filter::Updated>(full->filters[2].condition);
  EXPECT_EQ(updated.comparison, Comparison::after);
  EXPECT_EQ(updated.at, 5.0);
  // A literal of null reads like a missing one. That matters because a literal that is present,
  // even a blank one, replaces the terms and filters of the query.
  EXPECT_FALSE(full->literal);

  auto positional = ParsedQuery::from_json(parse(R"([[], [], "  cafe "])"));
  ASSERT_TRUE(positional);
  // The spaces around the literal survive the reading; trimming is left to the query.
  EXPECT_EQ(positional->literal, "  cafe ");
}

TEST(SearchRecords, TermWithNullFieldReadsLikeOneWithout) {
  auto with_null = Term::from_json(parse(
      R"({"field": null, "text": "a", "phrase": false, "negated": false, "connector": "AND"})"));
  auto without = Term::from_json(
      parse(R"({"text": "a", "phrase": false, "negated": false, "connector": "AND"})"));
  ASSERT_TRUE(with_null);
  ASSERT_TRUE(without);
  EXPECT_FALSE(with_null->field);
  EXPECT_FALSE(without->field);
}

// Every case goes in through the whole query, so it also checks that the error of a nested term or
// filter comes out at the top.
TEST(SearchRecords, Refusals) {
  struct Case {
    const char* what;
    const char* json;
    const char* message;  // expected refusal text, or a part of it
  };
  // Arrays are stricter than objects: an element too many is refused, where an unknown key would
  // be ignored. A term has exactly five elements, so 4 and 6 are both refused. The length of a
  // filter includes its kind, so a flag filter has three and the case with a fourth is refused.
  const Case cases[] = {
      {"lower-case connector",
       R"({"terms": [{"text": "a", "phrase": false, "negated": false, "connector": "or"}]})",
       "unknown variant `or`, expected `AND` or `OR`"},
      {"missing connector", R"({"terms": [{"text": "a", "phrase": false, "negated": false}]})",
       "missing field `connector`"},
      {"unknown field",
       R"({"terms": [{"field": "heading", "text": "a", "phrase": false, "negated": false,
                      "connector": "AND"}]})",
       "unknown variant `heading`"},
      {"text of the wrong type",
       R"({"terms": [{"text": 5, "phrase": false, "negated": false, "connector": "AND"}]})",
       "invalid type: integer `5`, expected a string"},
      {"positional term too short", R"({"terms": [[null, "a", false, false]]})",
       "invalid length 4"},
      {"positional term too long", R"({"terms": [[null, "a", false, false, "AND", 1]]})",
       "invalid length 6"},
      {"filter without kind", R"({"filters": [{"flag": "pinned", "value": true}]})",
       "missing field `kind`"},
      {"filter of unknown kind", R"({"filters": [{"kind": "starred"}]})",
       "unknown variant `starred`, expected one of `flag`, `has`, `updated`"},
      {"updated without at", R"({"filters": [{"kind": "updated", "comparison": "before"}]})",
       "missing field `at`"},
      {"unknown flag", R"({"filters": [["flag", "archived", true]]})",
       "unknown variant `archived`"},
      {"positional filter too long", R"({"filters": [["flag", "pinned", true, 1]]})",
       "invalid length 4"},
      {"terms not an array", R"({"terms": {}})", "invalid type: map, expected a sequence"},
      {"query not a record", R"("plan")", "invalid type"},
  };
  for (const Case& c : cases) {
    auto query = ParsedQuery::from_json(parse(c.json));
    ASSERT_FALSE(query) << c.what;
    // Looks for a part of the text only, so a message may say more than the case lists, such as
    // the variants it expected.
    EXPECT_NE(query.error().find(c.message), std::string::npos) << c.what << ": " << query.error();
  }
}

// The repeated key is refused while the text is parsed, before a record is read, so the record
// readers never have to choose between two values.
TEST(SearchRecords, DuplicateKeysAreRefusedByThePayloadParser) {
  auto parsed = json::parse_strict(R"({"text": "a", "text": "b"})");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "duplicate field `text`");
}

TEST(SearchRecords, UpdatedAtFromAnIntegerIsTheSameFloat) {
  auto filter =
      Filter::from_json(parse(R"({"kind": "updated", "comparison": "before", "at": 17})"));
  ASSERT_TRUE(filter);
  EXPECT_EQ(std::get<Filter::Updated>(filter->condition).at, 17.0);
}

// Tags and links may be left out and are then empty. The other keys are required, though their
// text may be empty: a title of "" is read, a missing title is an error.
TEST(SearchRecords, Documents) {
  auto minimal = SearchDocument::from_json(parse(R"({"id": "", "path": "a.md", "title": "",
      "body": "", "updatedAt": 1.5, "isFavorite": true, "isPinned": false, "isLocked": false})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_TRUE(minimal->tags.empty());
  EXPECT_TRUE(minimal->wiki_links.empty());
  EXPECT_EQ(minimal->updated_at, 1.5);
  EXPECT_TRUE(minimal->is_favorite);

  // By position the order is id, path, title, tags, links, body, time, then favourite, pinned,
  // locked. The three flags are easy to swap, so false, true, true followed by the check of pinned
  // tells the first from the second.
  auto positional = SearchDocument::from_json(
      parse(R"(["n1", "a.md", "T", ["x", "y"], ["L"], "body", 3, false, true, true])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(positional->wiki_links, (std::vector<std::string>{"L"}));
  EXPECT_TRUE(positional->is_pinned);

  auto untitled = SearchDocument::from_json(parse(R"({"id": "n", "path": "a.md", "body": "",
      "updatedAt": 1, "isFavorite": true, "isPinned": false, "isLocked": false})"));
  ASSERT_FALSE(untitled);
  EXPECT_EQ(untitled.error(), "missing field `title`");
}

TEST(SearchRecords, HitAndErrorForms) {
  // The keys of the JSON come out in the order of these members, and the dump is compared as text,
  // so a new or moved key changes it. The time 7 is a double and is written as 7.0, and the markup
  // in the snippet is not escaped.
  SearchHit hit{"n1", "a.md", "T", "<b>&", -1.25, 7, true, false, true};
  EXPECT_EQ(json::dump(hit.to_json()),
            R"({"id":"n1","path":"a.md","title":"T","snippet":"<b>&","score":-1.25,)"
            R"("updatedAt":7.0,"isFavorite":true,"isPinned":false,"isLocked":true})");
  // JSON has no way to write NaN, so such a score becomes null and the record stays readable.
  hit.score = std::nan("");
  EXPECT_TRUE(hit.to_json()["score"].is_null());

  EXPECT_EQ(json::dump(SearchError::failed("disk I/O error").to_json()),
            R"({"kind":"failed","detail":"disk I/O error"})");
  // Errors from the file system, its own type or a plain error code, become the kind unavailable;
  // failed is built directly from a message.
  EXPECT_EQ(SearchError::from(fs::FsError::vault_unavailable("v1")),
            SearchError::unavailable("vault unavailable: v1"));
  EXPECT_EQ(SearchError::not_a_vault_id("a/b").detail(), "not a vault id: a/b");
  const auto io = SearchError::from(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(io.kind(), SearchError::Kind::unavailable);
  // The number is the code of the system error, 13 for EACCES on Linux, and the words before it
  // are the system's own text for it.
  EXPECT_EQ(io.detail(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tarnwick::search
