// The text scan: notes read in pinned, favourite, newest order, folded, and
// compared with the folded search texts as plain substrings. Serves literal
// texts (found inside words too) and scripts the tokenizer cannot split. The
// trigram companion table narrows the notes read when the search texts are
// long enough; after a rebuild the scans that can use it build it step by
// step, and read the notes it does not cover yet whole.
#include <algorithm>
#include <array>
#include <optional>

#include "detail/operations.h"
#include "detail/pieces.h"
#include "detail/row_bits.h"
#include "detail/row_list.h"
#include "detail/trigram_blocks.h"
#include "detail/trigrams.h"
#include "tarnwick/search/query.h"
#include "tarnwick/search/text.h"

namespace tarnwick::search::detail {
namespace {

// The order comes from the index's memory of the rows' keys, which also
// tells the filters; the notes are read in that order until the limit. Where
// the rows are more than that memory holds, the plain statement reads every
// note in order.
//
// The notes are read from the table where FTS5 keeps the ten columns of
// `documents` (c0 to c9, in the order of its columns, under its rowid), named
// as there: a lookup by rowid is one step of the table's B-tree, while through
// the virtual table it costs twice that. One statement reads a batch of them
// in the order of its list (detail/row_list.h), each row's rowid last.
constexpr std::string_view rows_sql =
    "SELECT d.c0 AS document_id, d.c1 AS relative_path, d.c2 AS title, d.c3 AS tags,\n"
    "       d.c4 AS wiki_links, d.c5 AS body, d.c6 AS updated_at, d.c7 AS is_favorite,\n"
    "       d.c8 AS is_pinned, d.c9 AS is_locked, l.value AS row\n"
    "  FROM row_list(?) AS l CROSS JOIN documents_content AS d ON d.id = l.value";
constexpr int row_column = 10;
constexpr std::string_view candidates_sql =
    "SELECT rowid FROM document_trigrams WHERE document_trigrams MATCH ? AND rowid >= ?";
// A group of search texts asks the trigram blocks for at most this many of
// its pieces, those the sampled notes hold least: another list costs far
// less than the notes it spares reading.
constexpr std::size_t most_block_pieces = 8;
constexpr std::string_view scan_head =
    "SELECT document_id, relative_path, title, tags, wiki_links, body,\n"
    "                updated_at, is_favorite, is_pinned, is_locked\n"
    "         FROM documents\n"
    "         WHERE 1 = 1";
constexpr std::string_view scan_tail =
    "\n"
    "         ORDER BY is_pinned DESC, is_favorite DESC, updated_at DESC";

// One folded search text, limited to a field or not; of ASCII alone or of
// ideographs alone, it is mostly found in the texts as they stand.
struct Needle {
  enum class Kind { other, ascii, ideographs };
  std::string text;
  std::optional<Field> field;
  Kind kind = Kind::other;

  static std::optional<Needle> of(const Term& term) {
    std::string folded = text::fold(text::trim(term.text));
    if (folded.empty())
      return std::nullopt;
    const Kind kind = kind_of(folded);
    return Needle{std::move(folded), term.field, kind};
  }

 private:
  static Kind kind_of(std::string_view folded) {
    if (text::ascii_run_end(folded, 0) == folded.size())
      return Kind::ascii;
    return text::is_main_ideographs(folded) ? Kind::ideographs : Kind::other;
  }
};

// The folded body of the note being read and its map, kept from one note to
// the next so that their memory is reused.
struct FoldedBody {
  std::string text;
  text::FoldMap map;
};

// A note's texts in field order (title, path, tags, links, body), folded as
// the comparisons ask for them: a field whole when it is first compared, the
// body a piece at a time and only as far as a match found in it. A note that
// matches mostly matches early, and its body is what most of its text is.
class FoldedNote {
 public:
  FoldedNote(const std::array<std::string_view, field_count>& texts, FoldedBody& body)
      : texts_(texts), body_(body.text), map_(body.map) {
    body_.clear();
    map_.clear();
  }

  bool holds(Field field, const Needle& needle) {
    if (field == Field::body)
      return body_holds(needle);
    auto& folded = folded_[static_cast<std::size_t>(field)];
    if (!folded)
      folded = text::fold(texts_[static_cast<std::size_t>(field)]);
    return text::find_bytes(*folded, needle.text) != std::string_view::npos;
  }

  // The snippet around the body's first match of `needle`, nullopt when it
  // holds none.
  std::optional<std::string> snippet_of(const Needle& needle) {
    if (!body_holds(needle))
      return std::nullopt;
    const std::string_view body = texts_[static_cast<std::size_t>(Field::body)];
    const std::size_t size = needle.text.size();
    if (!match_.in_body)
      return text::snippet_at(body, match_.at, size, map_);
    if (auto snippet = text::snippet_in_body(body, match_.at, match_.at + size))
      return snippet;
    return text::snippet_at(body, find_in_body(needle.text), size, map_);
  }

 private:
  // Whether the body holds `needle`: ASCII found in the body itself where
  // the body is ASCII as far as the match, ideographs where it holds no
  // other characters that fold to them, the rest in the folded body. The
  // match of the last needle asked for is kept: the snippet asks again for
  // the one that matched.
  bool body_holds(const Needle& needle) {
    if (&needle != asked_) {
      asked_ = &needle;
      match_ = first_match(needle);
    }
    return match_.at != std::string_view::npos;
  }

  // The first match of a needle in the body, npos when there is none: a
  // place in the body itself, or in the folded body.
  struct Match {
    std::size_t at = std::string_view::npos;
    bool in_body = false;
  };
  Match first_match(const Needle& needle) {
    if (const auto found = found_as_it_stands(needle))
      return {*found, true};
    return {find_in_body(needle.text, no_match_before(needle)), false};
  }

  // The first match told from the body as it stands, nullopt where only the
  // folded body tells.
  std::optional<std::size_t> found_as_it_stands(const Needle& needle) const {
    const std::string_view body = texts_[static_cast<std::size_t>(Field::body)];
    switch (needle.kind) {
      case Needle::Kind::ascii:
        return text::find_ascii(body, needle.text);
      case Needle::Kind::ideographs:
        return text::find_main_ideographs(body, needle.text);
      case Needle::Kind::other:
        break;
    }
    return std::nullopt;
  }

  // Where a needle that the body as it stands could not tell may first match
  // in the folded body. For one of ASCII, the body is not ASCII as far as the
  // match and the byte after it, while up to the first byte beyond ASCII it
  // folds byte for byte: the match ends there or later.
  std::size_t no_match_before(const Needle& needle) const {
    if (needle.kind != Needle::Kind::ascii)
      return 0;
    const std::size_t ascii = text::ascii_run_end(texts_[static_cast<std::size_t>(Field::body)], 0);
    return ascii >= needle.text.size() ? ascii - needle.text.size() : 0;
  }

  // Where the folded body first holds `needle`, at `from` or after, or npos,
  // folding as much more of the body as it takes.
  std::size_t find_in_body(std::string_view needle, std::size_t from = 0) {
    const std::string_view body = texts_[static_cast<std::size_t>(Field::body)];
    for (;;) {
      const std::size_t start = std::min(from, body_.size());
      const std::size_t found = text::find_bytes(std::string_view(body_).substr(start), needle);
      if (found != std::string_view::npos)
        return start + found;
      if (read_ == body.size())
        return std::string_view::npos;
      from = std::max(from, body_.size() >= needle.size() ? body_.size() - needle.size() + 1 : 0);
      // The next piece ends before an ASCII character, twice the last one.
      piece_ = std::min(piece_ * 2, body.size());
      std::size_t end = std::min(body.size(), read_ + piece_);
      while (end < body.size() && static_cast<unsigned char>(body[end]) >= 0x80)
        ++end;
      // Room for the whole body at once, which mostly folds byte for byte:
      // the appends that follow then never move what is folded already.
      if (read_ == 0)
        body_.reserve(body.size());
      text::fold_append(body.substr(read_, end - read_), body_, drop_marks_, map_, read_);
      read_ = end;
    }
  }

  std::array<std::string_view, field_count> texts_;
  std::array<std::optional<std::string>, field_count> folded_;  // the body's stays empty
  std::string& body_;                                           // the folded body so far
  text::FoldMap& map_;                                          // and where its bytes come from
  std::size_t read_ = 0;  // the bytes of the body folded into it
  // Half the first piece of the body, 128 bytes: a few sentences, where a
  // note read mostly holds its first match.
  std::size_t piece_ = 64;
  bool drop_marks_ = false;
  const Needle* asked_ = nullptr;  // the last needle the body was asked for, and its match
  Match match_;
};

// In any field, the body first: the snippet looks for the match in the body
// in any case, and a match found there leaves the other fields unfolded.
bool found(const Needle& needle, FoldedNote& note) {
  if (needle.field)
    return note.holds(*needle.field, needle);
  if (note.holds(Field::body, needle))
    return true;
  for (std::size_t field = 0; field < field_count; ++field) {
    if (static_cast<Field>(field) != Field::body && note.holds(static_cast<Field>(field), needle))
      return true;
  }
  return false;
}

bool passes(const std::vector<std::vector<Needle>>& groups, const std::vector<Needle>& negative,
            FoldedNote& note) {
  bool positive = groups.empty();
  for (const auto& group : groups) {
    bool all = true;
    for (const auto& needle : group)
      all = all && found(needle, note);
    if (all) {
      positive = true;
      break;
    }
  }
  if (!positive)
    return false;
  for (const auto& needle : negative) {
    if (found(needle, note))
      return false;
  }
  return true;
}

// Around the first needle, in group order, that occurs in the body itself.
std::string scan_snippet(const std::vector<std::vector<Needle>>& groups, std::string_view body,
                         FoldedNote& note) {
  for (const auto& group : groups) {
    for (const auto& needle : group) {
      if (auto snippet = note.snippet_of(needle))
        return std::move(*snippet);
    }
  }
  return text::leading(body);
}

// What the notes read are compared with, and the folded body that the
// comparison keeps from one note to the next.
struct Comparison {
  const std::vector<std::vector<Needle>>& groups;
  const std::vector<Needle>& negative;
  FoldedBody body;
};

// The hit of a note read by `statement` (its columns as in rows_sql), or
// nullopt when it does not match.
std::expected<std::optional<SearchHit>, SearchError> hit_of(const Statement& statement,
                                                            Comparison& comparison) {
  // Columns 1 to 5 in the order path, title, tags, links, body.
  std::array<std::string_view, 5> texts;
  for (int column = 1; column <= 5; ++column) {
    TARNWICK_TRY_ASSIGN(texts[column - 1], statement.column_text_view(column));
  }
  const std::string_view path = texts[0], title = texts[1], body = texts[4];
  FoldedNote note({title, path, texts[2], texts[3], body}, comparison.body);
  if (!passes(comparison.groups, comparison.negative, note))
    return std::nullopt;
  SearchHit hit;
  TARNWICK_TRY_ASSIGN(hit.id, statement.column_text(0));
  TARNWICK_TRY_ASSIGN(hit.updated_at, statement.column_real(6));
  TARNWICK_TRY_ASSIGN(const std::int64_t favorite, statement.column_integer(7));
  TARNWICK_TRY_ASSIGN(const std::int64_t pinned, statement.column_integer(8));
  TARNWICK_TRY_ASSIGN(const std::int64_t locked, statement.column_integer(9));
  hit.path = path;
  hit.title = title;
  hit.snippet = scan_snippet(comparison.groups, body, note);
  hit.score = 0;
  hit.is_favorite = favorite != 0;
  hit.is_pinned = pinned != 0;
  hit.is_locked = locked != 0;
  return hit;
}

// The hit of the next note that `read` (rows_sql) yields, which must be
// `row`, or nullopt when it does not match.
std::expected<std::optional<SearchHit>, SearchError> next_hit(Statement& read, std::int64_t row,
                                                              Comparison& comparison) {
  TARNWICK_TRY(step_to_row(read, row_column, row, "a scanned row vanished while it was read"));
  return hit_of(read, comparison);
}

// Every note passing the filter clauses, read in order by the plain
// statement.
std::expected<std::vector<SearchHit>, SearchError> scan_all(Database& database,
                                                            Comparison& comparison,
                                                            const std::vector<std::string>& clauses,
                                                            const std::vector<double>& parameters,
                                                            std::uint64_t limit) {
  std::string sql(scan_head);
  sql += query::filtering(clauses);
  sql += scan_tail;
  TARNWICK_TRY_ASSIGN(Statement all, database.prepare(sql));
  int index = 1;
  for (const double parameter : parameters)
    TARNWICK_TRY(all.bind_real(index++, parameter));
  std::vector<SearchHit> hits;
  while (hits.size() < limit) {
    TARNWICK_TRY_ASSIGN(const bool more, all.step());
    if (!more)
      break;
    TARNWICK_TRY_ASSIGN(auto hit, hit_of(all, comparison));
    if (hit)
      hits.push_back(std::move(*hit));
  }
  return hits;
}

// What narrows a scan: the pieces asked of the trigram blocks for the rows
// before their end, the trigram expression for the rows from there to the
// table's watermark; the rows after it are read whole.
struct Narrowing {
  std::vector<std::vector<std::uint64_t>> block_pieces;
  std::int64_t blocks_end = 1;
  std::string expression;
  std::int64_t covered = 0;
};

// Whether a live row lies in [first, last].
bool any_live(const RowTable& rows, std::int64_t first, std::int64_t last) {
  for (std::int64_t row = first; row <= last && row < rows.end_row(); ++row) {
    if (rows.find(row))
      return true;
  }
  return false;
}

// The rows up to the watermark that may match: those the blocks list, and
// those after the blocks that the trigram table finds.
std::expected<void, SearchError> find_candidates(Index& index, const RowTable& rows,
                                                 const Narrowing& narrowing, RowBits& candidates) {
  candidates.clear(rows.end_row());
  TARNWICK_TRY(add_block_candidates(index, narrowing.block_pieces, candidates));
  if (!any_live(rows, narrowing.blocks_end, narrowing.covered))
    return {};
  TARNWICK_TRY_ASSIGN(Statement * found, index.statement(candidates_sql));
  const ResetAtScopeEnd reset(*found);
  TARNWICK_TRY(found->bind_text(1, narrowing.expression));
  TARNWICK_TRY(found->bind_integer(2, narrowing.blocks_end));
  for (;;) {
    TARNWICK_TRY_ASSIGN(const bool more, found->step());
    if (!more)
      return {};
    TARNWICK_TRY_ASSIGN(const std::int64_t row, found->column_integer(0));
    candidates.set(row);
  }
}

// The notes in the order of the rows' keys, those the filters keep and,
// when narrowed, those up to the watermark that may match and every row
// after it.
std::expected<std::vector<SearchHit>, SearchError> scan_in_order(
    Index& index, const RowTable& rows, const std::optional<Narrowing>& narrowing,
    Comparison& comparison, const std::vector<Filter>& filters, std::uint64_t limit) {
  RowBits candidates;
  if (narrowing)
    TARNWICK_TRY(find_candidates(index, rows, *narrowing, candidates));
  const std::int64_t covered = narrowing ? narrowing->covered : 0;
  TARNWICK_TRY_ASSIGN(Statement * read, index.statement(rows_sql));
  const ResetAtScopeEnd reset_read(*read);
  std::vector<SearchHit> hits;
  std::vector<std::int64_t> batch;
  const std::vector<std::int64_t>& order = rows.order();
  std::size_t next = 0;
  while (hits.size() < limit && next < order.size()) {
    // The next rows that may match, as many as hits are still wanted: all of
    // them are rows that the scan must read before it can stop.
    batch.clear();
    for (; next < order.size() && batch.size() < limit - hits.size(); ++next) {
      const std::int64_t row = order[next];
      if (row <= covered && !candidates.test(row))
        continue;
      if (rows.find(row)->passes(filters))
        batch.push_back(row);
    }
    read->reset();
    const RowList list{batch};
    TARNWICK_TRY(bind_rows(*read, 1, list));
    for (const std::int64_t row : batch) {
      TARNWICK_TRY_ASSIGN(auto hit, next_hit(*read, row, comparison));
      if (hit)
        hits.push_back(std::move(*hit));
    }
  }
  return hits;
}

}  // namespace

std::expected<std::vector<SearchHit>, SearchError> scan(Index& index,
                                                        const std::vector<Term>& terms,
                                                        const std::vector<Filter>& filters,
                                                        const std::vector<std::string>& clauses,
                                                        const std::vector<double>& parameters,
                                                        std::uint64_t limit) {
  std::vector<std::vector<Needle>> groups;
  std::vector<Needle> negative;
  for (const Term& term : terms) {
    auto needle = Needle::of(term);
    if (!needle)
      continue;
    if (term.negated)
      negative.push_back(std::move(*needle));
    else if (groups.empty() || term.connector == Connector::or_)
      groups.push_back({std::move(*needle)});
    else
      groups.back().push_back(std::move(*needle));
  }

  // The trigram table narrows the rows read to those that may match; the
  // comparison still decides, so the answer is that of a full scan.
  std::vector<std::vector<std::string>> texts;
  for (const auto& group : groups) {
    auto& group_texts = texts.emplace_back();
    for (const auto& needle : group)
      group_texts.push_back(needle.text);
  }
  // A scan the table cannot narrow never builds it; one that fails to extend
  // it (another connection holding the write lock too long) reads every note.
  Database& database = index.database();
  bool narrowed = trigram_expression(texts).has_value();

  // One read transaction, so that the memory of the rows, the trigram table
  // and its blocks and the notes read are of one state of the index. A table
  // that does not cover every row yet takes a step of its build, and blocks
  // that leave enough of the rows it holds a step of their upkeep; both need
  // the write lock: the read transaction ends for the step and a new one
  // begins after it. A step that fails leaves the tables as they were.
  TARNWICK_TRY(index.run("BEGIN"));
  auto hits = [&]() -> std::expected<std::vector<SearchHit>, SearchError> {
    std::optional<std::int64_t> covered;
    if (narrowed) {
      TARNWICK_TRY_ASSIGN(covered, covered_row(index));
      bool behind = !covered;
      if (covered) {
        TARNWICK_TRY_ASSIGN(behind, rows_after(index, *covered));
      }
      bool blocks_behind = false;
      if (!behind) {
        TARNWICK_TRY_ASSIGN(Index::Memory * memory, index.memory());
        TARNWICK_TRY_ASSIGN(const std::int64_t end, blocks_end(index));
        blocks_behind = memory->rows.usable() && blocks_due(memory->rows, end, *covered);
      }
      if (behind || blocks_behind) {
        TARNWICK_TRY(index.run("COMMIT"));
        if (behind)
          narrowed = extend_trigrams(index).has_value();
        else
          (void)step_trigram_blocks(index);
        TARNWICK_TRY(index.run("BEGIN"));
        if (narrowed) {
          TARNWICK_TRY_ASSIGN(covered, covered_row(index));
        }
      }
    }
    TARNWICK_TRY_ASSIGN(Index::Memory * memory, index.memory());
    Comparison comparison{groups, negative, {}};
    if (!memory->rows.usable())
      return scan_all(database, comparison, clauses, parameters, limit);
    std::optional<Narrowing> narrowing;
    if (narrowed && covered) {
      if (!memory->pieces) {
        TARNWICK_TRY_ASSIGN(memory->pieces, PieceCounts::sample(database, memory->rows));
      }
      narrowing.emplace();
      narrowing->covered = *covered;
      TARNWICK_TRY_ASSIGN(narrowing->blocks_end, blocks_end(index));
      narrowing->expression = *trigram_expression(texts, &*memory->pieces);
      const auto block_pieces = trigram_pieces(texts, &*memory->pieces, most_block_pieces);
      for (const auto& group : *block_pieces) {
        auto& hashes = narrowing->block_pieces.emplace_back();
        for (const auto& piece : group)
          hashes.push_back(piece_hash(piece));
      }
    }
    return scan_in_order(index, memory->rows, narrowing, comparison, filters, limit);
  }();
  (void)index.run(hits ? "COMMIT" : "ROLLBACK");
  return hits;
}

}  // namespace tarnwick::search::detail
