// Status of large vaults, read as the "git_status" command reads it (open,
// status, drop), beside `git status --porcelain=v2` on the same repository.
// Each vault has its notes committed and packed, 200 of them modified and 50
// untracked; the two readers take turns, 10 runs each, and the medians are
// compared.
//
//   build/bench/git/git_status_bench            every vault
//   build/bench/git/git_status_bench 100000     only the vault of that size
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell_steps.h"
#include "tarnwick/git/staging.h"

namespace {

using tarnwick::bench::shell;

using Clock = std::chrono::steady_clock;

struct Vault {
  int notes;
  int folders;
};
constexpr Vault kVaults[] = {{20'000, 40}, {100'000, 5'000}};
constexpr int kModified = 200;
constexpr int kUntracked = 50;
constexpr int kRuns = 10;

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::filesystem::path note(const std::filesystem::path& root, const Vault& vault, int i) {
  const int per_folder = vault.notes / vault.folders;
  return root / ("folder-" + std::to_string(i / per_folder)) /
         ("note-" + std::to_string(i) + ".md");
}

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// Builds the vault, times both readers in turns; false when our reader
// did not list exactly the changed notes.
bool run(const std::filesystem::path& home, const Vault& vault) {
  const std::filesystem::path root = home / ("vault-" + std::to_string(vault.notes));
  for (int i = 0; i < vault.notes; ++i)
    write(note(root, vault, i), "# Note " + std::to_string(i) + "\n\nSome text of the note.\n");
  const std::string in_root = "cd '" + root.string() + "' && ";
  // Packed at once, as the automatic housekeeping would soon do, and never
  // behind the timings' back.
  if (shell(in_root + "git init -q -b main && git config gc.auto 0 && git add -A && git -c "
                      "user.name=B -c user.email=b@example.org commit -q -m notes && git gc -q") !=
      0)
    return false;
  for (int i = 0; i < kModified; ++i)
    write(note(root, vault, i * (vault.notes / kModified)),
          "# Changed " + std::to_string(i) + "\n");
  for (int i = 0; i < kUntracked; ++i)
    write(root / "inbox" / ("new-" + std::to_string(i) + ".md"), "new\n");
  // Both readers start from an index whose times are settled.
  shell(in_root + "git status --porcelain=v2 > /dev/null");

  std::size_t entries = 0;
  std::vector<double> ours, theirs;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    auto status = tarnwick::git::staging::repository_status(root);
    ours.push_back(elapsed_ms(start));
    entries = status ? status->entries.size() : 0;
    start = Clock::now();
    shell(in_root + "git status --porcelain=v2 > /dev/null");
    theirs.push_back(elapsed_ms(start));
  }
  const double our_median = median(ours), their_median = median(theirs);
  std::printf("%d notes in %d folders, %d modified, %d untracked (%zu entries), median of %d:\n",
              vault.notes, vault.folders, kModified, kUntracked, entries, kRuns);
  std::printf("  git_status                 %8.1f ms\n", our_median);
  std::printf("  git status --porcelain=v2  %8.1f ms\n", their_median);
  std::printf("  ratio (ours / git)         %8.2f\n", our_median / their_median);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return entries == kModified + kUntracked;
}

}  // namespace

int main(int argc, char** argv) {
  const int only = argc > 1 ? std::atoi(argv[1]) : 0;
  char pattern[] = "/tmp/tarnwick-git-bench-XXXXXX";
  std::filesystem::path home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  bool listed_right = true;
  for (const Vault& vault : kVaults) {
    if (only == 0 || only == vault.notes)
      listed_right = run(home, vault) && listed_right;
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return listed_right ? 0 : 1;
}
