// The snippet of a ranked hit; see detail/word_snippet.h.
#include "detail/word_snippet.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "detail/phrase_matcher.h"
#include "detail/plain_letters.h"

namespace tarnwick::search::detail {
namespace {

constexpr std::int64_t window = 24;
// Runs of plain letters up to this many bytes, in at most this many words,
// are told apart from the phrases' words without unicode61.
constexpr std::size_t plain_run_bytes = 512;
constexpr std::size_t most_plain_words = 32;
// The body is tokenized in pieces of about this many bytes, so that it can
// be left once every match and the words after the last are read.
constexpr std::size_t piece_bytes = 256;

constexpr std::string_view open_mark = "<mark>";
constexpr std::string_view close_mark = "</mark>";
constexpr std::string_view ellipsis = "\u2026";

using Token = SnippetWork::Token;
using Instance = SnippetWork::Instance;

// Whether a word of ASCII letters and digits, `size` bytes at `raw` (cut to
// max_token_bytes), is `word` (or begins with it, when `prefix`): its folded
// word is those bytes in lower case.
inline bool matches_ascii(std::string_view word, bool prefix, const char* raw, std::size_t size) {
  if (prefix ? size < word.size() : size != word.size())
    return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Tokenizer::ascii_lower(raw[i]) != word[i])
      return false;
  return true;
}

struct PlainWord {
  std::size_t start = 0, end = 0;
  std::size_t shortest = 0, longest = 0;  // the bytes of its folded form
  std::size_t ascii = 0;                  // the bytes of ASCII it begins with
  bool open = true;                       // still in those bytes
  int first = -1;                         // its folded first byte, when known
};

// Whether a word can be one of the phrases' words, as far as its folded
// form's size and its opening bytes of ASCII (`raw`, folded in lower case)
// tell.
bool may_match(const std::vector<SnippetPhrase>& phrases, const PlainWord& word, const char* raw) {
  for (const SnippetPhrase& phrase : phrases) {
    const std::vector<std::string>& words = *phrase.words;
    for (std::size_t k = 0; k < words.size(); ++k) {
      const std::string_view wanted = words[k];
      const bool prefix = phrase.prefix && k + 1 == words.size();
      if (wanted.size() > word.longest || (!prefix && wanted.size() < word.shortest))
        continue;
      if (word.first >= 0 && !wanted.empty() && static_cast<unsigned char>(wanted[0]) != word.first)
        continue;
      bool same = true;
      for (std::size_t i = 0; same && i < std::min(word.ascii, wanted.size()); ++i)
        same = Tokenizer::ascii_lower(raw[i]) == wanted[i];
      if (same && (prefix || wanted.size() >= word.ascii))
        return true;
    }
  }
  return false;
}

// Whether the word at `start` opens a sentence: white space before it, and
// before that a "." or ":".
bool opens_sentence(std::string_view body, std::size_t start) {
  std::size_t at = start;
  while (at > 0) {
    const char c = body[at - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
      break;
    --at;
  }
  return at != start && at > 0 && (body[at - 1] == '.' || body[at - 1] == ':');
}

// The score of the window of words [first, first + window): 1000 for each
// phrase's first match in it, 1 for every later one.
struct WindowScore {
  std::int64_t score = 0;
  std::int64_t first_match = -1;
  std::int64_t after_last_match = 0;
};
WindowScore score_window(const std::vector<Instance>& instances, std::vector<char>& seen,
                         std::int64_t first) {
  std::fill(seen.begin(), seen.end(), 0);
  WindowScore out;
  const auto begin = std::lower_bound(
      instances.begin(), instances.end(), first,
      [](const Instance& instance, std::int64_t position) { return instance.position < position; });
  for (auto at = begin; at != instances.end() && at->position < first + window; ++at) {
    out.score += seen[at->phrase] ? 1 : 1000;
    seen[at->phrase] = 1;
    if (out.first_match < 0)
      out.first_match = at->position;
    out.after_last_match = at->position + at->size;
  }
  return out;
}

// A run of marked words: instances that overlap are marked once.
struct Span {
  std::int64_t first = -1, last = -1;
};
class Spans {
 public:
  explicit Spans(const std::vector<Instance>& instances) : instances_(instances) { next(); }
  const Span& current() const { return span_; }
  void next() {
    span_ = {};
    while (at_ < instances_.size()) {
      const std::int64_t position = instances_[at_].position;
      const std::int64_t end = position + instances_[at_].size - 1;
      if (span_.first < 0) {
        span_ = {position, end};
      } else if (position <= span_.last) {
        span_.last = std::max(span_.last, end);
      } else {
        break;
      }
      ++at_;
    }
  }

 private:
  const std::vector<Instance>& instances_;
  std::size_t at_ = 0;
  Span span_;
};

// Appends a piece of the body as far as its first NUL character, which ends
// every piece snippet() copies.
void append_piece(std::string& out, std::string_view body, std::size_t from, std::size_t to) {
  const std::string_view piece = body.substr(from, to - from);
  out += piece.substr(0, piece.find('\0'));
}

// Where a piece of the body from `from` ends: at the first ASCII character
// that is no letter or digit from `from` on (or the body's end). The
// tokenizer's runs end there, and unicode61 starts each run afresh, so the
// pieces hold the words of the whole body, each whole.
std::size_t piece_end(std::string_view body, std::size_t from) {
  for (std::size_t at = from; at < body.size(); ++at) {
    const auto c = static_cast<unsigned char>(body[at]);
    if (c < 0x80 && !((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')))
      return at;
  }
  return body.size();
}

}  // namespace

std::expected<std::string, SearchError> word_snippet(const Tokenizer& tokenizer,
                                                     std::string_view body,
                                                     const std::vector<SnippetPhrase>& phrases,
                                                     std::size_t phrase_count, SnippetWork& work) {
  std::vector<Token>& tokens = work.tokens;
  std::vector<Instance>& instances = work.instances;
  std::vector<std::int64_t>& sentences = work.sentences;
  tokens.clear();
  instances.clear();
  sentences.clear();
  // Phrases of one word are compared straight; those of several go through
  // matchers that follow them from word to word.
  std::vector<PhraseMatcher>& matchers = work.matchers;
  matchers.clear();
  bool longer = false;
  std::uint64_t expected = 0;
  bool known = true;
  for (const SnippetPhrase& phrase : phrases) {
    matchers.emplace_back(*phrase.words, phrase.prefix);
    longer = longer || phrase.words->size() > 1;
    known = known && phrase.body_matches != unknown_matches;
    expected += known ? phrase.body_matches : 0;
  }
  known = known && !longer;
  // Whether the words read so far make the snippet: every match, and more
  // than a window's words after the last. Its window then ends before the
  // words read do, so neither the body's size in words nor its text after
  // them changes it.
  const auto complete = [&] {
    if (!known || instances.size() != expected)
      return false;
    const std::int64_t after = instances.empty() ? 0 : instances.back().position;
    return static_cast<std::int64_t>(tokens.size()) > after + window;
  };
  // Whether the word from `start` opens a sentence: the first, or one with
  // two bytes or more after the word before it (which ends in no "." or ":").
  const auto opens = [&](std::size_t start) {
    return tokens.empty() || (start >= tokens.back().end + 2 && opens_sentence(body, start));
  };
  std::array<PlainWord, most_plain_words> plain_words;
  // A match ends at the word at `position`: it began size - 1 words before.
  const auto found = [&](std::int64_t position, std::size_t p) {
    const auto words = static_cast<std::int64_t>(matchers[p].size());
    instances.push_back({position - (words - 1), phrases[p].index, words});
  };
  // A word of ASCII letters and digits alone, its byte range in the body.
  const auto ascii_word = [&](std::size_t start, std::size_t end) __attribute__((always_inline)) {
    const auto position = static_cast<std::int64_t>(tokens.size());
    if (opens(start))
      sentences.push_back(position);
    const char* raw = body.data() + start;
    const std::size_t size = std::min(end - start, max_token_bytes);
    if (!longer) {
      for (const SnippetPhrase& phrase : phrases)
        if (matches_ascii(phrase.words->front(), phrase.prefix, raw, size))
          instances.push_back({position, phrase.index, 1});
    } else {
      for (std::size_t p = 0; p < matchers.size(); ++p)
        if (matchers[p].next_ascii(raw, size))
          found(position, p);
    }
    tokens.push_back({start, end});
  };
  // A word unicode61 folded, its byte range in the body.
  const auto folded_word = [&](std::string_view word, std::size_t start, std::size_t end) {
    const auto position = static_cast<std::int64_t>(tokens.size());
    if (opens(start))
      sentences.push_back(position);
    for (std::size_t p = 0; p < matchers.size(); ++p)
      if (matchers[p].next(word))
        found(position, p);
    tokens.push_back({start, end});
  };
  // A run of plain letters (detail/plain_letters.h) whose words are too long
  // or too short to be any of the phrases' words needs no folding; unicode61
  // is called for the others.
  const auto plain_run = [&](std::size_t start, std::size_t end) {
    if (end - start > plain_run_bytes)
      return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    PlainWord* word = nullptr;
    std::size_t words = 0;
    for (std::size_t at = start; at < end;) {
      const auto c = plain_char(bytes + at, end - at);
      if (!c)
        return false;
      if (c->separator) {
        word = nullptr;
      } else {
        if (word == nullptr) {
          if (words == plain_words.size())
            return false;
          word = &plain_words[words++];
          *word = {at, at, 0, 0, 0, true, -1};
          // A letter of one byte or of three folds to itself, but for the
          // case of ASCII.
          if (c->bytes != 2)
            word->first = static_cast<unsigned char>(Tokenizer::ascii_lower(body[at]));
        }
        word->end = at + c->bytes;
        word->shortest += c->shortest;
        word->longest += c->longest;
        word->open = word->open && c->bytes == 1;
        word->ascii += word->open ? 1 : 0;
      }
      at += c->bytes;
    }
    for (std::size_t w = 0; w < words; ++w)
      if (may_match(phrases, plain_words[w], body.data() + plain_words[w].start))
        return false;
    for (std::size_t w = 0; w < words; ++w) {
      if (opens(plain_words[w].start))
        sentences.push_back(static_cast<std::int64_t>(tokens.size()));
      for (PhraseMatcher& matcher : matchers)
        matcher.restart();
      tokens.push_back({plain_words[w].start, plain_words[w].end});
    }
    return true;
  };
  // A run with another character than ASCII, its byte range in the body:
  // kept out of the loop over the runs, which reads mostly words of ASCII.
  const auto other_run = [&](std::size_t start, std::size_t end) __attribute__((noinline))
                             ->std::expected<void, SearchError> {
    if (plain_run(start, end))
      return {};
    return tokenizer.tokenize_run(body.substr(start, end - start), false, start, folded_word);
  };
  // The words of the body's bytes [from, to), which end at a separator or
  // the body's end. A run of ASCII alone is one word, taken here; the others
  // go to plain_run, else to unicode61.
  const auto tokenize = [&](std::size_t from, std::size_t to) {
    return Tokenizer::for_each_run(
        body.substr(from, to - from), [&](std::size_t start, std::size_t end, bool other)
                                          __attribute__((always_inline))
                                              ->std::expected<void, SearchError> {
                                                if (other)
                                                  return other_run(from + start, from + end);
                                                ascii_word(from + start, from + end);
                                                return {};
                                              });
  };
  if (!known) {
    TARNWICK_TRY(tokenize(0, body.size()));
  } else {
    for (std::size_t from = 0; from < body.size() && !complete();) {
      const std::size_t to = piece_end(body, std::min(body.size(), from + piece_bytes));
      TARNWICK_TRY(tokenize(from, to));
      from = to;
    }
  }
  // A match of several words is found at its last word: back in the order of
  // first words, then of phrases.
  if (longer)
    std::sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) {
      return a.position != b.position ? a.position < b.position : a.phrase < b.phrase;
    });
  const auto size = static_cast<std::int64_t>(tokens.size());

  // The best window: one around each match, and one from the start of the
  // sentence holding it (the matches come in the order of their words).
  std::vector<char>& seen = work.seen;
  seen.assign(phrase_count, 0);
  std::int64_t best_start = 0, best_score = 0;
  std::size_t s = 0;
  for (const Instance& instance : instances) {
    const WindowScore around = score_window(instances, seen, instance.position);
    if (around.score > best_score) {
      std::int64_t start =
          around.first_match - (window - (around.after_last_match - around.first_match)) / 2;
      if (start + window > size)
        start = size - window;
      best_start = std::max<std::int64_t>(start, 0);
      best_score = around.score;
    }
    if (!sentences.empty() && size > window) {
      while (s + 1 < sentences.size() && sentences[s + 1] <= instance.position)
        ++s;
      if (sentences[s] < instance.position) {
        const std::int64_t score =
            score_window(instances, seen, sentences[s]).score + (sentences[s] == 0 ? 120 : 100);
        if (score > best_score) {
          best_score = score;
          best_start = sentences[s];
        }
      }
    }
  }

  // The window's text, from the start of its first word (or of the body) to
  // the end of its last word (or of the body), the matches marked.
  const std::int64_t last = best_start + window - 1;
  std::string out;
  if (best_start > 0)
    out += ellipsis;
  Spans spans(instances);
  while (spans.current().first >= 0 && spans.current().first < best_start)
    spans.next();
  std::size_t copied = 0;
  bool open = false;
  for (std::int64_t position = best_start; position <= last && position < size; ++position) {
    const Token& token = tokens[static_cast<std::size_t>(position)];
    const Span& span = spans.current();
    if (best_start > 0 && position == best_start)
      copied = token.start;
    if (open && (position <= span.first || span.first < 0) && token.start > copied) {
      out += close_mark;
      open = false;
    }
    if (position == span.first && !open) {
      append_piece(out, body, copied, token.start);
      out += open_mark;
      copied = token.start;
      open = true;
    }
    if (position == span.last) {
      if (!open) {
        out += open_mark;
        open = true;
      }
      append_piece(out, body, copied, token.end);
      copied = token.end;
      spans.next();
    }
    if (position == last) {
      if (open) {
        const Span& after = spans.current();
        if (after.first >= 0 && position >= after.first) {
          append_piece(out, body, copied, token.end);
          copied = token.end;
        }
        out += close_mark;
        open = false;
      }
      append_piece(out, body, copied, token.end);
      copied = token.end;
    }
  }
  if (open)
    out += close_mark;
  if (last >= size - 1)
    append_piece(out, body, copied, body.size());
  else
    out += ellipsis;
  return out;
}

}  // namespace tarnwick::search::detail
