// FTS5's interface object of a connection, which FTS5 hands out through a
// pointer bound to its fts5() function.
#pragma once

#include <sqlite3.h>

#include <expected>

#include "detail/database.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// Fails when the connection's FTS5 is older than version 2 of the interface.
std::expected<fts5_api*, SearchError> fts5_interface(Database& database);

}  // namespace tarnwick::search::detail
