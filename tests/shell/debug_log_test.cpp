/*
 * Runs the `debug_log` command through a headless shell and checks both its reply and what lands
 * in `trace.log`. Each test picks a log folder under its own temporary directory, starts a shell
 * on it and invokes the command with JSON arguments. Write failures must stay invisible to the
 * caller, while malformed arguments must be refused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::shell {
namespace {

namespace stdfs = std::filesystem;

// Binary mode keeps line feeds as written; a file that cannot be opened reads as an empty string.
std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class DebugLog : public ::testing::Test {
 protected:
  std::unique_ptr<testing::HeadlessShell> start(std::optional<stdfs::path> log_dir) {
    testing::HeadlessShell::Options options;
    options.dirs.log = std::move(log_dir);
    return std::move(*testing::HeadlessShell::start(std::move(options)));
  }
  testing::TempDir temp_;
  // Refers into `temp_`, so it must stay declared after it.
  const stdfs::path& root_ = temp_.path();
};

TEST_F(DebugLog, AppendsEachTextWithALineFeedAndCreatesTheFolder) {
  const auto logs = root_ / "state" / "com.tarnwick.app" / "logs";
  auto shell = start(logs);
  auto reply = shell->invoke("debug_log", {{"lines", {"first", "Error: x\n    at f (a.js:1)"}}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, json::Json(nullptr));
  // An empty list succeeds and adds nothing, not even a blank line, as the expected text below
  // shows.
  EXPECT_TRUE(shell->invoke("debug_log", {{"lines", json::Json::array()}}).ok);
  EXPECT_TRUE(shell->invoke("debug_log", {{"lines", {"\"quoted\" \u00e9"}}}).ok);
  EXPECT_EQ(read_file(logs / "trace.log"),
            "first\nError: x\n    at f (a.js:1)\n\"quoted\" \u00e9\n");
}

TEST_F(DebugLog, NeverFailsWhenNothingCanBeWritten) {
  // The log folder's place is taken by a file: nothing can be created there.
  std::ofstream(root_ / "blocked") << "file";
  auto shell = start(root_ / "blocked" / "logs");
  auto reply = shell->invoke("debug_log", {{"lines", {"x"}}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, json::Json(nullptr));
  // With no log folder configured at all, the command still succeeds.
  EXPECT_TRUE(start(std::nullopt)->invoke("debug_log", {{"lines", {"x"}}}).ok);
}

TEST_F(DebugLog, RefusesMalformedLinesAndWritesNothing) {
  const auto logs = root_ / "logs";
  auto shell = start(logs);
  for (json::Json args :
       {json::Json::object(), json::Json{{"lines", 5}}, json::Json{{"lines", {"a", 1}}}}) {
    auto reply = shell->invoke("debug_log", args);
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_TRUE(
        reply.value.get<std::string>().starts_with("invalid args `lines` for command `debug_log`"));
  }
  // Even the valid "a" ahead of the 1 left no trace.
  EXPECT_FALSE(stdfs::exists(logs));
}

}  // namespace
}  // namespace tarnwick::shell
