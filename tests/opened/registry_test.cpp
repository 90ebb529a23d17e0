/*
 * Exercises the registry that maps generated ids to opened files and keeps them in a JSON file.
 * Each test builds it over a temporary directory with OpenedFileRegistry::at, then compares what
 * register_path, path and forget return with the bytes on disk. Registering and forgetting rewrite
 * the file at once, so the tests read it back without calling persist again.
 */
#include <gtest/gtest.h>

#include <regex>

#include "tarnwick/opened/opened.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::opened {
namespace {

using testing::TempDir;

TEST(OpenedRegistry, FileBytes) {
  TempDir dir;
  const auto file = dir / "opened-files.json";
  auto registry = OpenedFileRegistry::at(file);
  ASSERT_TRUE(registry->persist());
  EXPECT_EQ(TempDir::read(file), "{\n  \"files\": []\n}");

  const auto note = dir.write("a \"quoted\".md", "# A");
  auto id = registry->register_path(note);
  ASSERT_TRUE(id);
  // The pattern is a version 4 UUID in lower case: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(TempDir::read(file), "{\n  \"files\": [\n    {\n      \"id\": \"" + *id +
                                     "\",\n      \"path\": \"" + dir.path().string() +
                                     "/a \\\"quoted\\\".md\"\n    }\n  ]\n}");
  // The same path, written differently, keeps its id and writes nothing.
  EXPECT_EQ(registry->register_path(dir.path() / "." / "a \"quoted\".md"), *id);
  ASSERT_TRUE(registry->forget(*id));
  EXPECT_EQ(TempDir::read(file), "{\n  \"files\": []\n}");
}

TEST(OpenedRegistry, ReadsWhatItCanAndSetsTheRestAside) {
  TempDir dir;
  const auto file = dir / "opened-files.json";
  const auto a = dir.write("a.md", "a");
  const auto b = dir.write("b.md", "b");
  // Two entries share the id x, and the later one wins, so x leads to b.md. The unknown members
  // extra and other do not make the file unreadable.
  dir.write("opened-files.json", R"({"files":[{"id":"x","path":")" + a.string() +
                                     R"(","extra":1},)" + R"({"id":"x","path":")" + b.string() +
                                     R"("}],"other":true})");
  EXPECT_EQ(OpenedFileRegistry::at(file)->path("x").value(), b);

  // One bad entry or a repeated member spoils the whole file: the registry then starts empty
  // instead of keeping part of it.
  const char* unreadable[] = {R"({"files":[]} trailing)",   R"({"other":[]})",
                              R"({"files":[{"id":"x"}]})",  R"({"files":[{"id":1,"path":"/a"}]})",
                              R"({"files":[],"files":[]})", "\xff\xfe"};
  for (const char* text : unreadable) {
    dir.write("opened-files.json", text);
    auto registry = OpenedFileRegistry::at(file);
    EXPECT_EQ(registry->path("x").error().kind(), fs::FsError::Kind::not_found) << text;
    // Registering forces a write over the unreadable file, which is the moment its old content
    // must already be saved under the other name.
    ASSERT_TRUE(registry->register_path(a));
    // What could not be read is kept aside rather than destroyed.
    EXPECT_EQ(TempDir::read(dir / "opened-files.json.unreadable"), text);
  }
}

TEST(OpenedRegistry, PathOfAMissingFileIsNotFoundButStaysRegistered) {
  TempDir dir;
  auto registry = OpenedFileRegistry::at(dir / "opened-files.json");
  const auto note = dir.write("n.md", "n");
  const auto id = *registry->register_path(note);
  std::filesystem::remove(note);
  EXPECT_EQ(registry->path(id).error(), fs::FsError::not_found("no opened file " + id));
  EXPECT_EQ(registry->path("nope").error(), fs::FsError::not_found("no opened file nope"));
  EXPECT_NE(TempDir::read(dir / "opened-files.json").find(id), std::string::npos);
  // A folder now stands at the registered path, and that counts as not found too, because the
  // lookup wants a file.
  dir.folder("n.md");
  EXPECT_EQ(registry->path(id).error().kind(), fs::FsError::Kind::not_found);
}

TEST(OpenedRegistry, RefusesPathsThatAreNotUtf8) {
  TempDir dir;
  auto registry = OpenedFileRegistry::at(dir / "opened-files.json");
  // The byte 0xff can never occur in UTF-8, so this path has no faithful form as JSON text. The
  // refusal must leave the registry able to persist.
  auto id = registry->register_path(dir / "bad\xff.md");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind(), fs::FsError::Kind::io);
  EXPECT_TRUE(registry->persist());
}

}  // namespace
}  // namespace tarnwick::opened
