// Stashing 2,000 modified notes, as "git_create_stash" does it (open, stash,
// status, drop), plain and of the staged changes alone, beside `git stash
// push` and `git stash push --staged` on a twin repository in the same state.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shell_steps.h"
#include "tarnwick/git/stashes.h"

namespace {

using tarnwick::bench::in;
using tarnwick::bench::shell;

using Clock = std::chrono::steady_clock;

constexpr int kNotes = 2000;
constexpr int kRounds = 5;

// Creates missing parent folders first, because an output stream does not; an existing file is
// replaced whole.
void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

void write_notes(const std::filesystem::path& root, const std::string& body) {
  for (int i = 0; i < kNotes; ++i) {
    // 200 notes to a folder: note 1999 goes to folder-9, so there are ten folders. The number in
    // the heading keeps the contents of all notes different, giving git 2,000 separate blobs.
    write(root / ("folder-" + std::to_string(i / 200)) / ("note-" + std::to_string(i) + ".md"),
          "# Note " + std::to_string(i) + "\n\n" + body + "\n");
  }
}

// The best time of `stash` over the rounds, each on freshly modified notes
// (staged first when `staged`); the stash is cleared between rounds.
double best_ms(const std::filesystem::path& root, bool staged, const std::function<bool()>& stash) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    // A stash puts the files back to HEAD, so they are modified again every round; the round
    // number makes the text new each time.
    write_notes(root, "Changed in round " + std::to_string(round) + ".");
    // Staging comes before the clock starts, so only the stash itself is measured.
    if (staged && shell(in(root) + "git add -A") != 0)
      return -1;
    const auto start = Clock::now();
    if (!stash())
      return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // git diff --quiet exits with 1 if any tracked file still differs from HEAD, so a stash that
    // left changes behind fails the round. Clearing first means each round starts with an empty
    // stash list.
    if (shell(in(root) + "git stash clear && git diff --quiet HEAD") != 0)
      return -1;
  }
  return best;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarnwick-stash-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const std::filesystem::path ours = home / "ours";
  const std::filesystem::path twin = home / "twin";
  // Runs before git init, and creates the repository folder along the way.
  write_notes(ours, "Some text of the note.");
  if (shell(in(ours) + "git init -q -b main && git config user.name B && "
                       "git config user.email b@example.org && git add -A && "
                       "git commit -q -m notes") != 0 ||
      shell("git clone -q '" + ours.string() + "' '" + twin.string() + "' && " + in(twin) +
            "git config user.name B && git config user.email b@example.org") != 0)
    return 1;

  bool failed = false;
  for (bool staged : {false, true}) {
    const double tarnwick = best_ms(ours, staged, [&] {
      // Both calls return the same type, so a single error check serves the two variants.
      auto made = staged ? tarnwick::git::stashes::create_stash_staged(ours, "bench")
                         : tarnwick::git::stashes::create_stash(ours, "bench", false);
      if (!made)
        std::fprintf(stderr, "%s\n", made.error().message.c_str());
      return made.has_value();
    });
    const double git = best_ms(twin, staged, [&] {
      return shell(in(twin) + "git stash push -q " + (staged ? "--staged " : "") + "-m bench") == 0;
    });
    failed = failed || tarnwick < 0 || git < 0;
    // The plain label is padded to the 11 characters of "staged only" so that the columns line up.
    const char* kind = staged ? "staged only" : "plain      ";
    std::printf("git_create_stash, %s (%d modified notes): %8.1f ms\n", kind, kNotes, tarnwick);
    std::printf("git stash push,   %s:                      %8.1f ms\n", kind, git);
    std::printf("ratio (ours / git):                                 %8.2f\n", tarnwick / git);
  }
  std::filesystem::remove_all(home);
  return failed ? 1 : 0;
}
