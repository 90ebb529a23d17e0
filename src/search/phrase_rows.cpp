// The rows of a phrase of several words; see detail/phrase_rows.h.
#include "detail/phrase_rows.h"

#include <algorithm>
#include <array>

#include "detail/fts5_interface.h"
#include "detail/words.h"

namespace tarnwick::search::detail {
namespace {

// matches_sql spells this name out too, so the two must change together.
constexpr const char* function_name = "phrase_weight";
// An FTS5 auxiliary function runs only inside a full-text query on its table, so the weight is
// asked for beside the MATCH. No order is requested, which is why phrase_matches checks the order
// of the rows itself.
constexpr std::string_view matches_sql =
    "SELECT rowid, phrase_weight(documents) FROM documents WHERE documents MATCH ?";

// The weights of the columns of `documents`, in its order: document_id,
// then the columns of the store (relative_path to body), then the keys.
constexpr std::array<std::uint32_t, 10> table_weights = {0,
                                                         column_weights[0],
                                                         column_weights[1],
                                                         column_weights[2],
                                                         column_weights[3],
                                                         column_weights[4],
                                                         0,
                                                         0,
                                                         0,
                                                         0};

// phrase_weight(documents): the matches of the expression's phrases in the
// row, each weighed by its column.
void phrase_weight(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                   sqlite3_value**) {
  int instances = 0;
  int code = api->xInstCount(fts, &instances);
  sqlite3_int64 weighted = 0;
  // A failing xInst ends the loop through the condition, and the partial sum is then dropped for
  // the error code below. A row with the phrase twice in its title (column 2) and once in its body
  // (column 5) weighs 2 * column_weights[1] + column_weights[4].
  for (int i = 0; code == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    code = api->xInst(fts, i, &phrase, &column, &offset);
    if (code == SQLITE_OK && column >= 0 && static_cast<std::size_t>(column) < table_weights.size())
      weighted += table_weights[static_cast<std::size_t>(column)];
  }
  if (code != SQLITE_OK) {
    sqlite3_result_error_code(context, code);
    return;
  }
  sqlite3_result_int64(context, weighted);
}

}  // namespace

// FTS5 functions belong to one connection, so this must run on a connection before matches_sql is
// prepared there.
std::expected<void, SearchError> add_phrase_weights(Database& database) {
  TARNWICK_TRY_ASSIGN(fts5_api * api, fts5_interface(database));
  if (api->xCreateFunction(api, function_name, nullptr, phrase_weight, nullptr) != SQLITE_OK)
    return std::unexpected(database.failure());
  return {};
}

std::expected<void, SearchError> phrase_matches(Index& index, const RowTable& live,
                                                std::string_view expression,
                                                std::vector<Counted>& rows) {
  rows.clear();
  TARNWICK_TRY_ASSIGN(Statement * select, index.statement(matches_sql));
  TARNWICK_TRY(select->bind_text(1, expression));
  bool ascending = true;
  for (;;) {
    TARNWICK_TRY_ASSIGN(const bool more, select->step());
    if (!more)
      break;
    TARNWICK_TRY_ASSIGN(const std::int64_t row, select->column_integer(0));
    TARNWICK_TRY_ASSIGN(const std::int64_t weighted, select->column_integer(1));
    // Rows whose matches weigh nothing are left out, as are rows that the caller's table does not
    // hold.
    if (weighted <= 0 || live.find(row) == nullptr)
      continue;
    // Rows 3, 7, 5 clear the flag at 5, because 7 < 5 is false; once cleared it stays so.
    ascending = ascending && (rows.empty() || rows.back().row < row);
    rows.push_back({row, static_cast<std::uint64_t>(weighted)});
  }
  // SQLite refuses new bindings on a statement that has run and was not reset.
  select->reset();
  // The result is in ascending row order either way; the sort is paid for only when the query gave
  // another order.
  if (!ascending)
    std::sort(rows.begin(), rows.end(),
              [](const Counted& a, const Counted& b) { return a.row < b.row; });
  return {};
}

}  // namespace tarnwick::search::detail
