// The companion tables of the index; see detail/companions.h.
#include "detail/companions.h"

#include <array>

#include "detail/trigrams.h"
#include "detail/words.h"

namespace tarnwick::search::detail {
namespace {

// Builds the tables that stand beside `documents` and rebuilds them whole when their make has
// changed. prepare_companions() compares the SQL that SQLite has stored for each table with the
// text listed here; if one differs, it drops them all, creates them again and calls fill() within
// one write transaction. fill() reads the documents in rowid order, writes a row of keys for each
// and gathers the words in a BulkWords, which a WordWriter stores at the end. The trigrams are
// checked before this and dropped along with the companions.
struct Table {
  std::string_view name;
  // As SQLite keeps it in its schema, which tells a table of this make.
  std::string_view create;
};

// Each text serves both to create its table and to recognise it later, compared character by
// character. Changing even the spacing of one entry therefore causes a rebuild of all six in an
// existing index.
constexpr std::array<Table, 6> tables = {{
    {"document_rows",
     "CREATE TABLE document_rows (\n"
     "    document_id TEXT PRIMARY KEY,\n"
     "    row INTEGER NOT NULL\n"
     ") WITHOUT ROWID"},
    {"document_keys",
     "CREATE TABLE document_keys (\n"
     "    row INTEGER PRIMARY KEY,\n"
     "    is_pinned INTEGER NOT NULL,\n"
     "    is_favorite INTEGER NOT NULL,\n"
     "    updated_at REAL NOT NULL,\n"
     "    is_locked INTEGER NOT NULL,\n"
     "    has_tags INTEGER NOT NULL,\n"
     "    has_links INTEGER NOT NULL,\n"
     "    words INTEGER NOT NULL\n"
     ")"},
    {"document_terms",
     "CREATE TABLE document_terms (\n"
     "    term BLOB NOT NULL,\n"
     "    first_row INTEGER NOT NULL,\n"
     "    last_row INTEGER NOT NULL,\n"
     "    postings BLOB NOT NULL,\n"
     "    PRIMARY KEY (term, first_row)\n"
     ") WITHOUT ROWID"},
    {"document_term_tails",
     "CREATE TABLE document_term_tails (\n"
     "    term BLOB PRIMARY KEY,\n"
     "    first_row INTEGER NOT NULL,\n"
     "    last_row INTEGER NOT NULL,\n"
     "    postings BLOB NOT NULL\n"
     ") WITHOUT ROWID"},
    {"document_recent_terms",
     "CREATE TABLE document_recent_terms (\n"
     "    row INTEGER PRIMARY KEY,\n"
     "    terms BLOB NOT NULL\n"
     ")"},
    {"document_term_state",
     "CREATE TABLE document_term_state (\n"
     "    next_row INTEGER NOT NULL,\n"
     "    merged_rows INTEGER NOT NULL,\n"
     "    dead_rows INTEGER NOT NULL,\n"
     "    sweep_term BLOB NOT NULL,\n"
     "    sweep_row INTEGER NOT NULL,\n"
     "    sweep_tails INTEGER NOT NULL,\n"
     "    merging_rows INTEGER NOT NULL,\n"
     "    merge_term BLOB NOT NULL\n"
     ")"},
}};

std::expected<bool, SearchError> all_of_this_make(Database& database) {
  for (const Table& table : tables) {
    TARNWICK_TRY_ASSIGN(const auto sql, database.table_sql(table.name));
    // A table that does not exist yields nullopt, which is unequal to any text, so a new index is
    // built the same way as an outdated one.
    if (sql != table.create)
      return false;
  }
  return true;
}

// Fills the companions from the rows of `documents`, which keep their rowids.
std::expected<void, SearchError> fill(Index& index) {
  Database& database = index.database();
  // Keeps the newest row of each document id: of rowids 3 and 8 with the same id, 3 goes. The id
  // is the primary key of document_rows, so a duplicate would make the next insert fail.
  TARNWICK_TRY(
      database.execute("DELETE FROM documents WHERE rowid NOT IN "
                       "(SELECT max(rowid) FROM documents GROUP BY document_id)"));
  TARNWICK_TRY(database.execute(
      "INSERT INTO document_rows(document_id, row) SELECT document_id, rowid FROM documents"));
  // The values follow the column order of document_term_state: next_row starts at 1, the counters
  // at 0 and both terms as empty blobs.
  TARNWICK_TRY(
      database.execute("INSERT INTO document_term_state VALUES (1, 0, 0, x'', 0, 0, 0, x'')"));
  // The code below goes by these positions: 0 is the rowid, the text columns start at 1, and the
  // flags are 6, 7 and 9 with updated_at at 8 between them. The order by rowid lets next_row end
  // up past the highest row.
  auto select = database.prepare(
      "SELECT rowid, relative_path, title, tags, wiki_links, body, is_pinned, is_favorite,"
      " updated_at, is_locked FROM documents ORDER BY rowid");
  if (!select)
    return std::unexpected(std::move(select.error()));
  auto keys = database.prepare(
      "INSERT INTO document_keys(row, is_pinned, is_favorite, updated_at, is_locked, has_tags,"
      " has_links, words) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!keys)
    return std::unexpected(std::move(keys.error()));
  TARNWICK_TRY_ASSIGN(Tokenizer tokenizer, Tokenizer::create(database));
  BulkWords bulk(std::move(tokenizer));
  WordState state;
  for (;;) {
    TARNWICK_TRY_ASSIGN(const bool more, select->step());
    if (!more)
      break;
    TARNWICK_TRY_ASSIGN(const std::int64_t row, select->column_integer(0));
    // The views point into SQLite's memory and last until the next step of `select`, so they are
    // used up within this pass.
    std::array<std::string_view, word_columns> columns;
    for (std::size_t c = 0; c < word_columns; ++c) {
      TARNWICK_TRY_ASSIGN(columns[c], select->column_text_view(static_cast<int>(c) + 1));
    }
    TARNWICK_TRY_ASSIGN(const std::uint32_t words, bulk.add(row, columns));
    // SQLite refuses new bindings on a statement that has run and has not been reset.
    keys->reset();
    TARNWICK_TRY(keys->bind_integer(1, row));
    // Columns 6 and 7 go to parameters 2 and 3, and column 9 to parameter 5, because updated_at
    // takes 4.
    for (const int column : {6, 7, 9}) {
      TARNWICK_TRY_ASSIGN(const std::int64_t flag, select->column_integer(column));
      TARNWICK_TRY(keys->bind_integer(column == 9 ? 5 : column - 4, flag));
    }
    TARNWICK_TRY_ASSIGN(const double updated_at, select->column_real(8));
    TARNWICK_TRY(keys->bind_real(4, updated_at));
    // Entries 2 and 3 are the tags and the wiki links, counted from relative_path as 0.
    TARNWICK_TRY(keys->bind_integer(6, !columns[2].empty()));
    TARNWICK_TRY(keys->bind_integer(7, !columns[3].empty()));
    TARNWICK_TRY(keys->bind_integer(8, words));
    TARNWICK_TRY(keys->run());
    state.next_row = row + 1;
  }
  // Prepared after the loop, so that it is given the state with the final next_row.
  TARNWICK_TRY_ASSIGN(WordWriter writer, WordWriter::prepare(database, state));
  return writer.finish_bulk(bulk);
}

}  // namespace

std::expected<void, SearchError> prepare_companions(Index& index) {
  Database& database = index.database();
  // Runs even when the tables turn out to be current, as the early return comes after it.
  TARNWICK_TRY(check_trigrams(database));
  TARNWICK_TRY_ASSIGN(const bool current, all_of_this_make(database));
  if (current)
    return {};
  return write_transaction(database, [&]() -> std::expected<void, SearchError> {
    // The create statements have no IF NOT EXISTS, so a table left from another make has to go
    // first.
    TARNWICK_TRY(drop_companions(database));
    for (const Table& table : tables)
      TARNWICK_TRY(database.execute(std::string(table.create).c_str()));
    return fill(index);
  });
}

// Works on any subset of the tables, none included, and then drops the trigrams too.
std::expected<void, SearchError> drop_companions(Database& database) {
  for (const Table& table : tables)
    TARNWICK_TRY(database.execute(("DROP TABLE IF EXISTS " + std::string(table.name)).c_str()));
  return drop_trigrams(database);
}

}  // namespace tarnwick::search::detail
