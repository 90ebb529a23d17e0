// tarnwick-invoke driven as a separate process, as scripts use it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tarnwick/json/json.h"
#include "tarnwick/testing/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

// Feeds input to the tool through a file and returns its standard output, one entry per line
// without the newline. All the tool's folders lie under home, so the caller can look at what it
// wrote there.
std::vector<std::string> run_tool(const stdfs::path& home, const std::string& input) {
  const auto in_path = home / "input.jsonl";
  std::ofstream(in_path) << input;
  // "env -i" clears the environment, so the tool sees only the variables set here and none of the
  // developer's own folders.
  const std::string command =
      "env -i HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
      " XDG_CACHE_HOME=" + (home / "cache").string() +
      " XDG_STATE_HOME=" + (home / "state").string() + " " TARNWICK_INVOKE " < " + in_path.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::string> lines;
  char buffer[65536];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    lines.push_back(line);
  }
  if (pipe != nullptr) {
    // pclose waits for the tool to end, so its files can be read afterwards. Status 0 is expected
    // even when single requests were refused.
    EXPECT_EQ(::pclose(pipe), 0);
  }
  return lines;
}

TEST(InvokeTool, RunsCommandsInOrderThroughTheRealTable) {
  tarnwick::testing::TempDir temp;
  const auto& home = temp.path();
  const auto lines = run_tool(home,
                              "{\"cmd\":\"debug_log\",\"args\":{\"lines\":[\"hello\"]}}\n"
                              "{\"cmd\":\"host_info\"}\n"
                              "\n"
                              "{\"cmd\":\"FS_STAT\",\"args\":{}}\n"
                              "{\"cmd\":\"debug_log\",\"args\":{}}\n"
                              "not json\n"
                              "{\"cmd\":\"host_info\",\"cmd\":\"x\"}\n");
  // Seven lines go in and six replies come out: the empty line gets none.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], R"({"ok":true,"value":null})");
  auto host = tarnwick::json::parse_strict(lines[1]);
  ASSERT_TRUE(host);
  EXPECT_EQ((*host)["value"]["os"], "linux");
  EXPECT_EQ(lines[2], R"({"ok":false,"error":"command FS_STAT not found"})");
  EXPECT_EQ(lines[3], R"({"ok":false,"error":"invalid args `lines` for command `debug_log`: )"
                      R"(command debug_log missing required key lines"})");
  EXPECT_TRUE(lines[4].starts_with(R"({"ok":false,"error":"unreadable request)"));
  // A repeated field is refused; the later "cmd" does not quietly win.
  EXPECT_TRUE(lines[5].find("duplicate field `cmd`") != std::string::npos);

  std::ifstream log(home / "state" / "com.tarnwick.app" / "logs" / "trace.log");
  std::stringstream text;
  text << log.rdbuf();
  // The exact text shows that the second debug_log, refused for its missing lines, wrote nothing.
  EXPECT_EQ(text.str(), "hello\n");
}

}  // namespace
