// The benchmarks' classes of queries; see query_classes.h.
#include "query_classes.h"

#include <algorithm>

namespace tarnwick::search::bench {
namespace {

// Pairs each index query with the ripgrep options for it, in six classes addressed by position.
// query_classes takes its texts from the corpus, apart from the fixed CJK words, and hands them to
// word, phrase or literal, which build both halves. word and phrase put their text into a regular
// expression unescaped, so it must hold no metacharacters, while literal relies on -F. The pattern
// of word has \b only in front and so matches longer words too, which lets the prefix class share
// it.
Query word(const std::string& text) {
  return {{.terms = {Term{std::nullopt, text, false, false, Connector::and_}}},
          "-e " + shell_quote("\\b" + text)};
}
Query phrase(const std::string& first, const std::string& second) {
  return {{.terms = {Term{std::nullopt, first + " " + second, true, false, Connector::and_}}},
          "-e " + shell_quote("\\b" + first + "\\s+" + second + "\\b")};
}
Query literal(const std::string& text) {
  return {{.literal = text}, "-F -e " + shell_quote(text)};
}

}  // namespace

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<QueryClass> query_classes(const corpus::Corpus& corpus) {
  const auto& words = corpus.vocabulary;
  std::vector<QueryClass> classes = {{"rare words", {}}, {"common words", {}}, {"phrases", {}},
                                     {"prefixes", {}},   {"literals", {}},     {"CJK", {}}};
  // These reads are unchecked: the last rare word is at 1500 + 7 * 450 = 4650, so the vocabulary
  // needs at least 4651 words.
  for (std::size_t i = 0; i < 8; ++i) {
    classes[0].queries.push_back(word(words[1500 + i * 450]));
    classes[1].queries.push_back(word(words[i * 2]));
    classes[3].queries.push_back(word(words[30 + i * 25].substr(0, 3)));
    classes[4].queries.push_back(literal(words[100 + i * 300]));
  }
  // Phrases: two words that follow each other in a note.
  const auto is_word = [](const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  // A sampled note gives at most one phrase. Eight samples need 680 notes (7 * 97 = 679 is the
  // last index), so a smaller corpus leaves this class short.
  for (std::size_t i = 0; classes[2].queries.size() < 8 && i < corpus.notes.size(); i += 97) {
    std::vector<std::string> tokens;
    std::string token;
    // The added space ends the last token, which would otherwise never be pushed.
    for (const char c : corpus.notes[i].body + " ") {
      if (c == ' ' || c == '\n') {
        tokens.push_back(std::move(token));
        token.clear();
      } else {
        token += c;
      }
    }
    for (std::size_t t = 4; t + 1 < tokens.size(); ++t) {
      // Two separators in a row leave an empty token, which is_word rejects, so a pair never spans
      // a blank line.
      if (is_word(tokens[t]) && is_word(tokens[t + 1])) {
        classes[2].queries.push_back(phrase(tokens[t], tokens[t + 1]));
        break;
      }
    }
  }
  for (const char* text : {"日本語", "東京", "桜", "北京", "笔记本", "会議", "タワー", "旅行"})
    classes[5].queries.push_back(word(text));
  return classes;
}

}  // namespace tarnwick::search::bench
