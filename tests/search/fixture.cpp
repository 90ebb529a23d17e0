// Shared pieces of the search tests.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarnwick::search::testing {

// Gives the tests a view of a database from outside through the sqlite3 tool, and small builders
// for notes. sqlite_cli passes the SQL and the output through two files beside the database and
// removes both; a failing command fails the test but its text is still returned. fts_segments
// decodes what sqlite_cli prints.
std::string sqlite_cli(const std::filesystem::path& database, const std::string& sql) {
  const std::filesystem::path script = database.string() + ".cli.sql";
  const std::filesystem::path output = database.string() + ".cli.out";
  std::ofstream(script) << sql;
  const std::string command = "sqlite3 -batch '" + database.string() + "' < '" + script.string() +
                              "' > '" + output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::stringstream text;
  text << std::ifstream(output).rdbuf();
  std::filesystem::remove(script);
  std::filesystem::remove(output);
  EXPECT_EQ(status, 0) << sql << "\n" << text.str();
  return text.str();
}

// The path is built from the id before the id is moved away, so those two lines must keep their
// order.
SearchDocument note(std::string id, std::string title, std::string body, double updated_at) {
  SearchDocument document;
  document.path = id + ".md";
  document.id = std::move(id);
  document.title = std::move(title);
  document.body = std::move(body);
  document.updated_at = updated_at;
  return document;
}

SearchDocument flagged(SearchDocument document, bool pinned, bool favorite) {
  document.is_pinned = pinned;
  document.is_favorite = favorite;
  return document;
}

// From the structure record FTS5 keeps in its data table: a four-byte
// cookie, then the number of levels and of segments as varints.
int fts_segments(const std::filesystem::path& file) {
  const std::string hex = sqlite_cli(file, "SELECT hex(block) FROM documents_data WHERE id = 10;");
  std::vector<unsigned> bytes;
  // Two hex digits make a byte, and the newline that ends the tool's row stops the loop.
  for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
    bytes.push_back(static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  std::size_t at = 4;
  // Seven bits a byte, highest first, with the top bit set on all but the last: 81 02 gives 1 *
  // 128 + 2 = 130. Running out of bytes ends it too, with 0 if there were none.
  const auto varint = [&] {
    unsigned value = 0;
    while (at < bytes.size()) {
      const unsigned byte = bytes[at++];
      value = value << 7 | (byte & 0x7F);
      if (byte < 0x80)
        break;
    }
    return value;
  };
  (void)varint();  // levels
  return static_cast<int>(varint());
}

std::string ids_of(const std::vector<SearchHit>& hits) {
  std::string out;
  for (const auto& hit : hits)
    out += hit.id + "\n";
  return out;
}

}  // namespace tarnwick::search::testing
