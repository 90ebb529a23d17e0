// The edit scripts of the recursive diff: they always turn the old sequence
// into the new one, they are minimal where the plain middle-snake split runs
// (GNU diff --minimal as the oracle), the least-cost search is measured
// against the cheapest script of its cost model (a search over every state),
// and a table pins the exact scripts so that they stay the same across builds
// and machines.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dorv/internal/diff/diff_impl.h"
#include "gnu_diff.h"
#include "script_recorder.h"

namespace dorv::internal {
namespace {

using Seq = std::vector<std::uint32_t>;
using test::ScriptRecorder;

Seq seq_of(std::string_view s) {
  return Seq(s.begin(), s.end());
}

Seq random_seq(std::mt19937& rng, std::size_t len, std::uint32_t alphabet) {
  std::uniform_int_distribution<std::uint32_t> pick(0, alphabet - 1);
  Seq out(len);
  for (auto& v : out) {
    v = pick(rng);
  }
  return out;
}

// A copy of `base` with about `edits` scattered replacements, insertions and
// removals, so that old and new share long runs as edited texts do.
Seq edited(std::mt19937& rng, const Seq& base, std::size_t edits, std::uint32_t alphabet) {
  Seq out = base;
  std::uniform_int_distribution<std::uint32_t> pick(0, alphabet - 1);
  for (std::size_t i = 0; i < edits; ++i) {
    const std::size_t at = out.empty() ? 0 : rng() % (out.size() + 1);
    switch (rng() % 3) {
      case 0:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), pick(rng));
        break;
      case 1:
        if (at < out.size()) {
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      default:
        if (at < out.size()) {
          out[at] = pick(rng);
        }
    }
  }
  return out;
}

struct Outcome {
  std::expected<void, UpdateError> result;
  ScriptRecorder recorder;
};

Outcome run_diff(const Seq& a, const Seq& b, UpdateOptions options,
                 const DiffClock& clock = monotonic_millis) {
  ScriptRecorder rec(a, b);
  auto result = diff(rec, options, a, b, clock);
  return {std::move(result), std::move(rec)};
}

bool is_timeout(const std::expected<void, UpdateError>& r) {
  return !r && std::holds_alternative<UpdateTimeout>(r.error());
}

std::vector<std::string> as_lines(const Seq& s) {
  std::vector<std::string> out;
  for (auto v : s) {
    out.push_back(std::to_string(v));
  }
  return out;
}

TEST(DiffScript, AlwaysLeavesTheNewSequence) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t alphabet = 2 + static_cast<std::uint32_t>(rng() % 6);
    const std::size_t len = rng() % (round < 300 ? 40 : 400);
    const Seq a = random_seq(rng, len, alphabet);
    const Seq b = round % 2 ? edited(rng, a, 1 + rng() % 12, alphabet)
                            : random_seq(rng, rng() % (len + 5), alphabet);
    for (bool refined : {false, true}) {
      Outcome r = run_diff(a, b, {std::nullopt, refined});
      ASSERT_TRUE(r.result) << "round " << round;
      EXPECT_EQ(r.recorder.text(), b) << "round " << round << " refined " << refined;
    }
  }
}

TEST(DiffScript, PlainSplitIsMinimalAgainstGnuDiff) {
  std::mt19937 rng(77);
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t alphabet = 2 + static_cast<std::uint32_t>(rng() % 5);
    const Seq a = random_seq(rng, rng() % 300, alphabet);
    const Seq b = round % 3 ? edited(rng, a, 1 + rng() % 40, alphabet)
                            : random_seq(rng, rng() % 300, alphabet);
    Outcome r = run_diff(a, b, {std::nullopt, false});
    ASSERT_TRUE(r.result);
    ASSERT_EQ(r.recorder.text(), b);
    EXPECT_EQ(r.recorder.edits(), test::gnu_diff_distance(as_lines(a), as_lines(b)))
        << "round " << round;
  }
}

// The cost of a script under the least-cost search's model: a run of
// inserts or deletes costs 9 to start and 1 per further element, a run of
// matches 1 to start (nothing at the very beginning) and nothing more.
enum class Step { match, ins, del };

std::uint32_t step_cost(Step from, Step to) {
  if (to == Step::match) {
    return from == Step::match ? 0 : 1;
  }
  return from == to ? 1 : 9;
}

std::uint32_t script_cost(const Seq& a, const std::string& script) {
  std::vector<Step> steps;
  std::size_t x = 0;
  std::istringstream in(script);
  std::string op;
  while (in >> op) {
    std::size_t p = 0, q = 0, c = 0;
    if (op[0] == '-') {
      std::sscanf(op.c_str() + 1, "%zu,%zu", &p, &c);
    } else {
      std::sscanf(op.c_str() + 1, "%zu,%zu,%zu", &p, &q, &c);
    }
    steps.insert(steps.end(), p - x, Step::match);
    x = p;
    steps.insert(steps.end(), c, op[0] == '-' ? Step::del : Step::ins);
    if (op[0] == '-') {
      x += c;
    }
  }
  steps.insert(steps.end(), a.size() - x, Step::match);
  std::uint32_t cost = 0;
  Step last = Step::match;
  for (Step s : steps) {
    cost += step_cost(last, s);
    last = s;
  }
  return cost;
}

// The cheapest cost over every path and every last step.
std::uint32_t brute_force_cost(const Seq& a, const Seq& b) {
  constexpr std::uint32_t inf = std::numeric_limits<std::uint32_t>::max() / 2;
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::array<std::uint32_t, 3>> best((n + 1) * (m + 1), {inf, inf, inf});
  const auto at = [&](std::size_t x, std::size_t y) -> auto& {
    return best[x * (m + 1) + y];
  };
  at(0, 0)[static_cast<int>(Step::match)] = 0;
  for (std::size_t x = 0; x <= n; ++x) {
    for (std::size_t y = 0; y <= m; ++y) {
      for (int f = 0; f < 3; ++f) {
        const std::uint32_t c = at(x, y)[f];
        if (c >= inf) {
          continue;
        }
        const Step from = static_cast<Step>(f);
        const auto relax = [&](std::size_t nx, std::size_t ny, Step to) {
          auto& cell = at(nx, ny)[static_cast<int>(to)];
          cell = std::min(cell, c + step_cost(from, to));
        };
        if (x < n) {
          relax(x + 1, y, Step::del);
        }
        if (y < m) {
          relax(x, y + 1, Step::ins);
        }
        if (x < n && y < m && a[x] == b[y]) {
          relax(x + 1, y + 1, Step::match);
        }
      }
    }
  }
  const auto& end = at(n, m);
  return std::min({end[0], end[1], end[2]});
}

// The search takes each point once, with the direction it was first reached
// by, so a point reached cheaply by the wrong kind of run can shut out a
// cheaper script through it: its scripts are never cheaper than the
// cheapest, often equal to it, and sometimes dearer (pinned below).
TEST(DiffScript, LeastCostSearchAgainstTheCheapestScript) {
  std::mt19937 rng(9);
  int cheapest = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::uint32_t alphabet = 2 + static_cast<std::uint32_t>(rng() % 3);
    Seq a = random_seq(rng, rng() % 9, alphabet);
    Seq b = random_seq(rng, rng() % 9, alphabet);
    const std::size_t prefix = common_prefix_len(a, b);
    a.erase(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(prefix));
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(prefix));
    const std::size_t suffix = common_suffix_len(a, b);
    a.resize(a.size() - suffix);
    b.resize(b.size() - suffix);
    ScriptRecorder rec(a, b);
    auto done = dj_diff(rec, a, b);
    ASSERT_TRUE(done && *done);
    ASSERT_EQ(rec.text(), b);
    const std::uint32_t got = script_cost(a, rec.script());
    const std::uint32_t best = brute_force_cost(a, b);
    EXPECT_GE(got, best) << "round " << round << " script " << rec.script();
    cheapest += got == best;
  }
  // Seeded: the share of cheapest scripts is a fixed figure of the search.
  EXPECT_GT(cheapest, 2000);
}

TEST(DiffScript, LeastCostSearchCases) {
  struct Case {
    std::string_view old_text, new_text, script;
    std::uint32_t cheapest;
  };
  const Case cases[] = {
      // Keeping the lone "b" would cost 37; one delete and one insert 22.
      {"abc", "xbz", "-0,3 +3,0,3", 22},
      {"ab", "ba", "-0,1 +2,1,1", 19},
      // Reached first through a delete, the points below the lone matches
      // are not taken again by the cheaper run of deletes.
      {"abcdefgh", "bg", "-0,1 -2,4 -7,1", 26},
  };
  for (const Case& c : cases) {
    const Seq a = seq_of(c.old_text), b = seq_of(c.new_text);
    ScriptRecorder rec(a, b);
    ASSERT_TRUE(*dj_diff(rec, a, b));
    EXPECT_EQ(rec.text(), b);
    EXPECT_EQ(rec.script(), c.script) << c.old_text << " -> " << c.new_text;
    EXPECT_EQ(brute_force_cost(a, b), c.cheapest) << c.old_text << " -> " << c.new_text;
  }
}

TEST(DiffScript, ExactScripts) {
  struct Case {
    std::string_view old_text, new_text;
    bool refined;
    std::string_view script;
  };
  const Case cases[] = {
      {"same", "same", true, ""},
      {"", "abc", true, "+0,0,3"},
      {"abc", "", false, "-0,3"},
      // One changed character between equal halves: the search deletes
      // then inserts, the plain split inserts then deletes.
      {"aXb", "aYb", true, "-1,1 +2,1,1"},
      {"aXb", "aYb", false, "+1,1,1 -1,1"},
      {"the cat sat", "the dog sat", true, "-4,3 +7,4,3"},
      {"abcabba", "cbabac", false, "-0,2 -3,1 +5,2,1 +7,5,1"},
      {"abcabba", "cbabac", true, "+0,0,2 +2,4,1 -3,4"},
      {"kitten sitting", "sitting kitten", true, "-0,7 +14,7,7"},
      {"kitten sitting", "sitting kitten", false,
       "+0,0,1 -0,1 -4,1 +5,4,1 +6,6,1 +7,8,1 -7,1 -11,1 +12,12,1 -13,1"},
  };
  for (const Case& c : cases) {
    const Seq a = seq_of(c.old_text), b = seq_of(c.new_text);
    Outcome r = run_diff(a, b, {std::nullopt, c.refined});
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.recorder.text(), b);
    EXPECT_EQ(r.recorder.script(), c.script)
        << c.old_text << " -> " << c.new_text << " refined " << c.refined;
  }
}

// Ranges of `side` elements by `side` that differ at both ends and around a
// lone common element in the middle: the least-cost search over the whole
// range takes the middle out in one run, a split at the middle snake cuts
// it at the common element. The diff's script shows which of them ran.
std::pair<std::string, std::string> scripts_around_lone_match(std::size_t side) {
  Seq a, b;
  const std::size_t run = (side - 5) / 2;
  a.push_back(1), b.push_back(2);
  for (std::uint32_t i = 0; i < run; ++i) {
    a.push_back(100 + i), b.push_back(100 + i);
  }
  a.insert(a.end(), {7, 8, 9}), b.insert(b.end(), {17, 8, 19});
  for (std::uint32_t i = 0; a.size() + 1 < side; ++i) {
    a.push_back(1000 + i), b.push_back(1000 + i);
  }
  a.push_back(3), b.push_back(4);
  Outcome by_diff = run_diff(a, b, {std::nullopt, true});
  EXPECT_TRUE(by_diff.result);
  EXPECT_EQ(by_diff.recorder.text(), b);
  ScriptRecorder by_search(a, b);
  EXPECT_TRUE(*dj_diff(by_search, a, b));
  return {by_diff.recorder.script(), by_search.script()};
}

TEST(DiffScript, RefinedSearchOnlyBelowTheProductLimit) {
  const auto [small_diff, small_search] = scripts_around_lone_match(100);
  EXPECT_EQ(small_diff, small_search);
  const auto [large_diff, large_search] = scripts_around_lone_match(128);
  EXPECT_NE(large_diff, large_search);
}

TEST(DiffScript, EqualInputsGiveEqualScripts) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    const Seq a = random_seq(rng, 60 + rng() % 200, 4);
    const Seq b = edited(rng, a, 30, 4);
    EXPECT_EQ(run_diff(a, b, {}).recorder.script(), run_diff(a, b, {}).recorder.script());
  }
}

// A clock that stands still for its first `still` readings and then jumps.
DiffClock jumping_clock(std::size_t still) {
  auto reads = std::make_shared<std::size_t>(0);
  return [reads, still] { return (*reads)++ < still ? 0.0 : 1000.0; };
}

TEST(DiffScript, TimeoutKeepsItsEditsAndASecondDiffFinishes) {
  std::mt19937 rng(31);
  const Seq a = random_seq(rng, 3000, 3);
  Seq b = edited(rng, a, 300, 3);
  bool partial_seen = false;
  for (std::size_t still = 1; still < 10'000'000; still += still / 4 + 1) {
    Outcome first = run_diff(a, b, {0.0, true}, jumping_clock(still));
    if (!is_timeout(first.result)) {
      ASSERT_TRUE(first.result);
      EXPECT_EQ(first.recorder.text(), b);
      continue;
    }
    const Seq partial = first.recorder.text();
    partial_seen |= partial != a;
    Outcome second = run_diff(partial, b, {});
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.recorder.text(), b);
  }
  EXPECT_TRUE(partial_seen) << "no timeout came after some edits were made";
}

TEST(DiffScript, ZeroLimitOnUnrelatedLongSequencesTimesOut) {
  Seq a(20000), b(20000);
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::uint32_t>(i % 7);
    b[i] = static_cast<std::uint32_t>(100 + i % 11);
  }
  Outcome r = run_diff(a, b, {0.0, true});
  EXPECT_TRUE(is_timeout(r.result));
}

TEST(DiffScript, NoLimitNeverTimesOut) {
  const Seq a(3000, 1), b(2000, 2);
  Outcome r = run_diff(a, b, {std::nullopt, true}, jumping_clock(0));
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.recorder.text(), b);
}

// A handler that refuses its second edit: the diff ends with that error and
// hands it nothing more.
class RefusingHandler : public DiffHandler {
 public:
  std::expected<void, common::DorvError> delete_(std::size_t, std::size_t) override {
    return next();
  }
  std::expected<void, common::DorvError> insert(std::size_t, std::size_t, std::size_t) override {
    return next();
  }
  int calls = 0;

 private:
  std::expected<void, common::DorvError> next() {
    if (++calls == 2) {
      return std::unexpected(common::DorvError::NotFoundError{"refused"});
    }
    return {};
  }
};

TEST(DiffScript, RefusedEditEndsTheScript) {
  const Seq a = seq_of("a1b2c3d4e5"), b = seq_of("aXbYcZdWeV");
  for (bool refined : {false, true}) {
    RefusingHandler handler;
    auto r = diff(handler, {std::nullopt, refined}, a, b);
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<common::DorvError>(r.error()));
    EXPECT_EQ(std::get<common::DorvError>(r.error()).message(), "Cannot find (refused)");
    EXPECT_EQ(handler.calls, 2);
  }
}

TEST(DiffScript, CommonEnds) {
  struct Case {
    std::string_view a, b;
    std::size_t prefix, suffix;
  };
  const Case cases[] = {
      {"", "", 0, 0},
      {"abc", "abc", 3, 3},
      {"abcdefgh", "abcdefgX", 7, 0},
      {"Xbcdefgh", "bcdefgh", 0, 7},
      {"abcdXfgh", "abcdYfgh", 4, 3},
      {"aaaaa", "aa", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common_prefix_len(seq_of(c.a), seq_of(c.b)), c.prefix) << c.a << " " << c.b;
    EXPECT_EQ(common_suffix_len(seq_of(c.a), seq_of(c.b)), c.suffix) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace dorv::internal
