// The index store: opening, the schema as SQLite keeps it, writes with their
// transactions, vault id checks and a second connection holding the lock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <thread>

#include "fixture.h"
#include "tarnwick/search/indexes.h"

namespace tarnwick::search {
namespace {

using testing::flagged;
using testing::fts_segments;
using testing::ids_of;
using testing::note;
using testing::sqlite_cli;

constexpr const char* vault = "0b6c1f9e-3d1a-4c57-9a0e-6f2d8b7c5e41";

class SearchStore : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return temp_.path() / "cache" / "search"; }
  std::filesystem::path file(std::string_view id = vault) const {
    return dir() / (std::string(id) + ".sqlite");
  }
  std::string rows() const { return sqlite_cli(file(), "SELECT * FROM documents ORDER BY rowid;"); }

  testing::TempDir temp_;
  SearchIndexes indexes_{dir()};
};

TEST_F(SearchStore, FirstUseCreatesTheFolderTheFileAndTheSchema) {
  ASSERT_FALSE(std::filesystem::exists(dir()));
  auto document = note("n1", "Title", "Body text", 12.5);
  document.tags = {"a", "b c"};
  document.wiki_links = {"Other note"};
  document.is_pinned = true;
  ASSERT_TRUE(indexes_.upsert(vault, document));
  ASSERT_TRUE(std::filesystem::is_regular_file(file()));

  EXPECT_EQ(sqlite_cli(file(), "PRAGMA user_version;"), "1\n");
  EXPECT_EQ(sqlite_cli(file(), "PRAGMA journal_mode;"), "wal\n");
  EXPECT_EQ(sqlite_cli(file(), "SELECT sql FROM sqlite_master WHERE name = 'documents';"),
            "CREATE VIRTUAL TABLE documents USING fts5(\n"
            "    document_id UNINDEXED,\n"
            "    relative_path,\n"
            "    title,\n"
            "    tags,\n"
            "    wiki_links,\n"
            "    body,\n"
            "    updated_at UNINDEXED,\n"
            "    is_favorite UNINDEXED,\n"
            "    is_pinned UNINDEXED,\n"
            "    is_locked UNINDEXED,\n"
            "    tokenize = 'unicode61 remove_diacritics 2'\n"
            ")\n");
  // The table, the rows of the note ids, their keys, the word store and
  // FTS5's own shadow tables; the trigrams of the folded texts and their
  // blocks come with the first scan they can narrow.
  const std::string companions =
      "table|document_keys\n"
      "table|document_recent_terms\n"
      "table|document_rows\n"
      "table|document_term_state\n"
      "table|document_term_tails\n"
      "table|document_terms\n";
  const std::string trigrams =
      "table|document_trigram_block_list\n"
      "table|document_trigram_blocks\n"
      "index|document_trigram_blocks_by_block\n"
      "table|document_trigram_progress\n"
      "table|document_trigrams\n"
      "table|document_trigrams_config\n"
      "table|document_trigrams_data\n"
      "table|document_trigrams_docsize\n"
      "table|document_trigrams_idx\n";
  const std::string tables =
      "table|documents\n"
      "table|documents_config\n"
      "table|documents_content\n"
      "table|documents_data\n"
      "table|documents_docsize\n"
      "table|documents_idx\n";
  const std::string schema = "SELECT type, name FROM sqlite_master ORDER BY name;";
  EXPECT_EQ(sqlite_cli(file(), schema), companions + tables);
  ASSERT_TRUE(indexes_.query(vault, {.literal = "x"}, {}));
  EXPECT_EQ(sqlite_cli(file(), schema), companions + tables)
      << "a one-character text is not narrowed";
  ASSERT_TRUE(indexes_.query(vault, {.literal = "text"}, {}));
  EXPECT_EQ(sqlite_cli(file(), schema), companions + trigrams + tables);
  EXPECT_EQ(sqlite_cli(file(),
                       "SELECT document_id, relative_path, title, tags, wiki_links, body,"
                       " typeof(updated_at), updated_at, is_favorite, is_pinned,"
                       " typeof(is_locked), is_locked FROM documents;"),
            "n1|n1.md|Title|a b c|Other note|Body text|real|12.5|0|1|integer|0\n");
}

TEST_F(SearchStore, UpsertReplacesRemoveDeletesRebuildReplacesAll) {
  ASSERT_TRUE(indexes_.upsert(vault, note("n1", "First", "one", 1)));
  ASSERT_TRUE(indexes_.upsert(vault, note("n1", "Second", "two", 2)));
  ASSERT_TRUE(indexes_.upsert(vault, note("n2", "Other", "three", 3)));
  EXPECT_EQ(sqlite_cli(file(), "SELECT document_id, title FROM documents ORDER BY document_id;"),
            "n1|Second\nn2|Other\n");

  ASSERT_TRUE(indexes_.remove(vault, "never-indexed"));
  ASSERT_TRUE(indexes_.remove(vault, "n1"));
  EXPECT_EQ(sqlite_cli(file(), "SELECT document_id FROM documents;"), "n2\n");

  ASSERT_TRUE(indexes_.rebuild(
      vault, {note("a", "A", "x", 1), note("b", "B", "y", 2), note("a", "A again", "z", 3)}));
  // One document per id: the last one given.
  EXPECT_EQ(sqlite_cli(file(), "SELECT document_id, title FROM documents ORDER BY document_id;"),
            "a|A again\nb|B\n");
  auto hits =
      indexes_.query(vault, ParsedQuery{{Term{std::nullopt, "x", false, false, {}}}, {}, {}}, {});
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty()) << "the replaced duplicate's text is gone from the index";

  ASSERT_TRUE(indexes_.rebuild(vault, {}));
  EXPECT_EQ(sqlite_cli(file(), "SELECT count(*) FROM documents;"), "0\n");
  EXPECT_EQ(sqlite_cli(file(), "INSERT INTO documents(documents) VALUES('integrity-check');"), "");
}

// The companion tables as the sqlite3 tool reads them: one row entry per
// note pointing at its row, and trigrams that find exactly the notes whose
// folded texts hold a text. A rebuild drops the trigrams; the first scan they
// can narrow builds them from the notes as they are then, and from there on
// every write keeps them.
TEST_F(SearchStore, CompanionTablesFollowEveryWrite) {
  const auto consistent = [&] {
    EXPECT_EQ(sqlite_cli(file(),
                         "SELECT count(*) FROM documents;"
                         "SELECT count(*) FROM document_rows r JOIN documents d"
                         " ON d.rowid = r.row AND d.document_id = r.document_id;"
                         "SELECT count(*) FROM document_keys k JOIN documents d"
                         " ON d.rowid = k.row AND d.is_pinned = k.is_pinned"
                         " AND d.is_favorite = k.is_favorite AND d.updated_at = k.updated_at;"
                         "SELECT count(*) FROM document_keys;"),
              [&] {
                const std::string count = sqlite_cli(file(), "SELECT count(*) FROM documents;");
                return count + count + count + count;
              }());
  };
  const auto holding = [&](const std::string& text) {
    return sqlite_cli(file(),
                      "SELECT group_concat(d.document_id, ',') FROM documents d WHERE d.rowid IN"
                      " (SELECT rowid FROM document_trigrams WHERE document_trigrams MATCH '\"" +
                          text + "\"') ORDER BY 1;");
  };
  const auto trigrams_built = [&] {
    return sqlite_cli(file(),
                      "SELECT count(*) FROM sqlite_master WHERE name = 'document_trigrams';") ==
           "1\n";
  };
  const auto scan = [&](const char* literal) {
    auto hits = indexes_.query(vault, {.literal = literal}, {});
    EXPECT_TRUE(hits) << hits.error().detail();
    std::string ids;
    for (const auto& hit : hits.value_or(std::vector<SearchHit>{}))
      ids += hit.id + ",";
    return ids;
  };
  ASSERT_TRUE(indexes_.upsert(vault, note("old", "Old", "second", 0)));
  ASSERT_EQ(scan("seco"), "old,");
  ASSERT_TRUE(trigrams_built());
  ASSERT_TRUE(indexes_.rebuild(
      vault, {note("a", "Café Noir", "first body", 1), note("b", "Other", "SECOND body", 2),
              note("a", "Café Blanc", "replaced in the list", 3)}));
  consistent();
  EXPECT_FALSE(trigrams_built()) << "a rebuild leaves the trigrams to the first scan";
  // Writes before that scan are in the trigrams it builds.
  ASSERT_TRUE(indexes_.upsert(vault, note("d", "Déjà", "fourth body", 4)));
  ASSERT_TRUE(indexes_.upsert(vault, note("e", "Gone", "fifth body", 4)));
  ASSERT_TRUE(indexes_.remove(vault, "e"));
  consistent();
  EXPECT_EQ(scan("bod"), "d,b,");
  ASSERT_TRUE(trigrams_built());
  EXPECT_EQ(holding("afe"), "a\n");  // folded: no accent, lower case
  EXPECT_EQ(holding("bla"), "a\n");
  EXPECT_EQ(holding("noi"), "\n");
  EXPECT_EQ(holding("sec"), "b\n");
  EXPECT_EQ(holding("dej"), "d\n");
  EXPECT_EQ(holding("fth"), "\n");

  ASSERT_TRUE(indexes_.upsert(vault, flagged(note("b", "Other", "third text", 4), true, true)));
  ASSERT_TRUE(indexes_.upsert(vault, note("c", "New", "second coming", 5)));
  consistent();
  EXPECT_EQ(holding("sec"), "c\n");
  EXPECT_EQ(holding("thi"), "b\n");

  ASSERT_TRUE(indexes_.remove(vault, "c"));
  ASSERT_TRUE(indexes_.remove(vault, "never-there"));
  consistent();
  EXPECT_EQ(holding("sec"), "\n");
  EXPECT_EQ(sqlite_cli(file(), "SELECT document_id FROM document_rows ORDER BY 1;"), "a\nb\nd\n");
}

// While the trigram table covers only the first rows, a narrowed scan reads
// the rows after its watermark whole: the answers are those of a full scan
// (the sqlite3 tool's instr() over the stored texts, which this fixture's
// folding leaves as they are), with notes written and removed on both sides
// of the watermark between the steps of the build, and the table holds
// exactly the existing rows up to its watermark all along.
TEST_F(SearchStore, AHalfBuiltTrigramTableAnswersAsAFullScan) {
  // About 110 KiB each: a step of the build covers some ten of them.
  std::string filler;
  for (int i = 0; i < 9000; ++i)
    filler += "filler text ";
  const auto big = [&](int i, const std::string& words) {
    return note("n" + std::to_string(i), "note " + std::to_string(i), words + " " + filler, i);
  };
  std::vector<SearchDocument> notes;
  for (int i = 1; i <= 60; ++i)
    notes.push_back(big(i, "marker" + std::to_string(i % 3)));
  ASSERT_TRUE(indexes_.rebuild(vault, notes));

  const auto covered = [&] {
    return std::stoll(sqlite_cli(file(), "SELECT covered FROM document_trigram_progress;"));
  };
  const auto row_of = [&](const std::string& id) {
    return std::stoll(
        sqlite_cli(file(), "SELECT row FROM document_rows WHERE document_id = '" + id + "';"));
  };
  const auto last_row = [&] {
    return std::stoll(sqlite_cli(file(), "SELECT coalesce(max(rowid), 0) FROM documents;"));
  };
  // One narrowed scan (a step of the build) and its oracle.
  const char* const literals[] = {"marker0", "alpha", "marker2", "note 1", "marker1"};
  std::size_t scans = 0;
  const auto check = [&](const std::string& step) {
    const char* literal = literals[scans++ % std::size(literals)];
    SCOPED_TRACE(step + ": " + literal);
    auto hits = indexes_.query(vault, {.literal = literal}, {});
    ASSERT_TRUE(hits) << hits.error().detail();
    EXPECT_EQ(ids_of(*hits),
              sqlite_cli(file(), std::string("SELECT document_id FROM documents WHERE instr("
                                             "lower(title || char(10) || body), '") +
                                     literal + "') ORDER BY updated_at DESC;"));
    EXPECT_EQ(sqlite_cli(file(),
                         "SELECT group_concat(rowid) FROM document_trigrams"
                         " WHERE document_trigrams MATCH '\"ote\"';"),
              sqlite_cli(file(),
                         "SELECT group_concat(rowid) FROM documents WHERE rowid <="
                         " (SELECT covered FROM document_trigram_progress);"));
  };

  check("first step");
  ASSERT_GT(covered(), 0);
  ASSERT_LT(covered(), last_row()) << "one step covers only a few notes";
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"a covered note replaced",
       [&] {
         ASSERT_LE(row_of("n2"), covered());
         ASSERT_TRUE(indexes_.upsert(vault, big(2, "alpha")));
       }},
      {"a covered and an uncovered note removed",
       [&] {
         ASSERT_LE(row_of("n1"), covered());
         ASSERT_GT(row_of("n50"), covered());
         ASSERT_TRUE(indexes_.remove(vault, "n1"));
         ASSERT_TRUE(indexes_.remove(vault, "n50"));
       }},
      {"a new note", [&] { ASSERT_TRUE(indexes_.upsert(vault, big(70, "alpha marker0"))); }},
      {"an uncovered note replaced",
       [&] {
         ASSERT_GT(row_of("n55"), covered());
         ASSERT_TRUE(indexes_.upsert(vault, big(55, "beta")));
       }},
  };
  for (const auto& step : steps) {
    step.change();
    check(step.name);
  }
  for (int more = 0; covered() < last_row() && more < 20; ++more)
    check("until built");
  ASSERT_EQ(covered(), last_row());

  // Built: new rows join the table; the last row removed and its rowid
  // given again still leaves the table exact.
  ASSERT_TRUE(indexes_.upsert(vault, big(71, "alpha marker2")));
  EXPECT_EQ(covered(), last_row());
  check("a note after the build");
  ASSERT_TRUE(indexes_.remove(vault, "n71"));
  ASSERT_TRUE(indexes_.upsert(vault, big(72, "marker0")));
  check("the last row given again");
}

// A database written before the companion tables existed gets them on
// open, filled from its rows; where one id had several rows, the newest stays.
TEST_F(SearchStore, AnIndexMadeBeforeTheCompanionsGetsThemOnOpen) {
  ASSERT_TRUE(indexes_.rebuild(vault, {}));
  SearchIndexes other(dir());
  sqlite_cli(file(),
             "DROP TABLE document_rows; DROP TABLE document_keys;"
             " DROP TABLE IF EXISTS document_trigrams;"
             " INSERT INTO documents(document_id, relative_path, title, tags, wiki_links, body,"
             " updated_at, is_favorite, is_pinned, is_locked) VALUES"
             " ('n1', 'n1.md', 'Old', '', '', 'older text', 1.0, 0, 0, 0),"
             " ('n1', 'n1.md', 'New', '', '', 'newer text', 2.0, 0, 0, 0),"
             " ('n2', 'n2.md', 'Two', '', '', 'other words', 3.0, 0, 0, 0);");
  auto found = other.query(vault, {.literal = "text"}, {});
  ASSERT_TRUE(found) << found.error().detail();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].title, "New");
  // Ranked hits take their keys from the filled companion.
  auto ranked = other.query(vault, {{Term{std::nullopt, "text", false, false, {}}}, {}, {}}, {});
  ASSERT_TRUE(ranked) << ranked.error().detail();
  ASSERT_EQ(ranked->size(), 1u);
  EXPECT_EQ((*ranked)[0].updated_at, 2.0);
  ASSERT_TRUE(other.upsert(vault, note("n1", "Newest", "words", 4)));
  EXPECT_EQ(sqlite_cli(file(), "SELECT document_id, title FROM documents ORDER BY 1;"),
            "n1|Newest\nn2|Two\n");
  EXPECT_EQ(sqlite_cli(file(),
                       "SELECT count(*) FROM document_trigrams WHERE document_trigrams"
                       " MATCH '\"wor\"';"),
            "2\n");
}

// A trigram table made by an earlier make of the index (its pieces written
// differently) is dropped on open and built again by the next scan, so short
// texts find what they should.
TEST_F(SearchStore, ATrigramTableOfAnotherMakeIsBuiltAgain) {
  ASSERT_TRUE(indexes_.rebuild(vault, {note("n1", "Blossom", "a tree: 桜", 1)}));
  sqlite_cli(file(),
             "CREATE VIRTUAL TABLE document_trigrams USING fts5(folded, content = '',"
             " detail = 'none', tokenize = 'trigram case_sensitive 1');"
             " INSERT INTO document_trigrams(rowid, folded) SELECT rowid, lower(title)"
             " || char(10) || relative_path || char(10) || char(10) || char(10) || body"
             " FROM documents;");
  SearchIndexes reopened(dir());
  for (const char* text : {"桜", "tree"}) {
    auto hits = reopened.query(vault, {.literal = text}, {});
    ASSERT_TRUE(hits) << hits.error().detail();
    ASSERT_EQ(hits->size(), 1u) << text;
  }
  EXPECT_EQ(sqlite_cli(file(),
                       "SELECT count(*) FROM document_trigrams WHERE document_trigrams"
                       " MATCH '\"tre\"';"),
            "1\n");
}

// A rebuild loads the notes without merging FTS5's segments on the way and
// merges them once at its end; it leaves the table with FTS5's ordinary
// merges, so the upserts after it keep the segments few, and the file reads
// in the sqlite3 tool as any other.
TEST_F(SearchStore, ARebuildLeavesOneSegmentAndTheOrdinaryMerges) {
  std::vector<SearchDocument> notes;
  for (int i = 0; i < 300; ++i)
    notes.push_back(note("n" + std::to_string(i), "Note " + std::to_string(i),
                         "shared words and word" + std::to_string(i % 7), i));
  ASSERT_TRUE(indexes_.rebuild(vault, notes));
  const std::string settings =
      "SELECT k, v FROM documents_config WHERE k IN ('automerge', 'crisismerge') ORDER BY k;";
  EXPECT_EQ(sqlite_cli(file(), settings), "automerge|0\ncrisismerge|1000\n");
  EXPECT_EQ(fts_segments(file()), 1);
  EXPECT_EQ(sqlite_cli(file(), "SELECT count(*) FROM documents WHERE documents MATCH 'word3';"),
            "43\n");
  EXPECT_EQ(sqlite_cli(file(), "INSERT INTO documents(documents) VALUES('integrity-check');"), "");

  // Each upsert writes a segment of its own; without merges there would be
  // one more for each.
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(indexes_.upsert(vault, note("n" + std::to_string(i), "Edited",
                                            "edited words " + std::to_string(i), 1000 + i)));
  EXPECT_LT(fts_segments(file()), 30);
  EXPECT_EQ(sqlite_cli(file(), "SELECT count(*) FROM documents WHERE documents MATCH 'edited';"),
            "60\n");
  EXPECT_EQ(sqlite_cli(file(), "INSERT INTO documents(documents) VALUES('integrity-check');"), "");
}

// A new index file takes 16 KiB pages; a file made with other pages keeps
// them, and either answers the same after a rebuild, upserts, a removal and
// a reopening, and reads as sound in the sqlite3 tool.
TEST_F(SearchStore, PageSizeOfNewAndEarlierFiles) {
  struct Case {
    const char* what;
    const char* setup;  // run by the sqlite3 tool before the index opens the file
    const char* page_size;
  };
  const Case cases[] = {
      {"a new file", nullptr, "16384\n"},
      {"an empty file made with 4 KiB pages", "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL;",
       "4096\n"},
      {"an index of another version with 4 KiB pages",
       "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL;"
       "CREATE VIRTUAL TABLE documents USING fts5(body); INSERT INTO documents VALUES('plan');"
       "PRAGMA user_version = 7;",
       "4096\n"},
  };
  std::vector<SearchDocument> notes;
  for (int i = 0; i < 200; ++i)
    notes.push_back(note("n" + std::to_string(i), "Note " + std::to_string(i),
                         "common words and rare" + std::to_string(i % 9), i));
  const ParsedQuery rare{{Term{std::nullopt, "rare4", false, false, {}}}, {}, {}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "pages-" + std::to_string(n++);
    if (c.setup != nullptr) {
      std::filesystem::create_directories(dir());
      sqlite_cli(file(id), c.setup);
    }
    {
      SearchIndexes indexes(dir());
      ASSERT_TRUE(indexes.rebuild(id, notes)) << c.what;
      ASSERT_TRUE(indexes.upsert(id, note("n4", "Edited", "no longer", 500))) << c.what;
      ASSERT_TRUE(indexes.upsert(id, note("n900", "New", "rare4 again", 501))) << c.what;
      ASSERT_TRUE(indexes.remove(id, "n13")) << c.what;
    }
    SearchIndexes reopened(dir());
    auto hits = reopened.query(id, rare, std::uint64_t{1000});
    ASSERT_TRUE(hits) << c.what << ": " << hits.error().detail();
    // Of the 22 notes with rare4, n4 was edited and n13 removed; n900 is new.
    EXPECT_EQ(hits->size(), 21u) << c.what;
    auto literal = reopened.query(id, {.literal = "rare4 again"}, {});
    ASSERT_TRUE(literal) << c.what << ": " << literal.error().detail();
    EXPECT_EQ(ids_of(*literal), "n900\n") << c.what;
    EXPECT_EQ(sqlite_cli(file(id), "PRAGMA page_size;"), c.page_size) << c.what;
    EXPECT_EQ(sqlite_cli(file(id), "PRAGMA integrity_check;"), "ok\n") << c.what;
    EXPECT_EQ(sqlite_cli(file(id), "INSERT INTO documents(documents) VALUES('integrity-check');"),
              "")
        << c.what;
    EXPECT_EQ(sqlite_cli(file(id), "SELECT count(*) FROM documents WHERE documents MATCH 'rare4';"),
              "21\n")
        << c.what;
  }
}

TEST_F(SearchStore, AnotherSchemaVersionStartsEmpty) {
  struct Case {
    const char* what;
    const char* setup;
  };
  const Case cases[] = {
      {"version 2",
       "CREATE VIRTUAL TABLE documents USING fts5(document_id, body);"
       "INSERT INTO documents VALUES('old', 'plan');"
       "PRAGMA user_version = 2;"},
      {"version 0 with an old table",
       "CREATE VIRTUAL TABLE documents USING fts5(body);"
       "INSERT INTO documents VALUES('plan');"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "old-" + std::to_string(n++);
    std::filesystem::create_directories(dir());
    sqlite_cli(file(id), c.setup);
    const ParsedQuery plan{{Term{std::nullopt, "plan", false, false, {}}}, {}, {}};
    auto hits = indexes_.query(id, plan, {});
    ASSERT_TRUE(hits) << c.what << ": " << hits.error().detail();
    EXPECT_TRUE(hits->empty()) << c.what;
    EXPECT_EQ(sqlite_cli(file(id), "PRAGMA user_version;"), "1\n") << c.what;
    EXPECT_NE(sqlite_cli(file(id), "SELECT sql FROM sqlite_master WHERE name = 'documents';")
                  .find("is_locked UNINDEXED"),
              std::string::npos)
        << c.what;
  }
}

TEST_F(SearchStore, VaultIdsThatAreNoIndexNames) {
  const std::string longest(64, 'a');
  struct Case {
    std::string id;
    bool accepted;
  };
  const Case cases[] = {
      {longest, true},
      {"A-z-0-9", true},
      {"", false},
      {longest + "a", false},
      {"a/b", false},
      {"a.b", false},
      {"..", false},
      {"../escape", false},
      {"ü", false},
      {"a b", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    auto done = indexes_.remove(c.id, "x");
    EXPECT_EQ(bool(done), c.accepted) << c.id;
    if (!c.accepted) {
      EXPECT_EQ(done.error(), SearchError::unavailable("not a vault id: " + c.id));
    }
  }
  // Only the accepted ids made files.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir()))
    files += entry.path().extension() == ".sqlite";
  EXPECT_EQ(files, 2u);
}

TEST_F(SearchStore, UnusableFolderOrFile) {
  // The index folder is a file.
  std::filesystem::create_directories(temp_.path() / "cache");
  std::ofstream(temp_.path() / "cache" / "search") << "not a folder";
  auto done = indexes_.remove(vault, "x");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), SearchError::Kind::unavailable);
  EXPECT_NE(done.error().detail().find("(os error"), std::string::npos) << done.error().detail();
  auto created = SearchIndexes::create(temp_.path() / "cache" / "search");
  EXPECT_FALSE(created);

  // A database file that is not one: failed, nothing kept, tried again later.
  std::filesystem::remove(temp_.path() / "cache" / "search");
  std::filesystem::create_directories(dir());
  std::ofstream(file()) << std::string(4096, 'x');
  done = indexes_.upsert(vault, note("n1", "T", "b", 1));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), SearchError::failed("file is not a database"));
  std::filesystem::remove(file());
  EXPECT_TRUE(indexes_.upsert(vault, note("n1", "T", "b", 1)));
}

TEST(SearchIndexesState, CreateMakesTheSearchFolder) {
  testing::TempDir temp;
  auto indexes = SearchIndexes::create(temp.path() / "deep" / "cache");
  ASSERT_TRUE(indexes);
  EXPECT_EQ((*indexes)->dir(), temp.path() / "deep" / "cache" / "search");
  EXPECT_TRUE(std::filesystem::is_directory((*indexes)->dir()));
}

// A second connection that holds the write lock until told to let go.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void release() {
    if (db_ == nullptr)
      return;
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  ~LockHolder() { release(); }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(SearchStore, WritesWaitForAnotherConnectionsLock) {
  ASSERT_TRUE(indexes_.upsert(vault, note("n1", "T", "old", 1)));
  LockHolder holder(file());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    holder.release();
  });
  const auto started = std::chrono::steady_clock::now();
  auto done = indexes_.upsert(vault, note("n1", "T", "new", 2));
  const auto waited = std::chrono::steady_clock::now() - started;
  releaser.join();
  ASSERT_TRUE(done) << done.error().detail();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_EQ(sqlite_cli(file(), "SELECT body FROM documents;"), "new\n");
}

TEST_F(SearchStore, ALockHeldBeyondTheBusyTimeoutFailsAndRollsBack) {
  ASSERT_TRUE(indexes_.rebuild(vault, {note("n1", "T", "kept", 1)}));
  LockHolder holder(file());
  const auto started = std::chrono::steady_clock::now();
  auto done = indexes_.rebuild(vault, {note("n2", "T", "lost", 2)});
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), SearchError::failed("database is locked"));
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  holder.release();

  // The old content stayed and the connection is usable again.
  EXPECT_EQ(sqlite_cli(file(), "SELECT document_id, body FROM documents;"), "n1|kept\n");
  ASSERT_TRUE(indexes_.upsert(vault, note("n3", "T", "later", 3)));
  EXPECT_EQ(sqlite_cli(file(), "SELECT count(*) FROM documents;"), "2\n");
}

TEST_F(SearchStore, AnOperationThatBreaksOffPoisonsTheState) {
  // The open index runs a thread of its own (its checkpoints).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_THROW(indexes_.with(vault,
                             [](Index&) -> std::expected<void, SearchError> {
                               throw std::runtime_error("broke off");
                             }),
               std::runtime_error);
  // The statement runs in a child that runs this test again and dies without
  // unwinding, so it removes the folder of its own run first.
  EXPECT_DEATH(
      {
        std::error_code ignored;
        std::filesystem::remove_all(temp_.path(), ignored);
        (void)indexes_.remove(vault, "x");
      },
      "search index poisoned");
}

}  // namespace
}  // namespace tarnwick::search
