// Shared pieces of the search tests: a temporary folder, the sqlite3 command
// line tool as an outside reader and writer of our databases, and note
// records.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/search/records.h"

namespace tarnwick::search::testing {

// A fresh folder under the system's temporary folder, removed again.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs SQL through the `sqlite3` tool on the database file and answers its
// standard output (one line per row, columns separated by "|").
std::string sqlite_cli(const std::filesystem::path& database, const std::string& sql);

SearchDocument note(std::string id, std::string title, std::string body, double updated_at);

}  // namespace tarnwick::search::testing
