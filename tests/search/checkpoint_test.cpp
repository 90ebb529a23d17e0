// The index's checkpoints on their own thread: the writes of upserts reach
// the database file itself while the writing connection stays open, copied
// there by the index's second connection, and what the file then holds is
// what was written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "detail/index.h"
#include "fixture.h"
#include "generated_corpus.h"
#include "tarnwick/search/indexes.h"

namespace tarnwick::search {
namespace {

using testing::sqlite_cli;

constexpr const char* vault = "checkpoints";

class SearchCheckpoints : public ::testing::Test {
 protected:
  std::filesystem::path file() const {
    return temp_.path() / "search" / (std::string(vault) + ".sqlite");
  }
  // The sqlite3 tool on the database file alone, as if the write-ahead log
  // were not there: its output, or "failed: " and it.
  std::string file_alone(const std::string& sql) const {
    const std::string command =
        "sqlite3 -batch 'file:" + file().string() + "?immutable=1' \"" + sql + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
      return "failed: popen";
    std::string out;
    char buffer[4096];
    while (const std::size_t read = fread(buffer, 1, sizeof buffer, pipe))
      out.append(buffer, read);
    return pclose(pipe) == 0 ? out : "failed: " + out;
  }
  std::uint64_t completed() {
    std::uint64_t count = 0;
    (void)indexes_.with(vault, [&](Index& index) -> std::expected<void, SearchError> {
      count = index.checkpointer() ? index.checkpointer()->completed() : 0;
      return {};
    });
    return count;
  }

  testing::TempDir temp_;
  SearchIndexes indexes_{temp_.path() / "search"};
};

TEST_F(SearchCheckpoints, UpsertsReachTheFileWhileTheConnectionStaysOpen) {
  const auto corpus = corpus::generate(300);
  ASSERT_TRUE(indexes_.upsert(vault, corpus.notes[0]));
  ASSERT_EQ(completed(), 0u);
  // Well past a thousand pages of log.
  for (const auto& note : corpus.notes)
    ASSERT_TRUE(indexes_.upsert(vault, note));

  // Every commit past the threshold asks for a checkpoint, so the last one
  // copies all of the log; bounded, as a stuck thread must fail the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string counted;
  while (std::chrono::steady_clock::now() < deadline) {
    counted = file_alone("SELECT count(*) FROM document_keys");
    if (counted == "300\n")
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(counted, "300\n");
  EXPECT_GE(completed(), 1u);
  EXPECT_EQ(file_alone("PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(file_alone("SELECT count(*), sum(length(postings)) FROM document_terms"),
            sqlite_cli(file(), "SELECT count(*), sum(length(postings)) FROM document_terms;"));
  EXPECT_EQ(file_alone("SELECT count(*) FROM documents WHERE documents MATCH 'the'"),
            sqlite_cli(file(), "SELECT count(*) FROM documents WHERE documents MATCH 'the';"));

  // Writes go on after it, and the index answers as before.
  auto edited = corpus.notes[5];
  edited.body += " zzqx";
  ASSERT_TRUE(indexes_.upsert(vault, edited));
  const auto hits = indexes_.query(
      vault, {.terms = {Term{std::nullopt, "zzqx", false, false, Connector::and_}}}, {});
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].id, edited.id);
}

}  // namespace
}  // namespace tarnwick::search
