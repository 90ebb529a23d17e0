// Opening a vault's index database and bringing its schema to the current
// version.
//
// The file holds one FTS5 table, `documents`, with ten columns in this order
// (the rank weights and the snippet address them by position):
//   0 document_id    the note id, not searchable
//   1 relative_path  searchable text
//   2 title          searchable text
//   3 tags           searchable text, the tags joined by single spaces
//   4 wiki_links     searchable text, the links joined by single spaces
//   5 body           searchable text
//   6 updated_at     real, not searchable
//   7 is_favorite    integer 0 or 1, not searchable
//   8 is_pinned      integer 0 or 1, not searchable
//   9 is_locked      integer 0 or 1, not searchable
// tokenized by unicode61 with diacritics removed. `user_version` is the schema
// version; a file of another version has its table dropped and recreated.
// Beside it live the companion tables of detail/companions.h.
#include <sqlite3.h>

#include <system_error>

#include "detail/companions.h"
#include "detail/documents_table.h"
#include "detail/index.h"
#include "detail/merges.h"
#include "detail/page_cache.h"
#include "detail/phrase_rows.h"
#include "detail/row_list.h"
#include "tarnwick/search/indexes.h"

namespace tarnwick::search {
namespace {

constexpr int schema_version = 1;

constexpr int busy_timeout_ms = 5000;

constexpr const char* mapped_reads = "PRAGMA mmap_size = 1073741824";

// The page size of a new index file. Writes go through the write-ahead log a
// page at a time, each page one system call into the log and two more when
// it is copied back: with 16 KiB pages a rebuild's commit and its merge of
// the segments take half the time of 4 KiB ones, and an upsert, which
// touches a dozen pages wherever their size, is no slower. It counts only
// while the file is empty (a file in write-ahead-log mode keeps its size for
// good), so a file made with another size simply keeps it.
constexpr const char* new_file_page_size = "PRAGMA page_size = 16384";

std::expected<std::int32_t, SearchError> read_user_version(Database& database) {
  auto statement = database.prepare("PRAGMA user_version");
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row)
    return std::unexpected(std::move(row.error()));
  if (!*row)
    return 0;
  auto version = statement->column_integer(0);
  if (!version)
    return std::unexpected(std::move(version.error()));
  return static_cast<std::int32_t>(*version);
}

std::expected<void, SearchError> prepare_schema(Database& database) {
  if (auto done = database.execute(new_file_page_size); !done)
    return done;
  if (auto done = database.execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
      !done)
    return done;
  auto version = read_user_version(database);
  if (!version)
    return std::unexpected(std::move(version.error()));
  if (*version != schema_version) {
    if (auto done = database.execute("DROP TABLE IF EXISTS documents"); !done)
      return done;
    if (auto done = detail::drop_companions(database); !done)
      return done;
  }
  if (auto done = database.execute(detail::create_documents); !done)
    return done;
  const std::string set_version = "PRAGMA user_version = " + std::to_string(schema_version);
  return database.execute(set_version.c_str());
}

// A file made before the bounded merges of detail/merges.h, or a table of
// notes never rebuilt, takes them.
std::expected<void, SearchError> set_bounded_merges(Database& database) {
  std::string settings;
  for (const char* table : {"documents", "document_trigrams"}) {
    TARNWICK_TRY_ASSIGN(const auto made, database.table_sql(table));
    if (!made)
      continue;
    TARNWICK_TRY_ASSIGN(Statement check, database.prepare(detail::bounded_merges_set_sql(table)));
    TARNWICK_TRY_ASSIGN(const bool found, check.step());
    std::int64_t set = 0;
    if (found) {
      TARNWICK_TRY_ASSIGN(set, check.column_integer(0));
    }
    if (set == 0)
      settings += detail::bounded_merge_settings(table) + ";";
  }
  if (settings.empty())
    return {};
  TARNWICK_TRY(database.execute("BEGIN IMMEDIATE"));
  auto done = database.execute(settings.c_str());
  if (done)
    done = database.execute("COMMIT");
  if (!done && database.in_transaction())
    (void)database.execute("ROLLBACK");
  return done;
}

}  // namespace

bool is_index_name(std::string_view vault) {
  if (vault.empty() || vault.size() > 64)
    return false;
  for (const char c : vault) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed)
      return false;
  }
  return true;
}

std::expected<std::unique_ptr<Index>, SearchError> open(const std::filesystem::path& dir,
                                                        std::string_view vault) {
  if (!is_index_name(vault))
    return std::unexpected(SearchError::not_a_vault_id(vault));
  const std::filesystem::path file = dir / (std::string(vault) + ".sqlite");

  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    return std::unexpected(SearchError::from(error));

  auto database = Database::open(
      file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!database)
    return std::unexpected(std::move(database.error()));
  database->set_busy_timeout(busy_timeout_ms);
  TARNWICK_TRY(prepare_schema(*database));
  TARNWICK_TRY_ASSIGN(auto tokenizer, detail::Tokenizer::create(*database));
  auto index = std::make_unique<Index>(std::move(*database), std::move(tokenizer));
  TARNWICK_TRY(detail::register_row_list(index->database()));
  TARNWICK_TRY(detail::prepare_companions(*index));
  TARNWICK_TRY(detail::add_phrase_weights(index->database()));
  TARNWICK_TRY(set_bounded_merges(index->database()));
  // Reads come from the mapped file; the page cache is detail/page_cache.h's.
  TARNWICK_TRY(index->database().execute(mapped_reads));
  TARNWICK_TRY(index->database().execute(detail::ordinary_cache_setting));
  // Without the second connection SQLite checkpoints on the writer's thread
  // as it always does.
  if (auto checkpointer = detail::Checkpointer::start(file, index->database()))
    index->set_checkpointer(std::move(*checkpointer));
  return index;
}

}  // namespace tarnwick::search
