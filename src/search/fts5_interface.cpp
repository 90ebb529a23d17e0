// FTS5's interface object; see detail/fts5_interface.h.
#include "detail/fts5_interface.h"

namespace tarnwick::search::detail {

std::expected<fts5_api*, SearchError> fts5_interface(Database& database) {
  auto statement = database.prepare("SELECT fts5(?1)");
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  fts5_api* api = nullptr;
  // SQLite's pointer passing: running `fts5(?1)` writes the interface's address into `api`, so
  // `api` must live until the statement has run. The type string must match exactly, or `api`
  // stays null.
  TARNWICK_TRY(statement->bind_pointer(1, &api, "fts5_api_ptr"));
  TARNWICK_TRY(statement->run());
  if (api == nullptr || api->iVersion < 2)
    return std::unexpected(SearchError::failed("FTS5 offers no version 2 of its interface"));
  return api;
}

}  // namespace tarnwick::search::detail
