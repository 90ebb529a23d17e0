// History, blame and diff on a long history, beside git on the same
// repository: "git_history" with limit 200 over 5,000 commits against
// `git log --topo-order -200 --decorate`, "git_blame" of a 5,000-line note
// changed by 1,000 of those commits against `git blame --porcelain`, and
// "git_diff" of that note with 2,000 changed lines against `git diff`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell_steps.h"
#include "tarnwick/git/diffs.h"
#include "tarnwick/git/history.h"

namespace {

using tarnwick::bench::data;
using tarnwick::bench::in;
using tarnwick::bench::shell;

using Clock = std::chrono::steady_clock;

constexpr int kCommits = 5000;
// Has to divide kCommits evenly: make_history changes the note at every (5000 / 1000) = 5th
// commit.
constexpr int kNoteCommits = 1000;
constexpr int kNoteLines = 5000;
constexpr int kRounds = 5;

// Expects one version for each of the kNoteLines lines. A line's text changes only when its
// version does, which lets blame tie it to one commit.
std::string note_text(const std::vector<int>& versions) {
  std::string text;
  for (int line = 0; line < kNoteLines; ++line)
    text += "Line " + std::to_string(line) + " of the note, version " +
            std::to_string(versions[line]) + ".\n";
  return text;
}

// 5,000 commits on main; every fifth changes five lines of note.md, the
// others change other.md; tags and a remote-tracking branch decorate some.
bool make_history(const std::filesystem::path& root) {
  std::vector<int> versions(kNoteLines, 0);
  // Declaring this feature makes fast-import insist on the closing "done", so a stream cut short
  // fails instead of importing part of the history.
  std::string stream = "feature done\n";
  for (int i = 0; i < kCommits; ++i) {
    stream += "commit refs/heads/main\n";
    // Each commit is dated one second after the last, so date order and parent order agree. No
    // "from" is written: fast-import takes the branch's current tip as the parent.
    stream +=
        "committer Bench <bench@example.org> " + std::to_string(1'600'000'000 + i) + " +0000\n";
    data(stream, "Commit " + std::to_string(i) + "\n\nBody of the commit.\n");
    if (i == 0 || i % (kCommits / kNoteCommits) == 0) {
      for (int k = 0; k < 5; ++k)
        versions[(i * 7 + k * 1013) % kNoteLines] = i;
      stream += "M 100644 inline note.md\n";
      data(stream, note_text(versions));
    } else {
      stream += "M 100644 inline other.md\n";
      data(stream, std::to_string(i) + "\n");
    }
    // Tags commits 0, 250 and so on to 4750, 20 in all; "from" resolves to the commit just
    // written.
    if (i % 250 == 0)
      stream += "\nreset refs/tags/t" + std::to_string(i) + "\nfrom refs/heads/main\n";
  }
  stream += "done\n";
  // Kept inside .git so that it never shows up as an untracked file. The temporary stream closes
  // at the end of the statement, before the shell reads it.
  std::ofstream(root / ".git" / "import.stream") << stream;
  // fast-import writes objects and refs but no working files, so the hard reset is what puts
  // note.md on disk for the diff step.
  return shell(in(root) +
               "git fast-import --quiet < .git/import.stream && "
               "git update-ref refs/remotes/origin/main main~3 && "
               "git reset -q --hard main") == 0;
}

double best_ms(const std::function<bool()>& work) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    if (!work())
      return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

void report(const char* ours, double tarnwick, const char* theirs, double git) {
  std::printf("%-48s %9.1f ms\n", ours, tarnwick);
  std::printf("%-48s %9.1f ms\n", theirs, git);
  std::printf("%-48s %9.2f\n", "ratio (ours / git):", tarnwick / git);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarnwick-history-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const std::filesystem::path root = home / "vault";
  std::filesystem::create_directories(root);
  if (shell(in(root) + "git init -q -b main") != 0 || !make_history(root))
    return 1;
  namespace history = tarnwick::git::history;
  namespace diffs = tarnwick::git::diffs;
  bool failed = false;
  // Hands the time through unchanged and remembers any failure, so later measurements still run
  // and only the exit code tells.
  auto check = [&](double ms) {
    failed = failed || ms < 0;
    return ms;
  };

  const double log_ours = check(best_ms([&] {
    auto log = history::history(root, 200, 0, std::nullopt);
    return log && log->size() == 200;
  }));
  const double log_git = check(best_ms(
      [&] { return shell(in(root) + "git log --topo-order -200 --decorate > /dev/null") == 0; }));
  report("git_history, limit 200 of 5,000 commits:", log_ours,
         "git log --topo-order -200 --decorate:", log_git);

  const double blame_ours = check(best_ms([&] {
    auto lines = history::blame(root, "note.md");
    // Blame must give one entry per line of the note; any other count fails the round.
    return lines && lines->size() == kNoteLines;
  }));
  const double blame_git = check(
      best_ms([&] { return shell(in(root) + "git blame --porcelain note.md > /dev/null") == 0; }));
  report("git_blame, 5,000 lines changed by 1,000 commits:", blame_ours,
         "git blame --porcelain:", blame_git);

  // Two lines in every five rewritten: 2,000 changed lines.
  std::string changed;
  {
    std::ifstream committed(root / "note.md");
    int line = 0;
    for (std::string text; std::getline(committed, text); ++line)
      changed += (line % 5 < 2 ? "Rewritten line " + std::to_string(line) + "." : text) + "\n";
  }
  // Written only after the reading stream has closed, and after the blame runs, which work on the
  // committed text.
  std::ofstream(root / "note.md") << changed;
  const double diff_ours = check(best_ms([&] {
    auto diff = diffs::diff(root, "note.md", false);
    return diff && !diff->patch.empty();
  }));
  // Without --exit-code, git diff returns 0 even when it finds changes, so this tests only that
  // the command ran.
  const double diff_git =
      check(best_ms([&] { return shell(in(root) + "git diff -- note.md > /dev/null") == 0; }));
  report("git_diff, 2,000 changed lines:", diff_ours, "git diff:", diff_git);

  std::filesystem::remove_all(home);
  return failed ? 1 : 0;
}
