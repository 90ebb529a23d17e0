// A thin owner of one SQLite connection and its prepared statements. Every
// failure comes back as SearchError "failed" carrying SQLite's own message.
// Values only ever reach SQL through the bind calls.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "tarnwick/errors/try.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search {

class Statement {
 public:
  std::expected<void, SearchError> bind_text(int index, std::string_view text);
  std::expected<void, SearchError> bind_real(int index, double value);
  std::expected<void, SearchError> bind_integer(int index, std::int64_t value);
  std::expected<void, SearchError> bind_blob(int index, std::string_view bytes);
  // A pointer handed to an SQL function that asks for one of this type.
  std::expected<void, SearchError> bind_pointer(int index, void* pointer, const char* type);

  // True while a row is available, false once the statement is done.
  std::expected<bool, SearchError> step();
  // Runs the statement to its end (for statements without rows).
  std::expected<void, SearchError> run();
  // Ready for the next set of bindings.
  void reset();
  // Ready to run again with the same bindings.
  void rewind() { sqlite3_reset(statement_.get()); }

  // Typed column reads of the current row. A value of another type (a number
  // where text is read, NULL anywhere) is a failure; a real column accepts an
  // integer value.
  std::expected<std::string, SearchError> column_text(int index) const;
  std::expected<double, SearchError> column_real(int index) const;
  std::expected<std::int64_t, SearchError> column_integer(int index) const;
  // Text (or, for column_bytes, blob) bytes of the current row, valid until
  // the next step or reset; no copy is made.
  std::expected<std::string_view, SearchError> column_text_view(int index) const;
  std::expected<std::string_view, SearchError> column_bytes(int index) const;

 private:
  friend class Database;
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  SearchError failure() const;
  SearchError wrong_type(int index, int found) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

class Database {
 public:
  // sqlite3_open_v2 with the given flags; the handle is closed again when the
  // open fails.
  static std::expected<Database, SearchError> open(const std::filesystem::path& file, int flags);

  std::expected<Statement, SearchError> prepare(std::string_view sql);
  // Runs a batch of statements without parameters.
  std::expected<void, SearchError> execute(const char* sql);
  // True while an explicit transaction is open.
  bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

  void set_busy_timeout(int milliseconds) { sqlite3_busy_timeout(db_.get(), milliseconds); }
  // The statement that made a table, or nullopt when there is no such table.
  std::expected<std::optional<std::string>, SearchError> table_sql(std::string_view name);
  // The rowid of the latest successful INSERT on this connection.
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }
  sqlite3* handle() const { return db_.get(); }

  // The connection's latest error as "failed".
  SearchError failure() const;

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Close> db_;
};

// Runs `work` in a transaction that holds the write lock from its start,
// rolled back when it fails.
template <class Work>
std::expected<void, SearchError> write_transaction(Database& database, Work work) {
  TARNWICK_TRY(database.execute("BEGIN IMMEDIATE"));
  auto done = [&]() -> std::expected<void, SearchError> {
    TARNWICK_TRY(work());
    return database.execute("COMMIT");
  }();
  if (!done && database.in_transaction())
    (void)database.execute("ROLLBACK");
  return done;
}

}  // namespace tarnwick::search
