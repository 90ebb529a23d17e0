// Ranked queries answered from the word store; see detail/word_rank.h.
#include "detail/word_rank.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "detail/phrase_matcher.h"
#include "detail/phrase_rows.h"
#include "detail/row_list.h"
#include "detail/word_snippet.h"
#include "tarnwick/search/query.h"
#include "tarnwick/search/text.h"

namespace tarnwick::search::detail {
namespace {

// Groups are tracked in one bit each.
constexpr std::size_t most_groups = 64;
constexpr unsigned all_columns = (1u << word_columns) - 1;

// The closed chunks, then the tails.
constexpr std::string_view exact_chunks_sql =
    "SELECT first_row, postings FROM document_terms WHERE term = ?1 UNION ALL "
    "SELECT first_row, postings FROM document_term_tails WHERE term = ?1";
constexpr std::string_view range_chunks_sql =
    "SELECT first_row, postings FROM document_terms WHERE term >= ?1 AND term < ?2 UNION ALL "
    "SELECT first_row, postings FROM document_term_tails WHERE term >= ?1 AND term < ?2";
constexpr std::string_view open_chunks_sql =
    "SELECT first_row, postings FROM document_terms WHERE term >= ?1 UNION ALL "
    "SELECT first_row, postings FROM document_term_tails WHERE term >= ?1";
// Read from the table where FTS5 keeps the columns of `documents` (c0 to c9
// in the order of its columns, under its rowid): one step of its B-tree, where
// the virtual table takes twice that. The rows of all the hits in one
// statement, in the order of the list (detail/row_list.h).
constexpr std::string_view hits_sql =
    "SELECT l.value AS row, d.c0 AS document_id, d.c1 AS relative_path, d.c2 AS title,"
    " d.c5 AS body, d.c6 AS updated_at, d.c7 AS is_favorite, d.c8 AS is_pinned,"
    " d.c9 AS is_locked"
    " FROM row_list(?) AS l CROSS JOIN documents_content AS d ON d.id = l.value";

// A phrase of the expression: its words, the last one a prefix when
// `prefix`, and (of several words) the phrase as the expression writes it.
struct Phrase {
  std::vector<std::string> words;
  bool prefix = false;
  std::string expression;
  unsigned columns = all_columns;
  bool negated = false;
  std::size_t group = 0;
};

// The phrases of the MATCH expression in its order (the kept terms, then the
// negated ones), as FTS5 parses them from the quoted texts; nullopt when one
// holds no word or more than a matcher tracks.
std::expected<std::optional<std::vector<Phrase>>, SearchError> phrases_of(
    const Tokenizer& tokenizer, const std::vector<Term>& terms) {
  std::vector<Phrase> kept, negated;
  std::size_t groups = 0;
  for (const Term& term : terms) {
    const std::string_view text = text::trim(term.text);
    if (text.empty())
      continue;
    // The text inside the quotes, where a NUL stands as a space.
    std::string quoted(text);
    std::replace(quoted.begin(), quoted.end(), '\0', ' ');
    Phrase phrase;
    TARNWICK_TRY(tokenizer.tokenize(
        quoted, true,
        [&](std::string_view word, std::size_t, std::size_t) { phrase.words.emplace_back(word); }));
    if (phrase.words.empty() || phrase.words.size() > most_phrase_words)
      return std::nullopt;
    if (phrase.words.size() > 1)
      phrase.expression = query::fts_expression(term).value_or(std::string());
    phrase.prefix = !term.phrase && text.find(' ') == std::string_view::npos;
    if (term.field)
      phrase.columns = 1u << word_column(*term.field);
    phrase.negated = term.negated;
    if (!term.negated) {
      if (kept.empty() || term.connector == Connector::or_)
        ++groups;
      phrase.group = groups - 1;
    }
    (term.negated ? negated : kept).push_back(std::move(phrase));
  }
  if (groups > most_groups)
    return std::nullopt;
  kept.insert(kept.end(), std::make_move_iterator(negated.begin()),
              std::make_move_iterator(negated.end()));
  return kept;
}

// Every chunk of the term (or of the terms it begins): first row and bytes.
template <class Chunk>
std::expected<void, SearchError> read_chunks(Index& index, std::string_view term, bool prefix,
                                             Chunk chunk) {
  Statement* statement = nullptr;
  if (!prefix) {
    TARNWICK_TRY_ASSIGN(statement, index.statement(exact_chunks_sql));
  } else {
    // The first byte string after all those that begin with the term.
    std::string after(term);
    while (!after.empty() && static_cast<unsigned char>(after.back()) == 0xFF)
      after.pop_back();
    if (after.empty()) {
      TARNWICK_TRY_ASSIGN(statement, index.statement(open_chunks_sql));
    } else {
      after.back() = static_cast<char>(static_cast<unsigned char>(after.back()) + 1);
      TARNWICK_TRY_ASSIGN(statement, index.statement(range_chunks_sql));
      TARNWICK_TRY(statement->bind_blob(2, after));
    }
  }
  TARNWICK_TRY(statement->bind_blob(1, term));
  for (;;) {
    TARNWICK_TRY_ASSIGN(const bool more, statement->step());
    if (!more)
      break;
    TARNWICK_TRY_ASSIGN(const std::int64_t first_row, statement->column_integer(0));
    TARNWICK_TRY_ASSIGN(const std::string_view bytes, statement->column_bytes(1));
    chunk(first_row, bytes);
  }
  statement->reset();
  return {};
}

std::uint64_t weighed(const Counts& counts, unsigned columns) {
  std::uint64_t sum = 0;
  for (std::size_t c = 0; c < word_columns; ++c)
    if (columns & (1u << c))
      sum += std::uint64_t{column_weights[c]} * counts[c];
  return sum;
}

// The live rows holding a word (or a word it begins, when `prefix`) in one
// of `columns`, with its weighted counts there and its count in the body,
// from the chunks and the recent notes, into `rows`. One term's postings come
// in ascending rows; when a prefix brings several, the counts are summed in
// `work.sums` and `work.body_sums` (all zero again on return) and read out in
// row order. Flattened, so that the appends to `rows` in its loops over the
// postings, one for each row of a common word, are not calls.
__attribute__((flatten)) std::expected<void, SearchError> gather_word(
    Index& index, const Index::Memory& memory, std::string_view word, bool prefix, unsigned columns,
    std::vector<Counted>& rows, RankWork& work) {
  std::vector<std::uint64_t>& sums = work.sums;
  std::vector<std::uint32_t>& body_sums = work.body_sums;
  rows.clear();
  bool summing = false;
  std::int64_t lowest = memory.rows.end_row(), highest = 0;
  const auto sum = [&](std::int64_t row, std::uint64_t count, std::uint32_t body) {
    sums[static_cast<std::size_t>(row)] += count;
    body_sums[static_cast<std::size_t>(row)] += body;
    lowest = std::min(lowest, row);
    highest = std::max(highest, row);
  };
  const auto add = [&](std::int64_t row, std::uint64_t count, std::uint32_t body) {
    if (count == 0 || memory.rows.find(row) == nullptr)
      return;
    if (!summing && !rows.empty() && row <= rows.back().row) {
      summing = true;
      for (const Counted& counted : rows)
        sum(counted.row, counted.count, counted.body);
      rows.clear();
    }
    if (summing)
      sum(row, count, body);
    else
      rows.push_back({row, count, body});
  };
  TARNWICK_TRY(
      read_chunks(index, word, prefix, [&](std::int64_t first_row, std::string_view bytes) {
        const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
        const auto* end = at + bytes.size();
        std::int64_t row = first_row;
        std::uint64_t count = 0;
        std::uint32_t body = 0;
        while (at < end) {
          at = decode_weighed(at, end, row, columns, count, body);
          if (count == 0 || memory.rows.find(row) == nullptr)
            continue;
          if (!summing && (rows.empty() || row > rows.back().row))
            rows.push_back({row, count, body});
          else
            add(row, count, body);
        }
      }));
  const WordState& words = memory.words;
  for (const RecentNote& note : words.recent) {
    if (!note.filter.may_begin_with(word))
      continue;
    const auto [first, last] = matching_terms(note.words, word, prefix);
    for (std::size_t i = first; i < last; ++i) {
      const NoteWords::Term& term = note.words.terms[i];
      if (!words.in_chunks(note, note.words.term(term)))
        add(note.row, weighed(term.counts, columns), term.counts[body_column]);
    }
  }
  if (summing) {
    for (std::int64_t row = lowest; row <= highest; ++row) {
      std::uint64_t& count = sums[static_cast<std::size_t>(row)];
      std::uint32_t& body = body_sums[static_cast<std::size_t>(row)];
      if (count != 0)
        rows.push_back({row, count, body});
      count = 0;
      body = 0;
    }
  }
  return {};
}

// The live rows a phrase matches with its weighted counts, into `rows`: a
// phrase of one word from the store, one of several from FTS5, whose
// positions tell where its words follow each other.
std::expected<void, SearchError> gather(Index& index, const Index::Memory& memory,
                                        const Phrase& phrase, std::vector<Counted>& rows,
                                        RankWork& work) {
  if (phrase.words.size() > 1)
    return phrase_matches(index, memory.rows, phrase.expression, rows);
  return gather_word(index, memory, phrase.words[0], phrase.prefix, phrase.columns, rows, work);
}

// Keeps the matched rows that `rows` holds too.
void intersect(std::vector<Scored>& matched, const std::vector<Counted>& rows) {
  std::size_t kept = 0, j = 0;
  for (const Scored& match : matched) {
    while (j < rows.size() && rows[j].row < match.row)
      ++j;
    if (j < rows.size() && rows[j].row == match.row)
      matched[kept++] = match;
  }
  matched.resize(kept);
}

// Merges `group` into `matched`, both ascending, through `out`.
void unite(std::vector<Scored>& matched, const std::vector<Scored>& group,
           std::vector<Scored>& out) {
  out.clear();
  std::size_t i = 0, j = 0;
  while (i < matched.size() || j < group.size()) {
    if (j == group.size() || (i < matched.size() && matched[i].row < group[j].row)) {
      out.push_back(matched[i++]);
    } else if (i == matched.size() || group[j].row < matched[i].row) {
      out.push_back(group[j++]);
    } else {
      out.push_back({0, matched[i].row, matched[i].groups | group[j].groups});
      ++i;
      ++j;
    }
  }
  matched.swap(out);
}

// The rows the positive expression matches with the groups that match them,
// less those a negated phrase matches, and those the filters keep.
void match(const std::vector<Phrase>& phrases, std::size_t groups,
           const std::vector<Filter>& filters, const RowTable& rows, RankWork& work) {
  work.matched.clear();
  std::vector<Scored> group_rows;
  for (std::size_t group = 0; group < groups; ++group) {
    std::vector<Scored>& into = group == 0 ? work.matched : group_rows;
    into.clear();
    bool first = true;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
      if (phrases[i].negated || phrases[i].group != group)
        continue;
      if (first) {
        for (const Counted& counted : work.phrase_rows[i])
          into.push_back({0, counted.row, std::uint64_t{1} << group});
        first = false;
      } else {
        intersect(into, work.phrase_rows[i]);
      }
    }
    if (group > 0)
      unite(work.matched, group_rows, work.other);
  }
  work.excluded.clear();
  for (std::size_t i = 0; i < phrases.size(); ++i)
    if (phrases[i].negated)
      for (const Counted& counted : work.phrase_rows[i])
        work.excluded.push_back(counted.row);
  std::sort(work.excluded.begin(), work.excluded.end());
  std::erase_if(work.matched, [&](const Scored& match) {
    return (!work.excluded.empty() &&
            std::binary_search(work.excluded.begin(), work.excluded.end(), match.row)) ||
           (!filters.empty() && !rows.find(match.row)->passes(filters));
  });
}

// bm25 of each matched row, in FTS5's order of operations.
void score(const std::vector<Phrase>& phrases, const RowTable& rows, RankWork& work) {
  const double k1 = 1.2;
  const double b = 0.75;
  const std::int64_t row_count = rows.count();
  const double avgdl = static_cast<double>(rows.words()) / static_cast<double>(row_count);
  std::vector<double> idf;
  for (const auto& phrase_rows : work.phrase_rows) {
    const auto hits = static_cast<std::int64_t>(phrase_rows.size());
    double value =
        std::log((static_cast<double>(row_count - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    if (value <= 0.0)
      value = 1e-6;
    idf.push_back(value);
  }
  std::vector<std::size_t> cursor(phrases.size(), 0);
  for (Scored& match : work.matched) {
    const double size = static_cast<double>(rows.find(match.row)->words);
    double score = 0.0;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
      const Phrase& phrase = phrases[i];
      if (phrase.negated || !(match.groups & (std::uint64_t{1} << phrase.group)))
        continue;
      const std::vector<Counted>& counted = work.phrase_rows[i];
      std::size_t& at = cursor[i];
      while (counted[at].row < match.row)
        ++at;
      const double count = static_cast<double>(counted[at].count);
      score += idf[i] * ((count * (k1 + 1.0)) / (count + k1 * (1 - b + b * size / avgdl)));
    }
    match.score = -1.0 * score;
  }
}

// The best `limit` by score, then pinned, favourite, newest, rowid.
void keep_best(std::uint64_t limit, const RowTable& rows, RankWork& work) {
  std::vector<Scored>& matched = work.matched;
  if (matched.size() > limit) {
    work.values.clear();
    for (const Scored& entry : matched)
      work.values.push_back(entry.score);
    const auto nth = work.values.begin() + static_cast<std::ptrdiff_t>(limit - 1);
    std::nth_element(work.values.begin(), nth, work.values.end());
    const double cut = *nth;
    std::erase_if(matched, [cut](const Scored& entry) { return !(entry.score <= cut); });
  }
  std::sort(matched.begin(), matched.end(), [&](const Scored& a, const Scored& b) {
    if (a.score != b.score)
      return a.score < b.score;
    return rows.before(a.row, b.row);
  });
  if (matched.size() > limit)
    matched.resize(limit);
}

std::expected<bool, SearchError> flag(const Statement& statement, int column) {
  TARNWICK_TRY_ASSIGN(const std::int64_t value, statement.column_integer(column));
  return value != 0;
}

// The matches in the body of a phrase in `row`, as its rows tell.
std::uint32_t body_matches(const std::vector<Counted>& rows, std::int64_t row) {
  const auto at = std::lower_bound(
      rows.begin(), rows.end(), row,
      [](const Counted& counted, std::int64_t wanted) { return counted.row < wanted; });
  return at != rows.end() && at->row == row ? at->body : unknown_matches;
}

// The hit of a ranked row, the next one that `select` (hits_sql) reads.
std::expected<SearchHit, SearchError> hit_of(Index& index, Statement& select, const Scored& scored,
                                             const std::vector<Phrase>& phrases) {
  TARNWICK_TRY(step_to_row(select, 0, scored.row, "a ranked row vanished while it was read"));
  SearchHit hit;
  TARNWICK_TRY_ASSIGN(hit.id, select.column_text(1));
  TARNWICK_TRY_ASSIGN(hit.path, select.column_text(2));
  TARNWICK_TRY_ASSIGN(hit.title, select.column_text(3));
  TARNWICK_TRY_ASSIGN(const std::string_view body, select.column_text_view(4));
  hit.score = scored.score;
  TARNWICK_TRY_ASSIGN(hit.updated_at, select.column_real(5));
  TARNWICK_TRY_ASSIGN(hit.is_favorite, flag(select, 6));
  TARNWICK_TRY_ASSIGN(hit.is_pinned, flag(select, 7));
  TARNWICK_TRY_ASSIGN(hit.is_locked, flag(select, 8));
  RankWork& work = index.rank_work();
  std::vector<SnippetPhrase> matched;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const Phrase& phrase = phrases[i];
    if (!phrase.negated && (scored.groups & (std::uint64_t{1} << phrase.group)) &&
        (phrase.columns & (1u << body_column)))
      matched.push_back(
          {i, &phrase.words, phrase.prefix, body_matches(work.phrase_rows[i], scored.row)});
  }
  TARNWICK_TRY_ASSIGN(hit.snippet,
                      word_snippet(index.tokenizer(), body, matched, phrases.size(), work.snippet));
  return hit;
}

}  // namespace

std::expected<std::optional<std::vector<SearchHit>>, SearchError> rank_from_words(
    Index& index, const std::vector<Term>& terms, const std::vector<Filter>& filters,
    std::uint64_t limit) {
  TARNWICK_TRY_ASSIGN(auto phrases, phrases_of(index.tokenizer(), terms));
  if (!phrases)
    return std::nullopt;
  TARNWICK_TRY_ASSIGN(Index::Memory * memory, index.memory());
  const RowTable& rows = memory->rows;
  if (!rows.usable())
    return std::nullopt;
  if (rows.count() == 0)
    return std::vector<SearchHit>{};

  RankWork& work = index.rank_work();
  if (work.sums.size() < static_cast<std::size_t>(rows.end_row())) {
    work.sums.resize(static_cast<std::size_t>(rows.end_row()), 0);
    work.body_sums.resize(static_cast<std::size_t>(rows.end_row()), 0);
  }
  work.phrase_rows.resize(phrases->size());
  std::size_t groups = 0;
  for (std::size_t i = 0; i < phrases->size(); ++i) {
    const Phrase& phrase = (*phrases)[i];
    TARNWICK_TRY(gather(index, *memory, phrase, work.phrase_rows[i], work));
    if (!phrase.negated)
      groups = std::max(groups, phrase.group + 1);
  }
  match(*phrases, groups, filters, rows, work);
  score(*phrases, rows, work);
  keep_best(limit, rows, work);

  std::vector<std::int64_t> hit_rows;
  hit_rows.reserve(work.matched.size());
  for (const Scored& entry : work.matched)
    hit_rows.push_back(entry.row);
  const RowList list{hit_rows};
  TARNWICK_TRY_ASSIGN(Statement * select, index.statement(hits_sql));
  const ResetAtScopeEnd reset_select(*select);
  TARNWICK_TRY(bind_rows(*select, 1, list));
  std::vector<SearchHit> hits;
  hits.reserve(work.matched.size());
  for (const Scored& entry : work.matched) {
    TARNWICK_TRY_ASSIGN(SearchHit hit, hit_of(index, *select, entry, *phrases));
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace tarnwick::search::detail
