// The edit distance that GNU diff --minimal reports between two lists of
// lines: the number of lines it marks deleted ("<") plus inserted (">").
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::internal::test {

// Each entry is written as one line (it must not hold a line feed).
inline std::size_t gnu_diff_distance(const std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
  static std::atomic<int> calls{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("dorv-diff-" + std::to_string(::getpid()) + "-" + std::to_string(calls++));
  std::filesystem::create_directories(dir);
  const auto write = [](const std::filesystem::path& p, const std::vector<std::string>& lines) {
    std::ofstream out(p, std::ios::binary);
    for (const auto& line : lines) {
      out << line << '\n';
    }
  };
  write(dir / "a", a);
  write(dir / "b", b);
  const std::string cmd =
      "diff --minimal '" + (dir / "a").string() + "' '" + (dir / "b").string() + "'";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << cmd;
  std::size_t count = 0;
  std::string line;
  for (int c; pipe && (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    count += line.starts_with("< ") || line.starts_with("> ");
    line.clear();
  }
  if (pipe) {
    EXPECT_EQ(::pclose(pipe) >> 8, a == b ? 0 : 1) << cmd;
  }
  std::filesystem::remove_all(dir);
  return count;
}

}  // namespace dorv::internal::test
