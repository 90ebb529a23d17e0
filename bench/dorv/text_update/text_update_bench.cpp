// The update of a whole text by diff, as the note merge runs it: the
// character script with a 1000 ms limit, then, on a timeout, the line script
// without one. The old text is the final text of the largest sequential
// trace; the new one is (1) that text with one character changed, (2) the
// text with 1% of its characters edited in scattered places, and (3) an
// unrelated text of the same length. Each case runs in a fresh document
// holding the old text; the result is checked against the new text. Prints
// milliseconds (the best of three rounds), the inserted and deleted
// characters the script recorded, and GNU diff --minimal's time on the same
// pair written one character per line, with the machine's load.
//
//   dorv_text_update_bench [sequential.json.gz]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../btree/editing_trace.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/handler/text_handler.h"

namespace {

using namespace dorv::internal;

constexpr int kRounds = 3;
// GNU diff on two unrelated texts of this length may run for many minutes.
constexpr int kGnuLimitS = 120;

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

std::vector<std::string> scalars_of(const std::string& s) {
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
}

std::string joined(const std::vector<std::string>& scalars) {
  std::string out;
  for (const auto& s : scalars) {
    out += s;
  }
  return out;
}

struct Outcome {
  double ms = 0;
  bool timed_out = false;
  std::size_t edited = 0;
  bool correct = false;
};

Outcome run_update(const std::string& old_text, const std::string& new_text) {
  DorvDoc doc;
  doc->start_auto_commit();
  const auto id =
      dorv::common::ContainerID::new_root("markdown", dorv::common::ContainerType::text());
  const TextHandler text(BasicHandler(id, doc, doc->arena.register_container(id)));
  if (!text.insert(0, old_text, PosType::Unicode)) {
    std::fprintf(stderr, "the old text was refused\n");
    std::exit(1);
  }
  doc->commit_internal(CommitOptions(), false).guard.reset();
  doc->renew_txn_if_auto_commit(std::nullopt);

  Outcome out;
  const double start = now_ms();
  auto r = text.update(new_text, {1000.0, true});
  if (!r && std::holds_alternative<UpdateTimeout>(r.error())) {
    out.timed_out = true;
    r = text.update_by_line(new_text, {std::nullopt, true});
  }
  out.ms = now_ms() - start;
  {
    auto slot = doc->txn->lock();
    if (slot->has_value()) {
      for (const Op& op : (*slot)->local_ops()) {
        out.edited += op.atom_len();
      }
    }
  }
  auto got = text.to_string();
  out.correct = r.has_value() && got && *got == new_text;
  return out;
}

double gnu_diff_ms(const std::string& a, const std::string& b) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("dorv-text-update-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& [name, text] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
    std::ofstream out(dir / name, std::ios::binary);
    for (const auto& s : scalars_of(*text)) {
      out << (s == "\n" ? std::string("\\n") : s) << '\n';
    }
  }
  const std::string cmd = "timeout " + std::to_string(kGnuLimitS) + " diff --minimal '" +
                          (dir / "a").string() + "' '" + (dir / "b").string() + "' > /dev/null";
  const double start = now_ms();
  const int rc = std::system(cmd.c_str());
  const double ms = now_ms() - start;
  std::filesystem::remove_all(dir);
  // timeout(1) answers 124 when it stopped the command.
  return rc < 0 || WEXITSTATUS(rc) == 124 ? -1 : ms;
}

void report(const char* name, const std::string& old_text, const std::string& new_text) {
  Outcome best;
  best.ms = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    Outcome o = run_update(old_text, new_text);
    if (!o.correct) {
      std::printf("%-22s WRONG RESULT\n", name);
      return;
    }
    if (o.ms < best.ms) {
      best = o;
    }
  }
  const double gnu = gnu_diff_ms(old_text, new_text);
  const std::string gnu_text = gnu < 0 ? "over " + std::to_string(kGnuLimitS) + " s"
                                       : std::to_string(std::lround(gnu)) + " ms";
  std::printf("%-16s update %9.1f ms%s  edited %7zu chars  | GNU diff --minimal %s | load %s\n",
              name, best.ms, best.timed_out ? " (timeout, then lines)" : "", best.edited,
              gnu_text.c_str(), loadavg().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file =
      argc > 1 ? argv[1] : std::string(TARNWICK_TRACES) + "/automerge-paper.json.gz";
  auto trace = dorv::btree::bench::read_editing_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return 1;
  }
  const std::string& old_text = trace->end_content;
  std::vector<std::string> chars = scalars_of(old_text);
  std::printf("text: %zu characters, %zu bytes\n", chars.size(), old_text.size());
  std::mt19937 rng(42);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz ";

  std::vector<std::string> one = chars;
  one[one.size() / 2] = one[one.size() / 2] == "x" ? "y" : "x";
  report("one character", old_text, joined(one));

  std::vector<std::string> scattered;
  for (const auto& c : chars) {
    switch (rng() % 300) {
      case 0:  // dropped
        break;
      case 1:  // replaced
        scattered.push_back(std::string(1, letters[rng() % letters.size()]));
        break;
      case 2:  // one typed before it
        scattered.push_back(std::string(1, letters[rng() % letters.size()]));
        scattered.push_back(c);
        break;
      default:
        scattered.push_back(c);
    }
  }
  report("1% scattered", old_text, joined(scattered));

  std::string unrelated;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    unrelated += (i % 60 == 59) ? '\n' : letters[rng() % letters.size()];
  }
  report("unrelated text", old_text, unrelated);
  return 0;
}
