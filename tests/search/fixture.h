// Shared pieces of the search tests: the sqlite3 command
// line tool as an outside reader and writer of our databases, and note
// records.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/search/records.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::search::testing {

using tarnwick::testing::TempDir;

// Runs SQL through the `sqlite3` tool on the database file and answers its
// standard output (one line per row, columns separated by "|").
std::string sqlite_cli(const std::filesystem::path& database, const std::string& sql);

SearchDocument note(std::string id, std::string title, std::string body, double updated_at);
// The document with its pinned and favourite flags set as given.
SearchDocument flagged(SearchDocument document, bool pinned, bool favorite);

// How many segments FTS5's index of the notes has in the index file, read by
// the sqlite3 tool.
int fts_segments(const std::filesystem::path& file);

// The ids of the hits, one a line, as the sqlite3 tool lists a column.
std::string ids_of(const std::vector<SearchHit>& hits);

}  // namespace tarnwick::search::testing
