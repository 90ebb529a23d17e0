// Test repositories made and inspected with the git CLI, in a temporary HOME
// with the system configuration switched off, and the oracle that compares a
// RepositoryStatus with `git status --porcelain=v2 --branch`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tarnwick/git/status.h"

namespace tarnwick::git::testing {

// The output of a shell command run in `folder`, with its exit status.
struct Run {
  int status;
  std::string output;
};
Run run_in(const std::filesystem::path& folder, const std::string& command);

// A fresh folder under the test's temporary HOME.
std::filesystem::path fresh_folder(std::string_view name);

// Writes a file (creating parents) below `folder`.
void write_file(const std::filesystem::path& folder, const std::string& relative,
                std::string_view contents);
std::string read_file(const std::filesystem::path& file);

// A working-tree repository on branch "main" with an identity configured in
// its own config file.
class Repo {
 public:
  explicit Repo(std::string_view name, bool with_identity = true);

  const std::filesystem::path& root() const { return root_; }
  // Runs `git {args}` in the repository; fails the test on a non-zero exit.
  std::string git(const std::string& args) const;
  // Runs `git {args}` and answers the exit status and output.
  Run try_git(const std::string& args) const;
  void write(const std::string& relative, std::string_view contents) const;
  // Stages everything and commits with `message`; answers the new commit id.
  std::string commit(const std::string& message) const;
  // True when `git fsck` finds nothing wrong.
  bool fsck_clean() const;

 private:
  std::filesystem::path root_;
};

// On top of a first commit of a.md and b.md ("base\n"), the branches "other"
// and "main" each commit their own version of `path` (added on both sides
// when it is neither of those), and merging other into main stops at the
// conflict. Answers main's tip.
std::string merge_with_conflict(const Repo& repo, const std::string& path);

// A listing of everything below `folder` (kinds, permission bits, link
// targets) with the SHA-256 of every file, links not followed: equal
// snapshots mean nothing there changed.
std::string snapshot(const std::filesystem::path& folder);

// Everything an operation could lose: the working files outside ".git" (as
// `snapshot` lists them), the index with its stages and git's status report.
std::string local_work(const Repo& repo);

// Compares counts, branch, upstream, ahead/behind and the entries' kinds with
// git's porcelain v2 report (untracked files listed one by one).
void expect_matches_git(const Repo& repo, const status::RepositoryStatus& status);

}  // namespace tarnwick::git::testing
