// Benchmark of the search index against ripgrep: a generated vault of notes
// (the corpus of the search tests) is written to disk and indexed, then each
// class of query (rare words, common words, phrases, prefixes, literals,
// Japanese or Chinese words) runs on the index and as `rg -l -i` on the same
// folder, interleaved round by round so that both see the same machine.
// Prints the rebuild rate, the first narrowed scan after it (which takes the
// first step of the trigram table's build), the upsert time at the vault's
// size and at a larger one, and per class the medians and their ratio. The
// rebuild and upsert figures carry their processor time and the machine's
// load beside the wall time, which a busy machine stretches.
//
//   search_bench [notes=10000] [rounds=15] [large=100000]
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "generated_corpus.h"
#include "query_classes.h"
#include "tarnwick/search/indexes.h"

namespace fs = std::filesystem;
using namespace tarnwick::search;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process, every thread, user and system.
double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The first line of `uptime`: the load beside a figure says how busy the
// machine was while it was measured.
std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// `rg -l -i` with the given pattern options over the vault; the milliseconds
// and the number of files it lists.
double run_rg(const fs::path& vault, const std::string& options, std::size_t& files) {
  const std::string command = "rg -l -i " + options + " " + bench::shell_quote(vault.string());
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

// Writes the notes as files, one per note, the way a vault holds them.
void write_vault(const fs::path& folder, const std::vector<SearchDocument>& notes) {
  for (const auto& note : notes) {
    fs::create_directories((folder / note.path).parent_path());
    std::ofstream(folder / note.path) << note.body;
  }
}

// The first literal query after a rebuild, which takes the first step of the
// trigram table's build.
double first_scan_ms(SearchIndexes& indexes, const std::string& vault) {
  const auto start = Clock::now();
  if (!indexes.query(vault, {.literal = "note"}, {}))
    return -1;
  return ms_since(start);
}

struct UpsertTimes {
  double mean_ms = -1, median_ms = -1, p99_ms = -1, slowest_ms = -1;
  double wall_ms = -1, cpu_ms = -1;  // all of them
  // The five slowest, slowest first, with their place in the run (from 0):
  // whether the slow ones come at a period says which work they waited for.
  std::vector<std::pair<double, std::size_t>> slowest;
};

// 1,000 upserts one after another into an index of `notes`, each an edit of
// a note already there (the `first`-th to be edited on): mean, median, 99th
// percentile and slowest, and the wall and processor time of all of them.
UpsertTimes upsert_ms(SearchIndexes& indexes, const std::string& vault,
                      const std::vector<SearchDocument>& notes, std::size_t first = 0) {
  constexpr std::size_t count = 1000;
  std::vector<double> wall;
  std::vector<std::pair<double, std::size_t>> placed;
  const double cpu_start = cpu_ms();
  const auto all_start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    SearchDocument note = notes[((first + i) * 7919) % notes.size()];
    note.body += " edited";
    const auto start = Clock::now();
    if (!indexes.upsert(vault, note))
      return {};
    wall.push_back(ms_since(start));
    placed.emplace_back(wall.back(), i);
  }
  UpsertTimes times;
  times.wall_ms = ms_since(all_start);
  times.cpu_ms = cpu_ms() - cpu_start;
  times.mean_ms = times.wall_ms / count;
  std::sort(wall.begin(), wall.end());
  times.median_ms = wall[count / 2];
  times.p99_ms = wall[count * 99 / 100 - 1];
  times.slowest_ms = wall.back();
  std::sort(placed.begin(), placed.end(), std::greater<>());
  times.slowest.assign(placed.begin(), placed.begin() + 5);
  return times;
}

void print_upsert(std::size_t notes, const UpsertTimes& times, const char* which = "") {
  std::printf(
      "1000 upserts%s at %zu notes: mean %.3f ms, median %.3f ms, p99 %.3f ms, slowest %.1f ms;"
      " all %.0f ms wall, %.0f ms processor; load %s\n",
      which, notes, times.mean_ms, times.median_ms, times.p99_ms, times.slowest_ms, times.wall_ms,
      times.cpu_ms, load_average().c_str());
  std::printf("  slowest five:");
  for (const auto& [ms, place] : times.slowest)
    std::printf(" %.1f ms (#%zu)", ms, place);
  std::printf("\n");
}

// Rebuilds `vault` from `notes` and prints the rate.
bool timed_rebuild(SearchIndexes& indexes, const std::string& vault,
                   const std::vector<SearchDocument>& notes) {
  const double cpu_start = cpu_ms();
  const auto start = Clock::now();
  if (auto done = indexes.rebuild(vault, notes); !done) {
    std::fprintf(stderr, "rebuild failed: %s\n", done.error().detail().c_str());
    return false;
  }
  const double wall = ms_since(start), cpu = cpu_ms() - cpu_start;
  std::printf(
      "rebuild at %zu notes: %.0f notes/s (%.0f ms, optimize included; processor %.0f ms, all "
      "threads); load %s\n",
      notes.size(), static_cast<double>(notes.size()) / (wall / 1000), wall, cpu,
      load_average().c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure as it comes, also when the output goes to a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::size_t note_count = argc > 1 ? std::stoul(argv[1]) : 10000;
  const std::size_t rounds = argc > 2 ? std::stoul(argv[2]) : 15;
  const std::size_t large_count = argc > 3 ? std::stoul(argv[3]) : 100000;

  std::string pattern = (fs::temp_directory_path() / "tarnwick-search-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return 1;
  const fs::path root = pattern;
  const fs::path vault_dir = root / "vault";

  auto start = Clock::now();
  const auto corpus = corpus::generate(note_count);
  std::uint64_t text_bytes = 0;
  for (const auto& note : corpus.notes)
    text_bytes += note.body.size();
  write_vault(vault_dir, corpus.notes);
  std::printf("vault: %zu notes, %.1f MiB of text, prepared in %.0f ms\n", corpus.notes.size(),
              static_cast<double>(text_bytes) / (1 << 20), ms_since(start));

  SearchIndexes indexes(root / "cache" / "search");
  const std::string vault = "bench-vault";
  if (!timed_rebuild(indexes, vault, corpus.notes))
    return 1;
  std::printf("first narrowed scan after the rebuild (one step of the trigram build): %.0f ms\n",
              first_scan_ms(indexes, vault));
  print_upsert(corpus.notes.size(), upsert_ms(indexes, vault, corpus.notes));
  // Once the rows the edits left dead are a quarter of the notes, every write
  // also sweeps their postings a step, until the sweep has gone round.
  const std::size_t sweep_from = corpus.notes.size() / 4;
  for (std::size_t first = 1000; first < sweep_from + 1000; first += 1000) {
    const std::string which =
        " " + std::to_string(first + 1) + "-" + std::to_string(first + 1000) +
        (first + 1000 > sweep_from ? " (sweeping from " + std::to_string(sweep_from) + " on)"
                                   : std::string());
    print_upsert(corpus.notes.size(), upsert_ms(indexes, vault, corpus.notes, first),
                 which.c_str());
  }

  std::uintmax_t index_bytes = 0;
  for (const auto& entry : fs::directory_iterator(root / "cache" / "search"))
    index_bytes += entry.file_size();
  std::printf("index size: %.1f MiB (database, write-ahead log and shared memory)\n",
              static_cast<double>(index_bytes) / (1 << 20));

  // Interleaved: each round runs every query once on the index and once
  // with rg, class by class.
  const auto classes = bench::query_classes(corpus);
  std::vector<std::vector<double>> index_ms(classes.size()), rg_ms(classes.size());
  std::vector<std::size_t> index_hits(classes.size()), rg_files(classes.size());
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < classes.size(); ++c) {
      for (const auto& q : classes[c].queries) {
        start = Clock::now();
        auto hits = indexes.query(vault, q.query, {});
        index_ms[c].push_back(ms_since(start));
        if (!hits) {
          std::fprintf(stderr, "query failed: %s\n", hits.error().detail().c_str());
          return 1;
        }
        std::size_t files = 0;
        rg_ms[c].push_back(run_rg(vault_dir, q.rg, files));
        if (round == 0) {
          index_hits[c] += hits->size();
          rg_files[c] += files;
        }
      }
    }
  }
  std::printf("queries (limit 100), medians of %zu interleaved rounds:\n", rounds);
  for (std::size_t c = 0; c < classes.size(); ++c) {
    const double ours = median(index_ms[c]), theirs = median(rg_ms[c]);
    std::printf("  %-13s index %8.3f ms (%4zu hits)   rg %8.3f ms (%5zu files)   rg/index %6.1fx\n",
                classes[c].name.c_str(), ours, index_hits[c], theirs, rg_files[c], theirs / ours);
  }

  if (large_count > corpus.notes.size()) {
    const auto large = corpus::generate(large_count, 7);
    SearchIndexes large_indexes(root / "cache" / "large");
    if (!timed_rebuild(large_indexes, vault, large.notes))
      return 1;
    std::printf("first narrowed scan at %zu notes: %.0f ms\n", large.notes.size(),
                first_scan_ms(large_indexes, vault));
    print_upsert(large.notes.size(), upsert_ms(large_indexes, vault, large.notes));
  }

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
