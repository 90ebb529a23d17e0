// The SQLite connection and statement owners.
#include "detail/database.h"

namespace tarnwick::search {
namespace {

// Wraps SQLite connections and prepared statements so that errors come back as SearchError values.
// Database::open() makes the connection and prepare() a Statement on it, which is bound, stepped,
// read column by column and reset before it is used again. Parameters count from 1 and columns
// from 0. A Statement keeps the raw connection pointer for its error messages, so the Database has
// to outlive it. The column readers look at the stored type first and report a mismatch rather
// than let SQLite convert the value.
std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

// The message is that of the latest call on the connection, so it has to be fetched before another
// call replaces it.
SearchError Statement::failure() const {
  return SearchError::failed(sqlite3_errmsg(db_));
}

// A NULL in the column named title at index 2 reads: Invalid column type Null at index: 2, name:
// title. SQLite may return no name when memory runs out, hence the question mark.
SearchError Statement::wrong_type(int index, int found) const {
  const char* name = sqlite3_column_name(statement_.get(), index);
  return SearchError::failed("Invalid column type " + std::string(type_name(found)) +
                             " at index: " + std::to_string(index) +
                             ", name: " + (name ? name : "?"));
}

// SQLITE_TRANSIENT has SQLite copy the text at once, so the caller's buffer may go after the call.
// A view whose data pointer is null binds NULL, not an empty text.
std::expected<void, SearchError> Statement::bind_text(int index, std::string_view text) {
  if (sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK)
    return std::unexpected(failure());
  return {};
}

std::expected<void, SearchError> Statement::bind_real(int index, double value) {
  if (sqlite3_bind_double(statement_.get(), index, value) != SQLITE_OK)
    return std::unexpected(failure());
  return {};
}

std::expected<void, SearchError> Statement::bind_integer(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK)
    return std::unexpected(failure());
  return {};
}

std::expected<void, SearchError> Statement::bind_blob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob64(statement_.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    return std::unexpected(failure());
  return {};
}

// No destructor is passed, so the caller keeps ownership and the object must live as long as the
// statement can use it. SQLite keeps the type string by pointer as well, so it should be a
// literal. Plain SQL sees the value as NULL.
std::expected<void, SearchError> Statement::bind_pointer(int index, void* pointer,
                                                         const char* type) {
  if (sqlite3_bind_pointer(statement_.get(), index, pointer, type, nullptr) != SQLITE_OK)
    return std::unexpected(failure());
  return {};
}

// True means a row is ready to read, false that the statement has finished. Views taken from the
// row before are no longer valid.
std::expected<bool, SearchError> Statement::step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW)
    return true;
  if (code == SQLITE_DONE)
    return false;
  return std::unexpected(failure());
}

// Steps to the end and drops any rows on the way.
std::expected<void, SearchError> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row)
      return std::unexpected(std::move(row.error()));
    if (!*row)
      return {};
  }
}

// The result of sqlite3_reset is ignored because it repeats the error of the last step. Bindings
// survive a reset, so they are cleared apart; a parameter not bound again is then NULL.
void Statement::reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
}

std::expected<std::string, SearchError> Statement::column_text(int index) const {
  const int type = sqlite3_column_type(statement_.get(), index);
  if (type != SQLITE_TEXT)
    return std::unexpected(wrong_type(index, type));
  // The text is fetched before its size, the order SQLite asks for, so that the size is that of
  // the UTF-8 form. Taking the size also keeps any NUL inside the text.
  const auto* text = sqlite3_column_text(statement_.get(), index);
  const int size = sqlite3_column_bytes(statement_.get(), index);
  if (text == nullptr)
    return std::unexpected(failure());
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// Saves the copy that column_text makes, but the view lasts only until the statement is stepped,
// reset or finalized.
std::expected<std::string_view, SearchError> Statement::column_text_view(int index) const {
  const int type = sqlite3_column_type(statement_.get(), index);
  if (type != SQLITE_TEXT)
    return std::unexpected(wrong_type(index, type));
  const unsigned char* text = sqlite3_column_text(statement_.get(), index);
  const int size = sqlite3_column_bytes(statement_.get(), index);
  if (text == nullptr && size != 0)
    return std::unexpected(failure());
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::expected<std::string_view, SearchError> Statement::column_bytes(int index) const {
  const int type = sqlite3_column_type(statement_.get(), index);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB)
    return std::unexpected(wrong_type(index, type));
  // Each type is read by its own function, so no conversion takes place.
  const void* bytes = type == SQLITE_TEXT
                          ? static_cast<const void*>(sqlite3_column_text(statement_.get(), index))
                          : sqlite3_column_blob(statement_.get(), index);
  const int size = sqlite3_column_bytes(statement_.get(), index);
  // SQLite returns a null pointer for an empty blob; with size 0 that is an empty view and not an
  // error.
  if (bytes == nullptr && size != 0)
    return std::unexpected(failure());
  return std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::expected<double, SearchError> Statement::column_real(int index) const {
  const int type = sqlite3_column_type(statement_.get(), index);
  // A number stored as an integer is accepted and widened, so 5 reads as 5.0; column_integer does
  // not take a real in return.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return std::unexpected(wrong_type(index, type));
  return sqlite3_column_double(statement_.get(), index);
}

std::expected<std::int64_t, SearchError> Statement::column_integer(int index) const {
  const int type = sqlite3_column_type(statement_.get(), index);
  if (type != SQLITE_INTEGER)
    return std::unexpected(wrong_type(index, type));
  return sqlite3_column_int64(statement_.get(), index);
}

std::expected<Database, SearchError> Database::open(const std::filesystem::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // SQLite usually hands out a connection even when opening fails. It is owned before the code is
  // checked, so that it is closed on that path and can still supply its message.
  Database database(raw);
  if (code != SQLITE_OK) {
    // Without a connection there is nothing to ask, so the text comes from the code alone.
    if (raw == nullptr)
      return std::unexpected(SearchError::failed(sqlite3_errstr(code)));
    return std::unexpected(database.failure());
  }
  return database;
}

// The size is passed along, so the SQL need not end in a NUL. Only the first statement in it is
// compiled, as the tail is not asked for.
std::expected<Statement, SearchError> Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(failure());
  }
  return Statement(db_.get(), raw);
}

// Runs all statements in the text, separated by semicolons, and ignores their rows.
std::expected<void, SearchError> Database::execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before the message is freed, since SQLite owns that buffer.
    std::string text = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    return std::unexpected(SearchError::failed(std::move(text)));
  }
  return {};
}

// Looks among all schema entries, not just tables. No entry gives nullopt; one without SQL, such
// as an automatic index, gives the type error of column_text.
std::expected<std::optional<std::string>, SearchError> Database::table_sql(std::string_view name) {
  auto statement = prepare("SELECT sql FROM sqlite_master WHERE name = ?");
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  TARNWICK_TRY(statement->bind_text(1, name));
  TARNWICK_TRY_ASSIGN(const bool found, statement->step());
  if (!found)
    return std::nullopt;
  TARNWICK_TRY_ASSIGN(std::string sql, statement->column_text(0));
  return sql;
}

SearchError Database::failure() const {
  return SearchError::failed(sqlite3_errmsg(db_.get()));
}

}  // namespace tarnwick::search
