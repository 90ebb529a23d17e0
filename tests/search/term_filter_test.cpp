// The summary of a recent note's terms that ranked queries test before they
// search the note's term list: it must never rule out a word that is one of
// the terms or begins one (which would lose hits among the recent notes),
// and it must rule out most other words, or it saves nothing.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "detail/term_filter.h"

namespace tarnwick::search {
namespace {

using detail::TermFilter;

TermFilter filter_of(const std::vector<std::string>& terms) {
  TermFilter filter;
  for (const auto& term : terms)
    filter.add(term);
  return filter;
}

TEST(SearchTermFilter, NeverRulesOutATermOrAWordThatBeginsOne) {
  const TermFilter filter = filter_of({"a", "of", "the", "note", "notes", "planning", "café",
                                       "日本語", "東京", "x\xC3", "1234567"});
  struct Case {
    const char* word;
    bool may;
  };
  const Case cases[] = {
      {"note", true},
      {"notes", true},
      {"plan", true},
      {"planning", true},
      {"café", true},
      {"caf\xC3", true},
      {"日本語", true},
      {"日\xE6", true},
      {"東京", true},
      {"1234", true},
      {"1234567", true},
      {"x\xC3", true},
      // Shorter than four bytes: never ruled out.
      {"a", true},
      {"th", true},
      {"zz", true},
      {"qqq", true},
      // Only the first four bytes count: a word that shares them with a term
      // passes.
      {"plank", true},
      {"plannings", true},
      {"notary", false},
      {"cafe", false},
      {"1235", false},
      {"東北", false},
  };

  // Words that begin no term pass only by chance; with so few terms set,
  // none of these does.
  for (const Case& c : cases)
    EXPECT_EQ(filter.may_begin_with(c.word), c.may) << c.word;
}

// Notes of random words, as many as long notes have: every term and every
// word of four bytes or more that begins one passes; of the words of four
// letters that begin none, most are ruled out.
TEST(SearchTermFilter, RandomNotesKeepTheirTermsAndRuleOutMostOtherWords) {
  std::mt19937 random(19);
  const auto word = [&](std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
      out += static_cast<char>('a' + random() % 26);
    return out;
  };
  for (const std::size_t count : {1, 20, 150, 400}) {
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < count; ++i)
      terms.push_back(word(1 + random() % 12));
    const TermFilter filter = filter_of(terms);
    std::set<std::string> beginnings;
    for (const auto& term : terms) {
      for (std::size_t size = 1; size <= term.size(); ++size) {
        beginnings.insert(term.substr(0, size));
        EXPECT_TRUE(filter.may_begin_with(term.substr(0, size))) << term << " at " << size;
      }
    }
    std::size_t absent = 0, ruled_out = 0;
    for (int i = 0; i < 2000; ++i) {
      const std::string other = word(4);
      if (beginnings.count(other))
        continue;
      ++absent;
      ruled_out += !filter.may_begin_with(other);
    }
    EXPECT_GE(ruled_out * 10, absent * 6) << count << " terms";
  }
}

}  // namespace
}  // namespace tarnwick::search
