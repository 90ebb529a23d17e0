// The generated corpus; see generated_corpus.h.
#include "generated_corpus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace tarnwick::search::corpus {
namespace {

// Builds notes from one seeded Random that is handed through every step. The vocabulary is made
// first, Zipf then turns a word's position in it into its frequency, and generate() assembles the
// notes one after another. Each draw moves the shared generator on, so adding, dropping or
// reordering a draw changes everything generated after it. A larger count only appends notes to
// the same first ones.
constexpr std::size_t vocabulary_size = 6000;

// Only the raw generator, whose output the standard fixes; the standard
// distributions differ between libraries.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // Answers 0 to bound - 1; the bound must not be 0.
  std::uint32_t below(std::uint32_t bound) { return engine_() % bound; }
  // The divisor is 2 to the power of 32, so the result is at least 0 and stays below 1.
  double unit() { return engine_() / 4294967296.0; }

 private:
  std::mt19937 engine_;
};

std::vector<std::string> make_vocabulary(Random& random) {
  static constexpr std::array<const char*, 24> onsets = {
      "b", "c", "d", "f", "g",  "h",  "k",  "l",  "m",  "n",  "p",  "r",
      "s", "t", "v", "w", "st", "tr", "pl", "gr", "ch", "sh", "br", "qu"};
  static constexpr std::array<const char*, 10> vowels = {"a",  "e",  "i",  "o",  "u",
                                                         "ai", "ea", "ou", "io", "y"};
  static constexpr std::array<const char*, 8> codas = {"", "n", "r", "s", "t", "l", "m", "nd"};
  static constexpr std::array<const char*, 6> accented = {"café",   "naïve", "Ärger",
                                                          "façade", "crème", "São"};
  std::vector<std::string> words;
  // Placed first to get the lowest ranks, which makes them the most frequent words in the notes.
  for (const char* word : {"the", "and", "note", "plan", "with", "from"})
    words.emplace_back(word);
  while (words.size() < vocabulary_size) {
    std::string word;
    const std::uint32_t syllables = 1 + random.below(3);
    for (std::uint32_t s = 0; s < syllables; ++s) {
      word += onsets[random.below(onsets.size())];
      word += vowels[random.below(vowels.size())];
      word += codas[random.below(codas.size())];
    }
    if (random.below(40) == 0)
      word += accented[random.below(accented.size())];
    // A repeated word is dropped and the loop draws again, so the vocabulary ends with exactly
    // vocabulary_size different words, in the order they were made.
    if (std::find(words.begin(), words.end(), word) == words.end())
      words.push_back(std::move(word));
  }
  return words;
}

// Draws ranks with weights 1, 1/2, 1/3 and so on, by searching a table of running shares. For size
// 3 the shares are about 0.545, 0.818 and 1, so a draw of 0.6 gives rank 1. The size must be at
// least 1.
class Zipf {
 public:
  explicit Zipf(std::size_t size) : cumulative_(size) {
    double total = 0;
    for (std::size_t rank = 0; rank < size; ++rank)
      cumulative_[rank] = total += 1.0 / static_cast<double>(rank + 1);
    for (double& value : cumulative_)
      value /= total;
  }
  std::size_t draw(Random& random) const {
    const auto found = std::lower_bound(cumulative_.begin(), cumulative_.end(), random.unit());
    // The clamp keeps the rank inside the table even if no share reached the number drawn.
    return std::min<std::size_t>(found - cumulative_.begin(), cumulative_.size() - 1);
  }

 private:
  std::vector<double> cumulative_;
};

// Japanese and Chinese sentences made of a few common characters.
std::string eastern_sentence(Random& random) {
  // The pieces are joined without spaces, 4 to 13 of them, so a sentence is one unbroken run up to
  // its full stop.
  static constexpr std::array<const char*, 16> pieces = {
      "東京", "日本語", "北京", "旅行", "桜",   "会議", "予定",   "メモ",
      "です", "ました", "の",   "に",   "计划", "我们", "笔记本", "タワー"};
  std::string sentence;
  const std::uint32_t length = 4 + random.below(10);
  for (std::uint32_t i = 0; i < length; ++i)
    sentence += pieces[random.below(pieces.size())];
  return sentence + "。";
}

}  // namespace

Corpus generate(std::size_t count, std::uint32_t seed) {
  Random random(seed);
  Corpus corpus;
  corpus.vocabulary = make_vocabulary(random);
  const Zipf zipf(corpus.vocabulary.size());
  const auto word = [&] { return corpus.vocabulary[zipf.draw(random)]; };

  double updated_at = 1'700'000'000'000;
  for (std::size_t i = 0; i < count; ++i) {
    SearchDocument note;
    note.id = "note-" + std::to_string(i);
    std::string title = word() + " " + word();
    // Vocabulary words start with an ASCII letter, accented parts being added only at the end, so
    // changing one byte cannot split a character.
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    note.title = title;
    // Spreads the notes over 37 folders; the note's number keeps the paths distinct.
    note.path = "folder-" + std::to_string(i % 37) + "/" + word() + "-" + std::to_string(i) + ".md";
    for (std::uint32_t t = random.below(3); t > 0; --t)
      note.tags.push_back(word());
    for (std::uint32_t l = random.below(3); l > 0; --l)
      note.wiki_links.push_back(word() + " " + word());

    const bool eastern = random.below(30) == 0;
    if (eastern)
      note.title = title = eastern_sentence(random) + " " + title;
    std::string body = "# " + title + "\n\n";
    const std::uint32_t paragraphs = 1 + random.below(4);
    for (std::uint32_t p = 0; p < paragraphs; ++p) {
      const std::uint32_t words = 20 + random.below(80);
      for (std::uint32_t w = 0; w < words; ++w) {
        body += w ? " " : "";
        // The chance of a sentence is drawn only for eastern notes; for others the && stops first
        // and uses up no number.
        body += eastern && random.below(4) == 0 ? eastern_sentence(random) : word();
        if (random.below(12) == 0)
          body += random.below(2) ? "." : ",";
      }
      // About half the links are also written in the body; the rest are found only in wiki_links.
      for (const auto& link : note.wiki_links)
        if (random.below(2) == 0)
          body += " [[" + link + "]]";
      body += "\n\n";
    }
    note.body = std::move(body);
    // Some notes share their update time with the one before.
    if (random.below(7) != 0)
      updated_at += 1000 + random.below(1000);
    // The time either stays or grows by 1000 to 1999, so it never falls from one note to the next.
    note.updated_at = updated_at;
    note.is_pinned = random.below(50) == 0;
    note.is_favorite = random.below(20) == 0;
    note.is_locked = random.below(40) == 0;
    corpus.notes.push_back(std::move(note));
  }
  return corpus;
}

}  // namespace tarnwick::search::corpus
