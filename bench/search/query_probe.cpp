// One class of the benchmark's queries, run alone on an index of the
// generated corpus, for a profiler: the index is built, each query run a few
// times (which also builds the trigram table the scans use), then every query
// `rounds` times more between callgrind's start and stop of
// instrumentation (run it with --instr-atstart=no), and the median of each
// query's times printed with its hits.
//
// With "cold", each query runs after 64 MiB of other memory is written, as
// after another process ran: callgrind's cache simulation (run it with
// --cache-sim=yes --collect-atstart=no) then counts the misses of a query
// whose caches hold nothing of it.
//
//   search_query_probe <class> [notes=10000] [rounds=5] [query: its place in the class] [cold]
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "generated_corpus.h"
#include "query_classes.h"
#include "tarnwick/search/indexes.h"

namespace fs = std::filesystem;
using namespace tarnwick::search;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: search_query_probe <class> [notes] [rounds] [query]\n");
    return 2;
  }
  const std::string wanted = argv[1];
  const std::size_t note_count = argc > 2 ? std::stoul(argv[2]) : 10000;
  const std::size_t rounds = argc > 3 ? std::stoul(argv[3]) : 5;
  const std::optional<std::size_t> only = argc > 4 && std::string(argv[4]) != "all"
                                              ? std::optional<std::size_t>(std::stoul(argv[4]))
                                              : std::nullopt;
  const bool cold = argc > 5 && std::string(argv[5]) == "cold";
  std::vector<char> other(cold ? std::size_t{64} << 20 : 0);

  std::string pattern = (fs::temp_directory_path() / "tarnwick-query-probe-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return 1;
  const fs::path root = pattern;
  const auto corpus = corpus::generate(note_count);
  const auto classes = bench::query_classes(corpus);
  const auto found = std::find_if(classes.begin(), classes.end(),
                                  [&](const bench::QueryClass& c) { return c.name == wanted; });
  if (found == classes.end()) {
    std::fprintf(stderr, "no class \"%s\"\n", wanted.c_str());
    return 2;
  }
  std::vector<bench::Query> queries = found->queries;
  if (only) {
    if (*only >= queries.size())
      return 2;
    queries = {queries[*only]};
  }

  int status = 0;
  {
    SearchIndexes indexes(root / "search");
    const std::string vault = "probe-vault";
    if (!indexes.rebuild(vault, corpus.notes))
      return 1;
    std::vector<std::size_t> hits(queries.size());
    for (std::size_t warm = 0; warm < 3 + 16 / queries.size(); ++warm) {
      for (std::size_t i = 0; i < queries.size(); ++i) {
        auto answer = indexes.query(vault, queries[i].query, {});
        if (!answer) {
          std::fprintf(stderr, "query failed: %s\n", answer.error().detail().c_str());
          return 1;
        }
        hits[i] = answer->size();
      }
    }
    std::vector<std::vector<double>> ms(queries.size());
    CALLGRIND_START_INSTRUMENTATION;
    for (std::size_t round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < queries.size(); ++i) {
        if (cold) {
          for (std::size_t at = 0; at < other.size(); at += 64)
            other[at] = static_cast<char>(other[at] + 1);
          CALLGRIND_TOGGLE_COLLECT;
        }
        const auto start = Clock::now();
        if (!indexes.query(vault, queries[i].query, {}))
          status = 1;
        ms[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (cold)
          CALLGRIND_TOGGLE_COLLECT;
      }
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    for (std::size_t i = 0; i < ms.size(); ++i) {
      std::sort(ms[i].begin(), ms[i].end());
      const auto& terms = queries[i].query.terms;
      const std::string text =
          queries[i].query.literal.value_or(terms.empty() ? std::string() : terms.front().text);
      std::printf("%-24s %4zu hits  %8.3f ms\n", text.c_str(), hits[i], ms[i][ms[i].size() / 2]);
    }
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
