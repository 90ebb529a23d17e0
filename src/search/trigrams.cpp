// The trigram table that narrows the text scan; see detail/trigrams.h.
#include "detail/trigrams.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "detail/merges.h"
#include "detail/trigram_blocks.h"
#include "tarnwick/search/query.h"
#include "tarnwick/search/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::detail {
namespace {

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
// With the sampled counts, a group of search texts asks for this many of
// their pieces.
constexpr std::size_t rarest_asked = 3;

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

// The pieces of a folded text that the trigram table is asked for: every
// three characters that follow each other, once each (a note must hold all of
// them, so asking for each narrows the notes read far more than asking for
// every third); none for a text of fewer than three characters or one
// holding a NUL (which the query parser would cut short).
std::vector<std::string> pieces_of(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t offset = 0; offset < text.size();) {
    starts.push_back(offset);
    utf8::next_char(text, offset);
  }
  if (starts.size() < 3 || text.find('\0') != std::string_view::npos)
    return {};
  starts.push_back(text.size());
  std::set<std::string_view> pieces;
  for (std::size_t first = 0; first + 3 < starts.size(); ++first)
    pieces.insert(text.substr(starts[first], starts[first + 3] - starts[first]));
  return {pieces.begin(), pieces.end()};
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

// The pieces asked for a search text of one or two characters: the pair
// when both are of those scripts (a note holds the pair's piece only beside
// the pieces of both its characters, so those would narrow nothing more and
// cost a list each), else each of its characters of those scripts alone.
std::vector<std::string> short_pieces_of(std::string_view text) {
  const auto characters = characters_of(text);
  std::vector<std::string> pieces;
  for (const auto character : characters) {
    if (query::has_unsegmented_script(character))
      pieces.push_back(short_piece(character, 1));
  }
  if (characters.size() == 2 && pieces.size() == 2)
    return {short_piece(text, 2)};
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

// The folded texts of a row of `documents` read back as stored: path, title,
// tags, links and body in the columns from `first` on.
std::expected<std::string, SearchError> stored_folded_texts(Statement& select, int first) {
  std::string texts[5];
  for (int column = 0; column < 5; ++column) {
    auto value = select.column_text(first + column);
    if (!value)
      return std::unexpected(std::move(value.error()));
    texts[column] = std::move(*value);
  }
  return folded_texts(texts[1], texts[0], texts[2], texts[3], texts[4]);
}

// The trigram table's watermark, or nullopt when the table is not there. On
// statements kept by the index: every narrowed scan asks for it.
std::expected<std::optional<std::int64_t>, SearchError> covered_row(Index& index) {
  TARNWICK_TRY_ASSIGN(Statement * exists,
                      index.statement("SELECT 1 FROM sqlite_master WHERE name = "
                                      "'document_trigram_progress'"));
  TARNWICK_TRY_ASSIGN(const bool present, exists->step());
  exists->reset();
  if (!present)
    return std::nullopt;
  TARNWICK_TRY_ASSIGN(Statement * select,
                      index.statement("SELECT covered FROM document_trigram_progress"));
  TARNWICK_TRY_ASSIGN(const bool found, select->step());
  if (!found)
    return std::unexpected(SearchError::failed("the trigram watermark is missing"));
  TARNWICK_TRY_ASSIGN(const std::int64_t covered, select->column_integer(0));
  select->reset();
  return covered;
}

std::expected<void, SearchError> set_covered_row(Index& index, std::int64_t covered) {
  TARNWICK_TRY_ASSIGN(Statement * update, index.statement(update_progress_sql));
  TARNWICK_TRY(update->bind_integer(1, covered));
  auto done = update->run();
  update->reset();
  return done;
}

// Whether a note has a row after `row`.
std::expected<bool, SearchError> rows_after(Index& index, std::int64_t row) {
  TARNWICK_TRY_ASSIGN(Statement * select,
                      index.statement("SELECT 1 FROM document_keys WHERE row > ? LIMIT 1"));
  TARNWICK_TRY(select->bind_integer(1, row));
  TARNWICK_TRY_ASSIGN(const bool found, select->step());
  select->reset();
  return found;
}

std::expected<void, SearchError> drop_trigrams(Database& database) {
  TARNWICK_TRY(database.execute("DROP TABLE IF EXISTS document_trigrams"));
  TARNWICK_TRY(database.execute("DROP TABLE IF EXISTS document_trigram_progress"));
  return drop_trigram_blocks(database);
}

std::expected<void, SearchError> check_trigrams(Database& database) {
  TARNWICK_TRY_ASSIGN(const auto trigrams, database.table_sql("document_trigrams"));
  TARNWICK_TRY_ASSIGN(const auto progress, database.table_sql("document_trigram_progress"));
  TARNWICK_TRY_ASSIGN(const bool blocks, trigram_blocks_current(database));
  // A table of another make, one without its watermark or its blocks, or a
  // watermark without its table.
  if (trigrams ? (*trigrams != create_trigrams || !progress || !blocks) : progress.has_value())
    return drop_trigrams(database);
  if (!trigrams)
    return drop_trigram_blocks(database);
  return {};
}

std::expected<void, SearchError> extend_trigrams(Index& index) {
  TARNWICK_TRY_ASSIGN(const auto covered, covered_row(index));
  if (covered) {
    TARNWICK_TRY_ASSIGN(const bool behind, rows_after(index, *covered));
    if (!behind)
      return {};
  }
  Database& database = index.database();
  return write_transaction(database, [&]() -> std::expected<void, SearchError> {
    // Another connection may have moved it before this one took the lock.
    TARNWICK_TRY_ASSIGN(auto start, covered_row(index));
    if (!start) {
      TARNWICK_TRY(database.execute(std::string(create_trigrams).c_str()));
      TARNWICK_TRY(database.execute(create_progress));
      TARNWICK_TRY(create_trigram_blocks(database));
      start = 0;
    }
    // The step writes a megabyte of notes at once, for which FTS5's own
    // merges do their work as it goes; the writes of single notes after it
    // take the bounded steps of detail/merges.h again, once the words FTS5
    // holds in memory are written out (at the start of a savepoint).
    static const std::string own = own_merge_settings("document_trigrams");
    static const std::string bounded = "SAVEPOINT trigram_pieces; RELEASE trigram_pieces;" +
                                       bounded_merge_settings("document_trigrams");
    TARNWICK_TRY(database.execute(own.c_str()));
    TARNWICK_TRY_ASSIGN(const std::int64_t reached, index_batch(database, *start));
    TARNWICK_TRY(database.execute(bounded.c_str()));
    if (reached == *start)
      return {};
    return set_covered_row(index, reached);
  });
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

std::optional<std::vector<std::vector<std::string>>> trigram_pieces(
    const std::vector<std::vector<std::string>>& groups, const PieceCounts* counts,
    std::size_t most) {
  if (groups.empty())
    return std::nullopt;
  std::vector<std::vector<std::string>> out;
  for (const auto& group : groups) {
    std::vector<std::string>& asked = out.emplace_back();
    for (const auto& text : group) {
      auto pieces = pieces_of(text);
      if (pieces.empty())
        pieces = short_pieces_of(text);
      asked.insert(asked.end(), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    }
    if (asked.empty())
      return std::nullopt;
    if (counts && asked.size() > most) {
      std::stable_sort(asked.begin(), asked.end(), [&](const std::string& a, const std::string& b) {
        return counts->notes_with(a) < counts->notes_with(b);
      });
      asked.resize(most);
    }
  }
  return out;
}

std::optional<std::string> trigram_expression(const std::vector<std::vector<std::string>>& groups,
                                              const PieceCounts* counts) {
  const auto pieces = trigram_pieces(groups, counts, rarest_asked);
  if (!pieces)
    return std::nullopt;
  std::string expression;
  for (const auto& asked : *pieces) {
    std::string part;
    for (const auto& piece : asked)
      part += (part.empty() ? "" : " AND ") + fts_string(piece);
    expression += (expression.empty() ? "(" : " OR (") + part + ")";
  }
  return expression;
}

}  // namespace tarnwick::search::detail
