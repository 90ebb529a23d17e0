// The row_list table-valued function; see detail/row_list.h.
#include "detail/row_list.h"

#include <new>
#include <string>

#include "tarnwick/errors/try.h"

namespace tarnwick::search::detail {
namespace {

// The type of the pointer bound for the list; SQLite hands it only to a
// reader that asks for this same type.
constexpr const char* pointer_type = "tarnwick_row_list";

// These two numbers are the positions of the columns in the table that connect declares.
constexpr int value_column = 0;
constexpr int list_column = 1;

// The span only refers to the caller's list, so that list must outlive the reading of it.
struct Cursor : sqlite3_vtab_cursor {
  std::span<const std::int64_t> rows;
  std::size_t at = 0;
};

// A HIDDEN column is left out of SELECT * and can be given as an argument, so row_list(?) means
// the same as list = ?. The allocation is the non-throwing kind because a C++ exception must not
// pass through SQLite's C code.
int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**) {
  const int done = sqlite3_declare_vtab(db, "CREATE TABLE x(value INTEGER, list HIDDEN)");
  if (done != SQLITE_OK)
    return done;
  *table = new (std::nothrow) sqlite3_vtab{};
  return *table ? SQLITE_OK : SQLITE_NOMEM;
}

// Serves as both xDisconnect and xDestroy, as there is no stored data to remove.
int disconnect(sqlite3_vtab* table) {
  delete table;
  return SQLITE_OK;
}

// The list must be given as `list = ?`; without it the function yields
// nothing, and a list that cannot be given yet (a column of a table joined
// after it) makes the plan unusable.
int best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.iColumn != list_column || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ)
      continue;
    if (!constraint.usable)
      return SQLITE_CONSTRAINT;
    // An argvIndex of 1 makes the list arrive in filter as values[0]. With omit SQLite is asked
    // not to test list = ? again on each row; that test would fail, since column gives null for
    // the list.
    info->aConstraintUsage[i].argvIndex = 1;
    info->aConstraintUsage[i].omit = 1;
    // Carried to filter as its index_number: 1 means that a list was given, 0 that there is none.
    info->idxNum = 1;
    info->estimatedCost = 1;
    // A fixed guess; the length of the list is not looked at while planning.
    info->estimatedRows = 100;
    return SQLITE_OK;
  }
  info->idxNum = 0;
  info->estimatedCost = 1;
  info->estimatedRows = 0;
  return SQLITE_OK;
}

int open_cursor(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  *cursor = new (std::nothrow) Cursor{};
  return *cursor ? SQLITE_OK : SQLITE_NOMEM;
}

int close_cursor(sqlite3_vtab_cursor* cursor) {
  // The cast back is needed: the base has no virtual destructor, so the cursor must be deleted as
  // its own type.
  delete static_cast<Cursor*>(cursor);
  return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* base, int index_number, const char*, int, sqlite3_value** values) {
  auto* cursor = static_cast<Cursor*>(base);
  // In a join one cursor can be filtered many times, so each call starts again from an empty list
  // at position 0.
  cursor->rows = {};
  cursor->at = 0;
  if (index_number == 1) {
    // SQLite gives null for a value that is not a pointer bound under this type, such as a plain
    // number, and the list then stays empty.
    if (const auto* list =
            static_cast<const RowList*>(sqlite3_value_pointer(values[0], pointer_type)))
      cursor->rows = list->rows;
  }
  return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* cursor) {
  ++static_cast<Cursor*>(cursor)->at;
  return SQLITE_OK;
}

// SQLite asks this after filter and after each next, before it reads a column, so column can index
// the list without a check.
int at_end(sqlite3_vtab_cursor* base) {
  const auto* cursor = static_cast<Cursor*>(base);
  return cursor->at >= cursor->rows.size();
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  const auto* cursor = static_cast<Cursor*>(base);
  if (column == value_column)
    sqlite3_result_int64(context, cursor->rows[cursor->at]);
  else
    sqlite3_result_null(context);
  return SQLITE_OK;
}

// The rowid is the position and not the value: in the list 40, 12 the value 12 has rowid 1.
// Repeated values thus still have distinct rowids.
int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  *out = static_cast<sqlite3_int64>(static_cast<Cursor*>(base)->at);
  return SQLITE_OK;
}

// Eponymous only: no xCreate, so that no table of this module can be made.
constexpr sqlite3_module row_list_module = {
    .iVersion = 0,
    .xCreate = nullptr,
    .xConnect = connect,
    .xBestIndex = best_index,
    .xDisconnect = disconnect,
    .xDestroy = disconnect,
    .xOpen = open_cursor,
    .xClose = close_cursor,
    .xFilter = filter,
    .xNext = next,
    .xEof = at_end,
    .xColumn = column,
    .xRowid = rowid,
};

}  // namespace

// Modules belong to one connection, so this must run before a statement that names row_list is
// prepared on it. The module is a constant with no data of its own, hence no client pointer and no
// destructor.
std::expected<void, SearchError> register_row_list(Database& database) {
  if (sqlite3_create_module_v2(database.handle(), "row_list", &row_list_module, nullptr, nullptr) !=
      SQLITE_OK)
    return std::unexpected(database.failure());
  return {};
}

// The list is not copied here, so it must stay alive and in place as long as the statement may
// run. The const is cast away only for the binding; filter reads the list as const again.
std::expected<void, SearchError> bind_rows(Statement& statement, int index, const RowList& list) {
  return statement.bind_pointer(index, const_cast<RowList*>(&list), pointer_type);
}

// For reads that must meet one expected row: if row 7 is wanted and the read ends or yields row 9,
// the call fails with the caller's message. The column is the position of the row number in the
// result.
std::expected<void, SearchError> step_to_row(Statement& read, int column, std::int64_t row,
                                             std::string_view vanished) {
  TARNWICK_TRY_ASSIGN(const bool found, read.step());
  std::int64_t read_row = 0;
  if (found) {
    TARNWICK_TRY_ASSIGN(read_row, read.column_integer(column));
  }
  if (!found || read_row != row)
    return std::unexpected(SearchError::failed(std::string(vanished)));
  return {};
}

}  // namespace tarnwick::search::detail
