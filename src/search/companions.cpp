// The companion tables of the index; see detail/companions.h.
#include "detail/companions.h"

#include <set>

#include "tarnwick/search/query.h"
#include "tarnwick/search/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::detail {
namespace {

constexpr const char* create_rows =
    "CREATE TABLE IF NOT EXISTS document_rows (\n"
    "    document_id TEXT PRIMARY KEY,\n"
    "    row INTEGER NOT NULL\n"
    ") WITHOUT ROWID";
// As SQLite keeps it in its schema: a table made by another version of this
// code (other pieces) is dropped on open and built again.
constexpr std::string_view create_trigrams =
    "CREATE VIRTUAL TABLE document_trigrams USING fts5(\n"
    "    pieces,\n"
    "    content = '',\n"
    "    detail = 'none',\n"
    "    tokenize = 'trigram case_sensitive 1'\n"
    ")";

// The watermark of the trigram table: it holds exactly the existing rows of
// `documents` up to this rowid.
constexpr const char* create_progress =
    "CREATE TABLE document_trigram_progress (covered INTEGER NOT NULL);\n"
    "INSERT INTO document_trigram_progress(covered) VALUES (0)";
constexpr std::string_view update_progress_sql = "UPDATE document_trigram_progress SET covered = ?";
// One step of the build reads about this much note text (some 0.2 s of work
// on a desktop machine), and always at least one note.
constexpr std::size_t batch_bytes = std::size_t{1} << 20;

constexpr std::string_view insert_document_sql =
    "INSERT INTO documents(\n"
    "    document_id, relative_path, title, tags, wiki_links, body,\n"
    "    updated_at, is_favorite, is_pinned, is_locked\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view insert_trigrams_sql =
    "INSERT INTO document_trigrams(rowid, pieces) VALUES (?, ?)";
constexpr std::string_view forget_trigrams_sql =
    "INSERT INTO document_trigrams(document_trigrams, rowid, pieces) VALUES ('delete', ?, ?)";
constexpr std::string_view insert_row_sql =
    "INSERT OR REPLACE INTO document_rows(document_id, row) VALUES (?, ?)";
constexpr const char* create_keys =
    "CREATE TABLE IF NOT EXISTS document_keys (\n"
    "    row INTEGER PRIMARY KEY,\n"
    "    is_pinned INTEGER NOT NULL,\n"
    "    is_favorite INTEGER NOT NULL,\n"
    "    updated_at REAL NOT NULL\n"
    ")";
constexpr std::string_view insert_keys_sql =
    "INSERT OR REPLACE INTO document_keys(row, is_pinned, is_favorite, updated_at)"
    " VALUES (?, ?, ?, ?)";

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i)
      out += ' ';
    out += parts[i];
  }
  return out;
}

// The statement that made a table, or nullopt when there is no such table.
std::expected<std::optional<std::string>, SearchError> table_sql(Database& database,
                                                                 std::string_view name) {
  auto statement = database.prepare("SELECT sql FROM sqlite_master WHERE name = ?");
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  TARNWICK_TRY(statement->bind_text(1, name));
  TARNWICK_TRY_ASSIGN(const bool found, statement->step());
  if (!found)
    return std::nullopt;
  TARNWICK_TRY_ASSIGN(std::string sql, statement->column_text(0));
  return sql;
}

std::expected<bool, SearchError> table_exists(Database& database, std::string_view name) {
  TARNWICK_TRY_ASSIGN(const auto sql, table_sql(database, name));
  return sql.has_value();
}

// The folded texts of a row of `documents` read back as stored: path, title,
// tags, links and body in the columns from `first` on.
std::expected<std::string, SearchError> stored_folded_texts(Statement& select, int first = 0) {
  std::string texts[5];
  for (int column = 0; column < 5; ++column) {
    auto value = select.column_text(first + column);
    if (!value)
      return std::unexpected(std::move(value.error()));
    texts[column] = std::move(*value);
  }
  return folded_texts(texts[1], texts[0], texts[2], texts[3], texts[4]);
}

// Fills `document_rows` of a database made before it.
std::expected<void, SearchError> fill_rows(Database& database) {
  TARNWICK_TRY(
      database.execute("DELETE FROM documents WHERE rowid NOT IN "
                       "(SELECT max(rowid) FROM documents GROUP BY document_id)"));
  return database.execute(
      "INSERT INTO document_rows(document_id, row) SELECT document_id, rowid FROM documents");
}

// Fills `document_keys` of a database made before it.
std::expected<void, SearchError> fill_keys(Database& database) {
  return database.execute(
      "INSERT INTO document_keys(row, is_pinned, is_favorite, updated_at)"
      " SELECT rowid, is_pinned, is_favorite, updated_at FROM documents");
}

// Extends `document_trigrams` over the rows after `covered`, in rowid order,
// by one step; answers the new watermark.
std::expected<std::int64_t, SearchError> index_batch(Database& database, std::int64_t covered) {
  auto select = database.prepare(
      "SELECT relative_path, title, tags, wiki_links, body, rowid FROM documents"
      " WHERE rowid > ? ORDER BY rowid");
  if (!select)
    return std::unexpected(std::move(select.error()));
  TARNWICK_TRY(select->bind_integer(1, covered));
  auto insert = database.prepare(insert_trigrams_sql);
  if (!insert)
    return std::unexpected(std::move(insert.error()));
  std::size_t bytes = 0;
  while (bytes < batch_bytes) {
    auto row = select->step();
    if (!row)
      return std::unexpected(std::move(row.error()));
    if (!*row)
      break;
    auto folded = stored_folded_texts(*select);
    if (!folded)
      return std::unexpected(std::move(folded.error()));
    auto rowid = select->column_integer(5);
    if (!rowid)
      return std::unexpected(std::move(rowid.error()));
    TARNWICK_TRY(insert->bind_integer(1, *rowid));
    TARNWICK_TRY(insert->bind_text(2, *folded));
    auto done = insert->run();
    insert->reset();
    TARNWICK_TRY(std::move(done));
    bytes += folded->size();
    covered = *rowid;
  }
  return covered;
}

// The trigram table's watermark, or nullopt when the table is not there.
std::expected<std::optional<std::int64_t>, SearchError> covered_row(Database& database) {
  TARNWICK_TRY_ASSIGN(const bool exists, table_exists(database, "document_trigram_progress"));
  if (!exists)
    return std::nullopt;
  auto statement = database.prepare("SELECT covered FROM document_trigram_progress");
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  TARNWICK_TRY_ASSIGN(const bool found, statement->step());
  if (!found)
    return std::unexpected(SearchError::failed("the trigram watermark is missing"));
  TARNWICK_TRY_ASSIGN(const std::int64_t covered, statement->column_integer(0));
  return covered;
}

std::expected<void, SearchError> set_covered_row(Database& database, std::int64_t covered) {
  auto statement = database.prepare(update_progress_sql);
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  TARNWICK_TRY(statement->bind_integer(1, covered));
  return statement->run();
}

// Whether a note has a row after `row`.
std::expected<bool, SearchError> rows_after(Database& database, std::int64_t row) {
  auto statement = database.prepare("SELECT 1 FROM document_keys WHERE row > ? LIMIT 1");
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  TARNWICK_TRY(statement->bind_integer(1, row));
  return statement->step();
}

std::expected<void, SearchError> drop_trigrams(Database& database) {
  TARNWICK_TRY(database.execute("DROP TABLE IF EXISTS document_trigrams"));
  return database.execute("DROP TABLE IF EXISTS document_trigram_progress");
}

// Runs `work` in a transaction that holds the write lock from its start.
template <class Work>
std::expected<void, SearchError> write_transaction(Database& database, Work work) {
  TARNWICK_TRY(database.execute("BEGIN IMMEDIATE"));
  auto done = [&]() -> std::expected<void, SearchError> {
    TARNWICK_TRY(work());
    return database.execute("COMMIT");
  }();
  if (!done && database.in_transaction())
    (void)database.execute("ROLLBACK");
  return done;
}

// The pieces of a folded text that the trigram table is asked for: three
// characters from every third character on, and the last three; none for a
// text of fewer than three characters or one holding a NUL (which the query
// parser would cut short).
std::vector<std::string> pieces_of(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t offset = 0; offset < text.size();) {
    starts.push_back(offset);
    utf8::next_char(text, offset);
  }
  if (starts.size() < 3 || text.find('\0') != std::string_view::npos)
    return {};
  starts.push_back(text.size());
  const std::size_t characters = starts.size() - 1;
  std::vector<std::string> pieces;
  auto piece = [&](std::size_t first) {
    pieces.emplace_back(text.substr(starts[first], starts[first + 3] - starts[first]));
  };
  for (std::size_t first = 0; first + 3 <= characters; first += 3)
    piece(first);
  if (characters % 3 != 0)
    piece(characters - 3);
  return pieces;
}

// A text of one or two characters of the scripts written without spaces
// between words (where such texts are common words) as the trigram table
// holds it: brought to three characters by leading padding characters.
constexpr char padding = '\x01';
std::string short_piece(std::string_view text, std::size_t characters) {
  return std::string(3 - characters, padding) + std::string(text);
}

// The characters of a text, each as its own piece of UTF-8.
std::vector<std::string_view> characters_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    utf8::next_char(text, offset);
    out.push_back(text.substr(start, offset - start));
  }
  return out;
}

// The pieces asked for a search text of one or two characters: each of its
// characters of those scripts alone, and the pair when both are.
std::vector<std::string> short_pieces_of(std::string_view text) {
  const auto characters = characters_of(text);
  std::vector<std::string> pieces;
  for (const auto character : characters) {
    if (query::has_unsegmented_script(character))
      pieces.push_back(short_piece(character, 1));
  }
  if (characters.size() == 2 && pieces.size() == 2)
    pieces.push_back(short_piece(text, 2));
  return pieces;
}

// The short pieces of a note's folded texts: every character of those
// scripts, and every pair of them that stand next to each other, once each.
std::string short_pieces_line(std::string_view folded) {
  std::set<std::string> pieces;
  std::string_view previous;
  for (std::size_t offset = 0; offset < folded.size();) {
    // ASCII is never of those scripts; most texts are mostly ASCII.
    if (static_cast<unsigned char>(folded[offset]) < 0x80) {
      previous = {};
      ++offset;
      continue;
    }
    const std::size_t start = offset;
    if (!query::is_unsegmented(utf8::next_char(folded, offset))) {
      previous = {};
      continue;
    }
    const std::string_view character = folded.substr(start, offset - start);
    pieces.insert(short_piece(character, 1));
    if (!previous.empty())
      pieces.insert(
          short_piece(std::string_view(previous.data(), previous.size() + character.size()), 2));
    previous = character;
  }
  std::string line;
  for (const auto& piece : pieces)
    line += piece;
  return line;
}

std::string fts_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::expected<void, SearchError> prepare_companions(Database& database) {
  TARNWICK_TRY_ASSIGN(const auto trigrams, table_sql(database, "document_trigrams"));
  TARNWICK_TRY_ASSIGN(const bool progress_exists,
                      table_exists(database, "document_trigram_progress"));
  // A table of another make, or one without its watermark, or a watermark
  // without its table.
  if (trigrams ? (*trigrams != create_trigrams || !progress_exists) : progress_exists)
    TARNWICK_TRY(drop_trigrams(database));
  TARNWICK_TRY_ASSIGN(const bool rows_exist, table_exists(database, "document_rows"));
  TARNWICK_TRY_ASSIGN(const bool keys_exist, table_exists(database, "document_keys"));
  if (rows_exist && keys_exist)
    return {};
  return write_transaction(database, [&]() -> std::expected<void, SearchError> {
    if (!rows_exist) {
      TARNWICK_TRY(drop_trigrams(database));
      TARNWICK_TRY(database.execute("DROP TABLE IF EXISTS document_keys"));
      TARNWICK_TRY(database.execute(create_rows));
      TARNWICK_TRY(fill_rows(database));
    }
    TARNWICK_TRY(database.execute(create_keys));
    return fill_keys(database);
  });
}

std::expected<void, SearchError> drop_companions(Database& database) {
  TARNWICK_TRY(database.execute("DROP TABLE IF EXISTS document_rows"));
  TARNWICK_TRY(database.execute("DROP TABLE IF EXISTS document_keys"));
  return drop_trigrams(database);
}

std::expected<void, SearchError> extend_trigrams(Database& database) {
  TARNWICK_TRY_ASSIGN(const auto covered, covered_row(database));
  if (covered) {
    TARNWICK_TRY_ASSIGN(const bool behind, rows_after(database, *covered));
    if (!behind)
      return {};
  }
  return write_transaction(database, [&]() -> std::expected<void, SearchError> {
    // Another connection may have moved it before this one took the lock.
    TARNWICK_TRY_ASSIGN(auto start, covered_row(database));
    if (!start) {
      TARNWICK_TRY(database.execute(std::string(create_trigrams).c_str()));
      TARNWICK_TRY(database.execute(create_progress));
      start = 0;
    }
    TARNWICK_TRY_ASSIGN(const std::int64_t reached, index_batch(database, *start));
    if (reached == *start)
      return {};
    return set_covered_row(database, reached);
  });
}

std::expected<RowWriter, SearchError> RowWriter::prepare(Database& database) {
  auto document = database.prepare(insert_document_sql);
  if (!document)
    return std::unexpected(std::move(document.error()));
  auto covered = covered_row(database);
  if (!covered)
    return std::unexpected(std::move(covered.error()));
  std::optional<Statement> trigrams;
  if (*covered) {
    auto prepared = database.prepare(insert_trigrams_sql);
    if (!prepared)
      return std::unexpected(std::move(prepared.error()));
    trigrams = std::move(*prepared);
  }
  auto row = database.prepare(insert_row_sql);
  if (!row)
    return std::unexpected(std::move(row.error()));
  auto keys = database.prepare(insert_keys_sql);
  if (!keys)
    return std::unexpected(std::move(keys.error()));
  return RowWriter(database, std::move(*document), std::move(trigrams), *covered, std::move(*row),
                   std::move(*keys));
}

std::expected<void, SearchError> RowWriter::insert(const SearchDocument& document) {
  const std::string tags = joined(document.tags);
  const std::string links = joined(document.wiki_links);
  Statement& statement = insert_document_;
  TARNWICK_TRY(statement.bind_text(1, document.id));
  TARNWICK_TRY(statement.bind_text(2, document.path));
  TARNWICK_TRY(statement.bind_text(3, document.title));
  TARNWICK_TRY(statement.bind_text(4, tags));
  TARNWICK_TRY(statement.bind_text(5, links));
  TARNWICK_TRY(statement.bind_text(6, document.body));
  TARNWICK_TRY(statement.bind_real(7, document.updated_at));
  TARNWICK_TRY(statement.bind_integer(8, document.is_favorite ? 1 : 0));
  TARNWICK_TRY(statement.bind_integer(9, document.is_pinned ? 1 : 0));
  TARNWICK_TRY(statement.bind_integer(10, document.is_locked ? 1 : 0));
  auto inserted = statement.run();
  statement.reset();
  TARNWICK_TRY(std::move(inserted));
  const std::int64_t row = database_->last_insert_rowid();

  // A new row joins the trigram table when the watermark covers it or every
  // row before it; the watermark then moves up to it.
  bool covered = insert_trigrams_ && row <= *covered_;
  if (insert_trigrams_ && !covered) {
    TARNWICK_TRY_ASSIGN(const bool behind, rows_after(*database_, *covered_));
    if (!behind) {
      TARNWICK_TRY(set_covered_row(*database_, row));
      covered_ = row;
      covered = true;
    }
  }
  if (covered) {
    TARNWICK_TRY(insert_trigrams_->bind_integer(1, row));
    TARNWICK_TRY(insert_trigrams_->bind_text(
        2, folded_texts(document.title, document.path, tags, links, document.body)));
    auto indexed = insert_trigrams_->run();
    insert_trigrams_->reset();
    TARNWICK_TRY(std::move(indexed));
  }

  TARNWICK_TRY(insert_keys_.bind_integer(1, row));
  TARNWICK_TRY(insert_keys_.bind_integer(2, document.is_pinned ? 1 : 0));
  TARNWICK_TRY(insert_keys_.bind_integer(3, document.is_favorite ? 1 : 0));
  TARNWICK_TRY(insert_keys_.bind_real(4, document.updated_at));
  auto keyed = insert_keys_.run();
  insert_keys_.reset();
  TARNWICK_TRY(std::move(keyed));

  TARNWICK_TRY(insert_row_.bind_text(1, document.id));
  TARNWICK_TRY(insert_row_.bind_integer(2, row));
  auto noted = insert_row_.run();
  insert_row_.reset();
  return noted;
}

std::expected<void, SearchError> RowWriter::erase(std::string_view id) {
  // The stored texts are read only to take the note out of the trigram table.
  auto find = database_->prepare(
      insert_trigrams_ ? "SELECT r.row, d.relative_path, d.title, d.tags, d.wiki_links, d.body\n"
                         "    FROM document_rows AS r JOIN documents AS d ON d.rowid = r.row\n"
                         "    WHERE r.document_id = ?"
                       : "SELECT row FROM document_rows WHERE document_id = ?");
  if (!find)
    return std::unexpected(std::move(find.error()));
  TARNWICK_TRY(find->bind_text(1, id));
  auto found = find->step();
  if (!found)
    return std::unexpected(std::move(found.error()));
  if (*found) {
    auto row = find->column_integer(0);
    if (!row)
      return std::unexpected(std::move(row.error()));
    if (insert_trigrams_ && *row <= *covered_) {
      auto folded = stored_folded_texts(*find, 1);
      if (!folded)
        return std::unexpected(std::move(folded.error()));
      auto forget = database_->prepare(forget_trigrams_sql);
      if (!forget)
        return std::unexpected(std::move(forget.error()));
      TARNWICK_TRY(forget->bind_integer(1, *row));
      TARNWICK_TRY(forget->bind_text(2, *folded));
      TARNWICK_TRY(forget->run());
    }
    auto remove = database_->prepare("DELETE FROM documents WHERE rowid = ?");
    if (!remove)
      return std::unexpected(std::move(remove.error()));
    TARNWICK_TRY(remove->bind_integer(1, *row));
    TARNWICK_TRY(remove->run());
    auto unkey = database_->prepare("DELETE FROM document_keys WHERE row = ?");
    if (!unkey)
      return std::unexpected(std::move(unkey.error()));
    TARNWICK_TRY(unkey->bind_integer(1, *row));
    TARNWICK_TRY(unkey->run());
  }
  auto unmap = database_->prepare("DELETE FROM document_rows WHERE document_id = ?");
  if (!unmap)
    return std::unexpected(std::move(unmap.error()));
  TARNWICK_TRY(unmap->bind_text(1, id));
  return unmap->run();
}

std::expected<void, SearchError> RowWriter::clear() {
  TARNWICK_TRY(database_->execute("DELETE FROM documents"));
  TARNWICK_TRY(database_->execute("DELETE FROM document_rows"));
  TARNWICK_TRY(database_->execute("DELETE FROM document_keys"));
  insert_trigrams_.reset();
  covered_.reset();
  return drop_trigrams(*database_);
}

std::string folded_texts(std::string_view title, std::string_view path, std::string_view tags,
                         std::string_view links, std::string_view body) {
  std::string out;
  out.reserve(title.size() + path.size() + tags.size() + links.size() + body.size() + 4);
  const std::string_view texts[] = {title, path, tags, links, body};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    if (i)
      out += '\n';
    out += text::fold(texts[i]);
  }
  const std::string short_pieces = short_pieces_line(out);
  if (!short_pieces.empty())
    out += '\n' + short_pieces;
  return out;
}

std::optional<std::string> trigram_expression(const std::vector<std::vector<std::string>>& groups) {
  if (groups.empty())
    return std::nullopt;
  std::string expression;
  for (const auto& group : groups) {
    std::string part;
    for (const auto& text : group) {
      const auto pieces = pieces_of(text);
      for (const auto& piece : pieces.empty() ? short_pieces_of(text) : pieces)
        part += (part.empty() ? "" : " AND ") + fts_string(piece);
    }
    if (part.empty())
      return std::nullopt;
    expression += (expression.empty() ? "(" : " OR (") + part + ")";
  }
  return expression;
}

}  // namespace tarnwick::search::detail
