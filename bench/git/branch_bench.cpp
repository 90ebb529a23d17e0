// The branch list with 1,000 local branches each tracking a remote-tracking
// branch that is one commit apart, as "git_branches" builds it, beside
// `git for-each-ref --format='%(refname:short) %(upstream:track)'`; and the
// rebase of a 200-commit branch onto main, as "git_rebase" does it, beside
// `git rebase` on a twin repository in the same state.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shell_steps.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/merging.h"

namespace {

using tarnwick::bench::in;
using tarnwick::bench::shell;

using Clock = std::chrono::steady_clock;

// Both make_branches and the size check in main use this count, so the two move together; the
// "1,000" in the printed label is fixed text and does not.
constexpr int kBranches = 1000;
constexpr int kCommits = 200;
constexpr int kRounds = 5;

// The best time of `run` over `rounds`, with `before` (untimed) ahead of each.
double best_ms(int rounds, const std::function<bool()>& before, const std::function<bool()>& run) {
  // Starts above any real time, so the first good round replaces it. A failed step returns -1 at
  // once and drops the times already taken, which is why callers test for a negative result.
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    if (!before())
      return -1;
    const auto start = Clock::now();
    if (!run())
      return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// A ratio below 1 means ours was faster: 20 ms against 40 ms prints 0.50.
void report(const char* ours_label, double ours, const char* git_label, double git) {
  std::printf("%-52s %9.1f ms\n", ours_label, ours);
  std::printf("%-52s %9.1f ms\n", git_label, git);
  std::printf("%-52s %9.2f\n", "ratio (ours / git):", ours / git);
}

// main one commit behind its remote-tracking branch, and 1,000 branches
// alike, each with its upstream configured.
bool make_branches(const std::filesystem::path& root) {
  // Two commits are needed so that HEAD~1 exists below. The remote is never contacted; its fetch
  // refspec is what lets git map the upstream refs/heads/branch-7 to refs/remotes/origin/branch-7.
  if (shell(in(root) + "git init -q -b main && git config user.name B && "
                       "git config user.email b@example.org && echo a > a.md && git add -A && "
                       "git commit -q -m one && echo b > a.md && git commit -q -am two && "
                       "git config remote.origin.url /nowhere && "
                       "git config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'") != 0)
    return false;
  {
    // The inner block closes both files before git reads them; without it, buffered lines could
    // still be missing from refs.txt or the config.
    std::ofstream refs(root / "refs.txt");
    // Opened for appending, since truncating would lose the user and remote settings that git
    // config has just written.
    std::ofstream config(root / ".git" / "config", std::ios::app);
    for (int i = 0; i < kBranches; ++i) {
      const std::string name = "branch-" + std::to_string(i);
      // The local branch sits at the first commit and its remote-tracking twin at the second, so
      // each pair is 0 ahead and 1 behind.
      refs << "create refs/heads/" << name << " HEAD~1\n"
           << "create refs/remotes/origin/" << name << " HEAD\n";
      config << "[branch \"" << name << "\"]\n\tremote = origin\n\tmerge = refs/heads/" << name
             << "\n";
    }
  }
  // A single update-ref reads all 2,000 create lines from its input, in place of one git process
  // per ref.
  return shell(in(root) + "git update-ref --stdin < refs.txt && rm refs.txt && git pack-refs") == 0;
}

// topic: 200 commits, each its own note; main: one commit on another note.
bool make_topic(const std::filesystem::path& root) {
  // The topic commits add note-1.md to note-200.md and main's own commit adds main.md, so the
  // rebase meets no conflict. The branch "start" keeps topic's original tip for the resets between
  // rounds, and the script ends on topic because that is the branch to be rebased.
  std::string script = in(root) +
                       "git init -q -b main && git config user.name B && "
                       "git config user.email b@example.org && echo base > base.md && "
                       "git add -A && git commit -q -m base && git checkout -q -b topic && "
                       "for i in $(seq 1 " +
                       std::to_string(kCommits) +
                       "); do echo \"note $i\" > note-$i.md && git add note-$i.md && "
                       "git commit -q -m \"Note $i\"; done && git branch start && "
                       "git checkout -q main && echo main > main.md && git add -A && "
                       "git commit -q -m main && git checkout -q topic";
  return shell(script) == 0;
}

}  // namespace

int main() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tarnwick-branch-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  // Child processes inherit both variables, so the user's and the system's git settings do not
  // shape the timings.
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  bool failed = false;

  const std::filesystem::path listed = home / "branches";
  std::filesystem::create_directories(listed);
  if (!make_branches(listed))
    return 1;
  std::size_t count = 0;
  const auto nothing = [] { return true; };
  const double list_ours = best_ms(kRounds, nothing, [&] {
    auto branches = tarnwick::git::branches::branches(listed);
    if (!branches) {
      std::fprintf(stderr, "%s\n", branches.error().message.c_str());
      return false;
    }
    count = branches->size();
    // With 1,000 branches the list must hold 2 * 1000 + 1 = 2001 entries: the local ones, their
    // remote-tracking twins and main. Checking behind_count on one entry makes a round fail if the
    // comparison with the upstream gave another answer.
    return branches->size() == 2 * kBranches + 1 && (*branches)[1].behind_count == 1;
  });
  const double list_git = best_ms(kRounds, nothing, [&] {
    // Naming both ref folders makes git walk the same 2,001 refs as our list.
    return shell(in(listed) +
                 "git for-each-ref --format='%(refname:short) %(upstream:track)' "
                 "refs/heads refs/remotes > /dev/null") == 0;
  });
  failed = failed || list_ours < 0 || list_git < 0;
  std::printf("%zu branches listed\n", count);
  report("git_branches (1,000 tracking branches):", list_ours,
         "git for-each-ref with %(upstream:track):", list_git);

  const std::filesystem::path ours = home / "ours";
  const std::filesystem::path twin = home / "twin";
  std::filesystem::create_directories(ours);
  // The copy is taken before any rebase, so both repositories start with the same commits, refs
  // and index.
  if (!make_topic(ours) || shell("cp -a '" + ours.string() + "' '" + twin.string() + "'") != 0)
    return 1;
  const auto back_to_start = [](const std::filesystem::path& root) {
    // The path is captured by value because the returned lambda outlives the parameter. The reset
    // moves whichever branch is checked out, so it relies on each rebase leaving topic current.
    return [root] { return shell(in(root) + "git reset -q --hard start") == 0; };
  };
  const double rebase_ours = best_ms(3, back_to_start(ours), [&] {
    auto rebased = tarnwick::git::merging::rebase(ours, "main");
    if (!rebased) {
      std::fprintf(stderr, "%s\n", rebased.error().message.c_str());
      return false;
    }
    // main..topic counts the commits on topic that main lacks; all 200 must still be there after
    // the replay.
    return rebased->operation == "none" &&
           shell(in(ours) +
                 "test $(git rev-list --count main..topic) = " + std::to_string(kCommits)) == 0;
  });
  const double rebase_git = best_ms(3, back_to_start(twin), [&] {
    return shell(in(twin) + "git rebase -q main > /dev/null") == 0;
  });
  // A failure is only remembered here, so the report is still printed and the folder removed
  // before main returns 1.
  failed = failed || rebase_ours < 0 || rebase_git < 0;
  report("git_rebase (200 commits onto main):", rebase_ours, "git rebase:", rebase_git);
  std::filesystem::remove_all(home);
  return failed ? 1 : 0;
}
