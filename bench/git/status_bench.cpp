// Status of a large vault: 20,000 committed notes, 200 of them modified and
// 50 untracked, read as the "git_status" command reads it (open, status,
// drop), beside `git status --porcelain=v2` on the same repository.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarnwick/git/staging.h"

namespace {

using Clock = std::chrono::steady_clock;

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

int shell(const std::string& command) {
  return std::system(command.c_str());
}

template <class F>
double best_ms(int rounds, F work) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarnwick-git-bench-XXXXXX";
  std::filesystem::path home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  std::filesystem::path root = home / "vault";

  for (int i = 0; i < 20000; ++i) {
    write(root / ("folder-" + std::to_string(i / 500)) / ("note-" + std::to_string(i) + ".md"),
          "# Note " + std::to_string(i) + "\n\nSome text of the note.\n");
  }
  std::string in_root = "cd '" + root.string() + "' && ";
  if (shell(in_root + "git init -q -b main && git add -A && git -c user.name=B -c "
                      "user.email=b@example.org commit -q -m notes") != 0)
    return 1;
  for (int i = 0; i < 200; ++i) {
    write(root / ("folder-" + std::to_string(i / 500)) / ("note-" + std::to_string(i) + ".md"),
          "# Changed " + std::to_string(i) + "\n");
  }
  for (int i = 0; i < 50; ++i)
    write(root / "inbox" / ("new-" + std::to_string(i) + ".md"), "new\n");

  std::size_t entries = 0;
  double ours = best_ms(5, [&] {
    auto status = tarnwick::git::staging::repository_status(root);
    entries = status ? status->entries.size() : 0;
  });
  double theirs = best_ms(5, [&] { shell(in_root + "git status --porcelain=v2 > /dev/null"); });

  std::printf("git_status (20000 notes, 200 modified, 50 untracked; %zu entries): %.1f ms\n",
              entries, ours);
  std::printf("git status --porcelain=v2:                                      %.1f ms\n", theirs);
  std::printf("ratio (ours / git):                                             %.2f\n",
              ours / theirs);
  std::filesystem::remove_all(home);
  return entries == 250 ? 0 : 1;
}
