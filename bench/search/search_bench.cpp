// Benchmark of the search index: builds a vault of real English notes (the
// system's manual pages), indexes them, runs queries of the query language,
// and runs ripgrep over the same files for the same terms.
//
//   search_bench [notes=10000] [queries=200]
//
// Prints documents indexed per second, the index size, and for two sets of
// queries (words picked by occurrence, so common words dominate; and words
// picked uniformly from the vocabulary) the query latency (median and 99th
// percentile) for the index and for `rg`, and their ratio. ripgrep
// gets each query's positive terms as case-insensitive word-prefix patterns
// (an OR of them, which is at most the work an AND would need).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "man_corpus.h"
#include "tarnwick/search/indexes.h"

namespace fs = std::filesystem;
using namespace tarnwick::search;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      if (word.size() >= 4)
        words.push_back(word);
      word.clear();
    }
  }
  return words;
}

struct BenchQuery {
  ParsedQuery query;
  std::vector<std::string> positive;  // the terms ripgrep looks for
};

Term term(std::string text, Connector connector = Connector::and_, bool negated = false,
          std::optional<Field> field = {}, bool phrase = false) {
  return Term{field, std::move(text), phrase, negated, connector};
}

// Where the words of the queries come from: picked by occurrence (a random
// word of a random note, so frequent words are asked for as often as they
// occur) or uniformly from the vocabulary of words found in at least two
// notes (the distinctive words people tend to look for).
enum class Words { by_occurrence, by_vocabulary };

class WordPicker {
 public:
  WordPicker(const std::vector<SearchDocument>& notes, Words words)
      : notes_(notes), words_(words), random_(7) {
    if (words_ == Words::by_vocabulary) {
      std::map<std::string, std::size_t> notes_with;
      for (const auto& note : notes) {
        const auto all = words_of(note.body);
        for (const auto& word : std::set<std::string>(all.begin(), all.end()))
          ++notes_with[word];
      }
      for (const auto& [word, count] : notes_with) {
        if (count >= 2)
          vocabulary_.push_back(word);
      }
    }
  }

  std::string word() {
    if (words_ == Words::by_vocabulary && !vocabulary_.empty())
      return vocabulary_[random_() % vocabulary_.size()];
    return adjacent_pair()[0];
  }

  // Two words that follow each other in a note.
  std::vector<std::string> adjacent_pair() {
    for (;;) {
      const auto words = words_of(notes_[random_() % notes_.size()].body);
      if (words.size() < 2)
        continue;
      const std::size_t at = random_() % (words.size() - 1);
      return {words[at], words[at + 1]};
    }
  }

 private:
  const std::vector<SearchDocument>& notes_;
  Words words_;
  std::mt19937 random_;
  std::vector<std::string> vocabulary_;
};

// Single words, two-word AND, OR, a phrase, a negation, and a title field
// with a filter.
std::vector<BenchQuery> make_queries(WordPicker& picker, std::size_t count) {
  std::vector<BenchQuery> queries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string first = picker.word();
    const std::string second = picker.word();
    BenchQuery q;
    switch (i % 7) {
      case 0:
      case 1:
        q.query.terms = {term(first)};
        q.positive = {first};
        break;
      case 2:
        q.query.terms = {term(first), term(second)};
        q.positive = {first, second};
        break;
      case 3:
        q.query.terms = {term(first), term(second, Connector::or_)};
        q.positive = {first, second};
        break;
      case 4: {
        const auto pair = picker.adjacent_pair();
        q.query.terms = {term(pair[0] + " " + pair[1], Connector::and_, false, {}, true)};
        q.positive = {pair[0] + " " + pair[1]};
        break;
      }
      case 5:
        q.query.terms = {term(first), term(second, Connector::and_, true)};
        q.positive = {first};
        break;
      default:
        q.query.terms = {term(first, Connector::and_, false, Field::title)};
        q.query.filters = {Filter{Filter::Flag{Flag::pinned, false}}};
        q.positive = {first};
        break;
    }
    queries.push_back(std::move(q));
  }
  return queries;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ripgrep listing the files that contain any of the terms as a word prefix.
double run_rg(const fs::path& vault, const std::vector<std::string>& terms, std::size_t& files) {
  std::string command = "rg --files-with-matches --ignore-case";
  for (const auto& t : terms) {
    std::string pattern = "\\b";
    for (const char c : t)
      pattern += c == ' ' ? std::string("\\s+") : std::string(1, c);
    command += " -e " + shell_quote(pattern);
  }
  command += " " + shell_quote(vault.string());
  const auto start = Clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  files = 0;
  char line[4096];
  while (pipe && std::fgets(line, sizeof line, pipe))
    ++files;
  if (pipe)
    pclose(pipe);
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t note_count = argc > 1 ? std::stoul(argv[1]) : 10000;
  const std::size_t query_count = argc > 2 ? std::stoul(argv[2]) : 200;

  std::string pattern = (fs::temp_directory_path() / "tarnwick-search-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return 1;
  const fs::path root = pattern;
  const fs::path vault_dir = root / "vault";

  // The vault: one Markdown file per manual page.
  auto start = Clock::now();
  const auto pages = bench::man_pages(note_count, 400);
  std::vector<SearchDocument> notes;
  std::uint64_t text_bytes = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& page = pages[i];
    SearchDocument note;
    note.id = "note-" + std::to_string(i);
    note.path = page.section + "/" + page.name + ".md";
    note.title = page.title;
    note.tags = {page.section};
    note.body = page.text;
    note.updated_at = static_cast<double>(1700000000000 + i * 1000);
    note.is_pinned = i % 50 == 0;
    note.is_favorite = i % 20 == 0;
    fs::create_directories(vault_dir / page.section);
    std::ofstream(vault_dir / note.path) << "# " << note.title << "\n\n" << note.body;
    text_bytes += note.body.size();
    notes.push_back(std::move(note));
  }
  std::printf("vault: %zu notes, %.1f MiB of text, prepared in %.0f ms\n", notes.size(),
              static_cast<double>(text_bytes) / (1 << 20), ms_since(start));
  if (notes.empty())
    return 1;

  const std::string vault = "bench-vault";
  SearchIndexes indexes(root / "cache" / "search");

  // Indexing: the whole vault in one rebuild, then single upserts.
  start = Clock::now();
  if (auto done = indexes.rebuild(vault, notes); !done) {
    std::fprintf(stderr, "rebuild failed: %s\n", done.error().detail().c_str());
    return 1;
  }
  const double rebuild_ms = ms_since(start);
  const std::size_t upserts = std::min<std::size_t>(200, notes.size());
  start = Clock::now();
  for (std::size_t i = 0; i < upserts; ++i) {
    if (auto done = indexes.upsert(vault, notes[i]); !done) {
      std::fprintf(stderr, "upsert failed: %s\n", done.error().detail().c_str());
      return 1;
    }
  }
  const double upsert_ms = ms_since(start);
  std::printf(
      "indexing: rebuild %.0f documents/s (%.0f ms incl. optimize); upsert %.0f documents/s\n",
      static_cast<double>(notes.size()) / (rebuild_ms / 1000), rebuild_ms,
      static_cast<double>(upserts) / (upsert_ms / 1000));

  std::uintmax_t index_bytes = 0;
  for (const auto& entry : fs::directory_iterator(root / "cache" / "search"))
    index_bytes += entry.file_size();
  std::printf("index size: %.1f MiB (database, write-ahead log and shared memory)\n",
              static_cast<double>(index_bytes) / (1 << 20));

  // Queries: the index, then ripgrep on the same terms.
  for (const Words words : {Words::by_occurrence, Words::by_vocabulary}) {
    WordPicker picker(notes, words);
    const auto queries = make_queries(picker, query_count);
    std::vector<double> index_ms, rg_ms;
    std::size_t index_hits = 0, rg_files = 0;
    for (const auto& q : queries) {
      start = Clock::now();
      auto hits = indexes.query(vault, q.query, {});
      index_ms.push_back(ms_since(start));
      if (!hits) {
        std::fprintf(stderr, "query failed: %s\n", hits.error().detail().c_str());
        return 1;
      }
      index_hits += hits->size();
    }
    for (const auto& q : queries) {
      std::size_t files = 0;
      rg_ms.push_back(run_rg(vault_dir, q.positive, files));
      rg_files += files;
    }

    const double index_median = percentile(index_ms, 0.5), index_p99 = percentile(index_ms, 0.99);
    const double rg_median = percentile(rg_ms, 0.5), rg_p99 = percentile(rg_ms, 0.99);
    std::printf("%zu queries (limit 100), words %s:\n", queries.size(),
                words == Words::by_occurrence ? "by occurrence" : "from the vocabulary");
    std::printf("  %-14s median %8.3f ms   p99 %8.3f ms   (%zu hits)\n", "search index",
                index_median, index_p99, index_hits);
    std::printf("  %-14s median %8.3f ms   p99 %8.3f ms   (%zu files)\n", "rg", rg_median, rg_p99,
                rg_files);
    std::printf("  ratio rg / index: median %.0fx, p99 %.0fx\n", rg_median / index_median,
                rg_p99 / index_p99);
  }

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
