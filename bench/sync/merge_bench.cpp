// The note merge on a long note: the final text of a sequential editing
// trace (about 105,000 characters for automerge-paper), edited apart on two
// devices in scattered places, merged from a common merge state and without
// one. Prints the milliseconds of each merge and the bytes of the merge state
// it answers, with the machine's load beside them.
//
//   sync_merge_bench [trace.json.gz] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../dorv/trace_input.h"
#include "tarnwick/json/json.h"
#include "tarnwick/sync/merge/merge.h"

namespace {

using tarnwick::sync::merge::MergeInput;
using tarnwick::sync::merge::MergeResult;

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

// Every `stride` bytes (at a line's end, so no character is cut), one side
// inserts a fragment and the other deletes the next word; the sides take
// turns, so their edits never touch.
struct Sides {
  std::string local, remote;
};

Sides scatter(const std::string& text, std::size_t stride) {
  Sides sides;
  std::size_t at = 0;
  bool local_turn = true;
  while (at < text.size()) {
    std::size_t cut = text.find('\n', at + stride);
    if (cut == std::string::npos)
      cut = text.size();
    const std::string piece = text.substr(at, cut - at);
    std::string changed = piece;
    if (local_turn) {
      changed += " [local note]";
    } else if (const std::size_t space = changed.find(' '); space != std::string::npos) {
      const std::size_t next = changed.find(' ', space + 1);
      changed.erase(space, (next == std::string::npos ? changed.size() : next) - space);
    }
    sides.local += local_turn ? changed : piece;
    sides.remote += local_turn ? piece : changed;
    local_turn = !local_turn;
    at = cut;
  }
  return sides;
}

template <class F>
double millis(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

MergeResult run(const MergeInput& local, const MergeInput& remote) {
  auto result = tarnwick::sync::merge::merge(local, remote);
  if (!result) {
    std::fprintf(stderr, "merge failed: %s\n", result.error().to_json().dump().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

}  // namespace

int main(int argc, char** argv) {
  const char* path =
      argc > 1 ? argv[1] : "/work/shared/bench-data/editing-traces/automerge-paper.json.gz";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  auto trace = tarnwick::json::parse_strict(dorv::bench::read_gzip(path));
  if (!trace || !(*trace)["endContent"].is_string()) {
    std::fprintf(stderr, "bad trace %s\n", path);
    return 1;
  }
  const std::string text = (*trace)["endContent"].get<std::string>();
  const Sides sides = scatter(text, 1500);
  std::printf("%s: %zu characters, %zu bytes; local %zu bytes, remote %zu bytes\n", path,
              dorv::bench::unicode_len(text), text.size(), sides.local.size(), sides.remote.size());

  MergeResult base;
  const double base_ms = millis([&] { base = run({"desk", text, {}}, {"desk", text, {}}); });
  std::printf("  common state (equal texts): %9.1f ms, state %zu bytes  [load %s]\n", base_ms,
              base.merge_state.size(), loadavg().c_str());

  for (int round = 0; round < rounds; ++round) {
    MergeResult with, without;
    const double with_ms = millis([&] {
      with =
          run({"desk", sides.local, base.merge_state}, {"tablet", sides.remote, base.merge_state});
    });
    std::printf("  from a common state:        %9.1f ms, state %zu bytes  [load %s]\n", with_ms,
                with.merge_state.size(), loadavg().c_str());
    const double without_ms = millis([&] {
      without = run({"desk", sides.local, {}}, {"tablet", sides.remote, {}});
    });
    std::printf("  without a state:            %9.1f ms, state %zu bytes, review %s  [load %s]\n",
                without_ms, without.merge_state.size(), without.requires_user_review ? "yes" : "no",
                loadavg().c_str());
  }
  return 0;
}
