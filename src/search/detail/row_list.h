// `row_list`, a table-valued function over rowids that the caller holds in
// memory: `SELECT value FROM row_list(?1)`, with a RowList bound to ?1 by
// bind_rows, yields them in the list's order. One statement then reads many
// rows of a table by rowid in the order the caller wants (the list kept
// outside by a CROSS JOIN), where a statement per row would pay its start,
// its reset and its new bindings every time.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "detail/database.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

struct RowList {
  std::span<const std::int64_t> rows;
};

// Makes row_list known to the connection.
std::expected<void, SearchError> register_row_list(Database& database);

// Binds `list` (which must outlive the statement's steps) to parameter
// `index`, for a row_list in the statement.
std::expected<void, SearchError> bind_rows(Statement& statement, int index, const RowList& list);

// Steps `read`, a statement over a bound list whose column `column` is the
// list's value, to its next row, which must be `row`: a row of the list the
// table no longer holds (removed meanwhile) fails with `vanished`.
std::expected<void, SearchError> step_to_row(Statement& read, int column, std::int64_t row,
                                             std::string_view vanished);

// Resets a statement that reads a bound list when it goes out of scope, its
// bindings cleared, so that the pointer bound never outlives the list.
class ResetAtScopeEnd {
 public:
  explicit ResetAtScopeEnd(Statement& statement) : statement_(statement) {}
  ResetAtScopeEnd(const ResetAtScopeEnd&) = delete;
  ResetAtScopeEnd& operator=(const ResetAtScopeEnd&) = delete;
  ~ResetAtScopeEnd() { statement_.reset(); }

 private:
  Statement& statement_;
};

}  // namespace tarnwick::search::detail
