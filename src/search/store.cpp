// Writing the index: one row per note, replaced by id, removed by id, or the
// whole content replaced in one transaction.
#include <unordered_map>

#include "detail/operations.h"

namespace tarnwick::search::detail {
namespace {

constexpr std::string_view insert_row =
    "INSERT INTO documents(\n"
    "    document_id, relative_path, title, tags, wiki_links, body,\n"
    "    updated_at, is_favorite, is_pinned, is_locked\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view delete_by_id = "DELETE FROM documents WHERE document_id = ?";

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i)
      out += ' ';
    out += parts[i];
  }
  return out;
}

// The ten values of a note's row, bound in column order.
std::expected<void, SearchError> bind_insert_values(Statement& statement,
                                                    const SearchDocument& document) {
  SEARCH_TRY(statement.bind_text(1, document.id));
  SEARCH_TRY(statement.bind_text(2, document.path));
  SEARCH_TRY(statement.bind_text(3, document.title));
  SEARCH_TRY(statement.bind_text(4, joined(document.tags)));
  SEARCH_TRY(statement.bind_text(5, joined(document.wiki_links)));
  SEARCH_TRY(statement.bind_text(6, document.body));
  SEARCH_TRY(statement.bind_real(7, document.updated_at));
  SEARCH_TRY(statement.bind_integer(8, document.is_favorite ? 1 : 0));
  SEARCH_TRY(statement.bind_integer(9, document.is_pinned ? 1 : 0));
  SEARCH_TRY(statement.bind_integer(10, document.is_locked ? 1 : 0));
  return {};
}

std::expected<void, SearchError> insert(Statement& statement, const SearchDocument& document) {
  SEARCH_TRY(bind_insert_values(statement, document));
  auto done = statement.run();
  statement.reset();
  return done;
}

// Ends a failed transaction; the index is then as before it began.
std::expected<void, SearchError> roll_back(Database& database, SearchError error) {
  if (database.in_transaction())
    (void)database.execute("ROLLBACK");
  return std::unexpected(std::move(error));
}

std::expected<void, SearchError> replace_row(Database& database, const SearchDocument& document) {
  auto remove = database.prepare(delete_by_id);
  if (!remove)
    return std::unexpected(std::move(remove.error()));
  SEARCH_TRY(remove->bind_text(1, document.id));
  SEARCH_TRY(remove->run());
  auto statement = database.prepare(insert_row);
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  return insert(*statement, document);
}

// Of several documents with one id, the last one given stands (as if each had
// been upserted in turn); the others are left out.
std::expected<void, SearchError> insert_all(Database& database,
                                            const std::vector<SearchDocument>& documents) {
  std::unordered_map<std::string_view, std::size_t> last_of_id;
  last_of_id.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i)
    last_of_id[documents[i].id] = i;

  auto statement = database.prepare(insert_row);
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (last_of_id[documents[i].id] != i)
      continue;
    if (auto done = insert(*statement, documents[i]); !done)
      return done;
  }
  return {};
}

}  // namespace

std::expected<void, SearchError> upsert_document(Database& database,
                                                 const SearchDocument& document) {
  if (auto begun = database.execute("BEGIN DEFERRED"); !begun)
    return roll_back(database, std::move(begun.error()));
  if (auto written = replace_row(database, document); !written)
    return roll_back(database, std::move(written.error()));
  if (auto committed = database.execute("COMMIT"); !committed)
    return roll_back(database, std::move(committed.error()));
  return {};
}

std::expected<void, SearchError> remove_document(Database& database, std::string_view id) {
  auto statement = database.prepare(delete_by_id);
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  SEARCH_TRY(statement->bind_text(1, id));
  return statement->run();
}

std::expected<void, SearchError> rebuild_index(Database& database,
                                               const std::vector<SearchDocument>& documents) {
  if (auto begun = database.execute("BEGIN DEFERRED"); !begun)
    return roll_back(database, std::move(begun.error()));
  if (auto cleared = database.execute("DELETE FROM documents"); !cleared)
    return roll_back(database, std::move(cleared.error()));
  if (auto written = insert_all(database, documents); !written)
    return roll_back(database, std::move(written.error()));
  if (auto committed = database.execute("COMMIT"); !committed)
    return roll_back(database, std::move(committed.error()));
  // Merge the index segments into one.
  return database.execute("INSERT INTO documents(documents) VALUES('optimize')");
}

}  // namespace tarnwick::search::detail
