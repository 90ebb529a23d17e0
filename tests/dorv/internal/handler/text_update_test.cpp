// A text replaced by a new one through the character and the line script:
// the result is always the new text, also after a timeout and a line update;
// the plain split edits as few characters or lines as GNU diff --minimal;
// and the scripts of small cases are pinned as the operations they record.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../diff/gnu_diff.h"
#include "dorv/internal/handler/dorv_text.h"
#include "dorv/internal/handler/text_handler.h"
#include "text_fixture.h"

namespace dorv::internal {
namespace {

using test::attached_text;
using test::text_of;

// An empty first option means no time limit, so these updates cannot end in a timeout.
constexpr UpdateOptions unlimited(bool refined) {
  return {std::nullopt, refined};
}

// `alphabet` limits the choice to the first pieces of the table, and must be at least 1 because it
// is the divisor of a remainder. With 6 the pieces still cover one to four bytes, and fewer
// different characters give the diff more chance matches.
std::string random_text(std::mt19937& rng, std::size_t chars, std::size_t alphabet = 9) {
  static const char* pieces[] = {"a",        "\n",           "b",
                                 "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                 " ",        "\xE4\xB8\xAD", "\xF0\x90\x8D\x88"};
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) {
    out += pieces[rng() % std::min(alphabet, std::size(pieces))];
  }
  return out;
}

// `base` with a few pieces cut out and others put in.
std::string edited(std::mt19937& rng, std::string base, std::size_t edits) {
  for (std::size_t i = 0; i < edits; ++i) {
    const std::string piece = random_text(rng, 1 + rng() % 4);
    std::size_t at = base.empty() ? 0 : rng() % base.size();
    // The place is drawn as a byte index, so it is moved back to the start of its character; bytes
    // of the form 10xxxxxx continue one. Otherwise the cut or the insert could leave invalid
    // UTF-8, which the update refuses.
    while (at > 0 && (static_cast<unsigned char>(base[at]) & 0xC0) == 0x80) {
      --at;
    }
    // An empty base, or one emptied by earlier cuts, fails the second condition and gets an insert
    // instead.
    if (rng() % 2 && at < base.size()) {
      std::size_t end = at + 1;
      while (end < base.size() && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) {
        ++end;
      }
      base.erase(at, end - at);
    } else {
      base.insert(at, piece);
    }
  }
  return base;
}

struct Doc {
  DorvDoc doc;
  TextHandler text = attached_text(doc);
  explicit Doc(std::string_view initial) {
    doc->start_auto_commit();
    EXPECT_TRUE(text.insert(0, initial, PosType::Unicode));
    doc->commit_internal(CommitOptions(), false).guard.reset();
    // The initial text is committed and a new transaction opened, so the operations read from the
    // transaction later are those of the update alone.
    doc->renew_txn_if_auto_commit(std::nullopt);
  }
};

TEST(TextUpdate, AlwaysLeavesTheNewText) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 120; ++round) {
    const std::string old_text = random_text(rng, rng() % 80);
    // Every third round takes an unrelated text, the others a lightly edited copy, so both poor
    // and good matches are tried. Each of the four combinations then starts from its own document
    // with the old text.
    const std::string new_text =
        round % 3 ? edited(rng, old_text, 1 + rng() % 8) : random_text(rng, rng() % 80);
    for (bool refined : {false, true}) {
      for (bool by_line : {false, true}) {
        Doc d(old_text);
        auto r = by_line ? d.text.update_by_line(new_text, unlimited(refined))
                         : d.text.update(new_text, unlimited(refined));
        ASSERT_TRUE(r) << "round " << round;
        ASSERT_EQ(text_of(d.text), new_text)
            << "round " << round << " refined " << refined << " by line " << by_line;
      }
    }
  }
}

bool is_timeout(const std::expected<void, UpdateError>& r) {
  return !r && std::holds_alternative<UpdateTimeout>(r.error());
}

TEST(TextUpdate, TimeoutThenLineUpdate) {
  std::string old_text, new_text;
  // The two texts share no character, so there is no common start or end to strip and nothing to
  // match: the worst case for the character script, which a limit of 0.0 must then stop.
  for (int i = 0; i < 12000; ++i) {
    old_text += "abcdefg"[i % 7];
    new_text += i % 5 ? "\xE4\xB8\xAD" : "\n";
  }
  Doc d(old_text);
  ASSERT_TRUE(is_timeout(d.text.update(new_text, {0.0, true})));
  // Runs on the document that the timeout left behind, as a caller falling back to lines would do.
  ASSERT_TRUE(d.text.update_by_line(new_text, unlimited(true)));
  EXPECT_EQ(text_of(d.text), new_text);
}

// One character per line: the plain split edits exactly as many characters
// as GNU diff --minimal marks lines; for the line update the same with lines
// that all have the same length.
TEST(TextUpdate, PlainSplitIsMinimalAgainstGnuDiff) {
  std::mt19937 rng(8);
  const auto scalars = [](const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
      std::size_t end = i + 1;
      while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        ++end;
      }
      out.push_back(s.substr(i, end - i));
      i = end;
    }
    return out;
  };
  for (int round = 0; round < 25; ++round) {
    const std::string a = random_text(rng, rng() % 200, 6);
    const std::string b = round % 2 ? edited(rng, a, 12) : random_text(rng, rng() % 200, 6);
    // Each character is to stand for one line in the GNU diff, so none may itself be a line feed.
    // The replacement "_" is not among the random pieces and so cannot match a character that was
    // different before.
    auto no_feed = [](std::string s) {
      for (char& c : s) {
        c = c == '\n' ? '_' : c;
      }
      return s;
    };
    const std::string a1 = no_feed(a), b1 = no_feed(b);
    Doc d(a1);
    ASSERT_TRUE(d.text.update(b1, unlimited(false)));
    ASSERT_EQ(text_of(d.text), b1);
    // Inserted and deleted characters both count, so a replaced character costs 2 on either side.
    EXPECT_EQ(test::txn_atoms(d.doc), test::gnu_diff_distance(scalars(a1), scalars(b1)))
        << "round " << round;
  }
  for (int round = 0; round < 25; ++round) {
    std::vector<std::string> a_lines, b_lines;
    std::string a, b;
    for (std::size_t i = rng() % 60; i-- > 0;) {
      a_lines.push_back(std::string(1, "xyz"[rng() % 3]) + "\xC3\xA9" +
                        std::string(1, "pq"[rng() % 2]));
      a += a_lines.back() + "\n";
    }
    for (const auto& line : a_lines) {
      // About a quarter of the lines are dropped, and a fifth of the kept ones get a new line in
      // front. New lines start with "n" and old ones with "x", "y" or "z", so a new line never
      // matches an old one by chance.
      if (rng() % 4 == 0) {
        continue;
      }
      if (rng() % 5 == 0) {
        b_lines.push_back("n\xE2\x82\xAC" + std::string(1, "xy"[rng() % 2]));
        b += b_lines.back() + "\n";
      }
      b_lines.push_back(line);
      b += line + "\n";
    }
    Doc d(a);
    ASSERT_TRUE(d.text.update_by_line(b, unlimited(false)));
    ASSERT_EQ(text_of(d.text), b);
    // Old and new lines alike have three characters and a line feed, so each line that the diff
    // marks stands for 4 characters in the transaction.
    EXPECT_EQ(test::txn_atoms(d.doc), 4 * test::gnu_diff_distance(a_lines, b_lines))
        << "round " << round;
  }
}

TEST(TextUpdate, RecordedScripts) {
  struct Case {
    std::string_view old_text, new_text;
    bool by_line, refined;
    std::string_view ops;
  };
  const std::string long_a = std::string(500, 'a') + "X" + std::string(500, 'b');
  const std::string long_b = std::string(500, 'a') + "Y" + std::string(500, 'b');
  // Positions refer to the text as the earlier operations left it. In the plain script "Y" goes in
  // at 500 first, which moves "X" to 501, where it is deleted; the refined one deletes first and
  // both stay at 500. In the last case "b" and its feed at 0 make the text eight characters long,
  // and "-6,2" then cuts the final "a" line. The two emoji share three of their four bytes but are
  // still replaced as one whole character.
  const Case cases[] = {
      {"same text", "same text", false, true, ""},
      {"same\ntext\n", "same\ntext\n", true, true, ""},
      {"", "all new", false, true, "+0:all new"},
      {"all gone", "", false, true, "-0,8"},
      {long_a, long_b, false, true, "-500,1 +500:Y"},
      {long_a, long_b, false, false, "+500:Y -501,1"},
      {"a\xF0\x9F\x98\x80"
       "b",
       "a\xF0\x9F\x98\x81"
       "b",
       false, true, "-1,1 +1:\xF0\x9F\x98\x81"},
      {"a\nb\n", "a\nc\n", true, true, "-2,2 +2:c\n"},
      {"a\nb", "a\nc", true, true, "-2,1 +2:c"},
      {"a\nb\na\n", "b\na\nb\n", true, false, "+0:b\n -6,2"},
  };
  for (const Case& c : cases) {
    Doc d(c.old_text);
    auto r = c.by_line ? d.text.update_by_line(c.new_text, unlimited(c.refined))
                       : d.text.update(c.new_text, unlimited(c.refined));
    ASSERT_TRUE(r);
    EXPECT_EQ(text_of(d.text), c.new_text);
    EXPECT_EQ(test::txn_ops(d.doc), c.ops) << c.old_text << " -> " << c.new_text;
  }
}

TEST(TextUpdate, RefusesTextThatIsNotUtf8) {
  Doc d("kept");
  for (bool by_line : {false, true}) {
    // The byte 0xFF cannot occur in UTF-8. The failure must arrive as the document's own error and
    // not as a timeout, and leave the text as it was for the second pass.
    auto r = by_line ? d.text.update_by_line("bad \xFF", {}) : d.text.update("bad \xFF", {});
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<common::DorvError>(r.error()));
    EXPECT_EQ(text_of(d.text), "kept");
  }
}

// The merge's road: the character script under its limit, then the line
// script, through the public text.
TEST(TextUpdate, ThroughThePublicText) {
  Doc d("first line\nsecond line\n");
  const DorvText text(d.text);
  auto r = text.update("first line\nsecond, edited\nthird\n", {1000.0, true});
  // With a real time limit a slow machine may run out of time, so both outcomes are accepted; what
  // counts is that the text is the new one in the end, seen through the public text and the
  // handler alike.
  if (!r) {
    ASSERT_TRUE(std::holds_alternative<UpdateTimeout>(r.error()));
    ASSERT_TRUE(text.update_by_line("first line\nsecond, edited\nthird\n", {}));
  }
  EXPECT_EQ(*text.to_string(), "first line\nsecond, edited\nthird\n");
  EXPECT_EQ(text_of(d.text), *text.to_string());
}

}  // namespace
}  // namespace dorv::internal
