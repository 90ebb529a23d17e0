/*
 * Checks which names count as Markdown, which file URLs become local paths, and what a hand-over
 * does with both. Two tables drive is_markdown_path and path_from_file_url directly. The last test
 * sends URLs through on_files_opened, which converts and filters them, queues the paths in
 * PendingOpens, and emits an event and presents the main window on a headless app.
 */
#include <gtest/gtest.h>

#include "tarnwick/opened/opened.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::opened {
namespace {

TEST(OpenedPaths, MarkdownExtensions) {
  // Letter case is ignored and just the last extension counts, so notes.md.bak fails. A bare .md
  // is a name without an extension, and a trailing slash leaves no file name.
  const std::pair<const char*, bool> cases[] = {
      {"/n/Notes.MD", true},     {"/n/plan.Markdown", true}, {"/n/a.txt", true},
      {"/n/a.mkd", true},        {"/n/a.mdown", true},       {"/n/a.mdx", false},
      {"/n/a.rtf", false},       {"/n/notes.md.bak", false}, {"/n/.md", false},
      {"/n/a.md ", false},       {"/n/noext", false},        {"/", false},
      {"/n/..", false},          {"/n/x.md/", false},        {"/n/\xc3\x84.md", true},
      {"/n/a.m\xc4\x8f", false},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(is_markdown_path(path), expected) << path;
}

TEST(OpenedPaths, FileUrls) {
  // Escapes are decoded, even %2f into a slash. The malformed %zz stays as written, while %00
  // makes the whole URL fail.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///Users/me/My%20Notes/a.md", "/Users/me/My Notes/a.md"},
      {"file://localhost/tmp/a.md", "/tmp/a.md"},
      {"file://server/share/a.md", std::nullopt},
      {"file:/tmp/a.md", "/tmp/a.md"},
      {"file:///tmp/a%2fb.md?query#frag", "/tmp/a/b.md"},
      {"file:///tmp/%zz.md", "/tmp/%zz.md"},
      {"file:///tmp/a%00.md", std::nullopt},
      {"mailto:someone", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    auto path = path_from_file_url(url);
    EXPECT_EQ(path ? std::optional<std::string>(path->native()) : std::nullopt, expected) << url;
  }
}

TEST(OpenedPaths, HandOverQueuesMarkdownAnnouncesAndFocuses) {
  testing::HeadlessApp app{{}};
  PendingOpens pending;
  on_files_opened(app, pending, {"file:///x/a.rtf", "file:///x/.md"});
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(app.presented().empty());

  // One call gives one event and one focus however many files pass: here two of three do.
  on_files_opened(app, pending, {"file:///x/Notes.MD", "file:///x/a.mdx", "file:///x/b%20c.md"});
  on_files_opened(app, pending, {"file:///y/plan.markdown"});
  ASSERT_EQ(app.events().size(), 2u);
  EXPECT_EQ(app.events()[0].name, "reader:opened");
  EXPECT_EQ(app.events()[0].target, "*");
  EXPECT_TRUE(app.events()[0].payload.is_null());
  EXPECT_EQ(app.presented(), (std::vector<std::string>{"main", "main"}));
  EXPECT_EQ(pending.take(),
            (std::vector<std::filesystem::path>{"/x/Notes.MD", "/x/b c.md", "/y/plan.markdown"}));
  EXPECT_TRUE(pending.take().empty());
}

}  // namespace
}  // namespace tarnwick::opened
