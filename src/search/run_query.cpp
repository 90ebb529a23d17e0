// Answering a structured query: the choice between the ranked full-text
// statement, the unranked attribute statement and the text scan, and turning
// rows into hits.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "detail/operations.h"
#include "detail/word_rank.h"
#include "tarnwick/search/query.h"
#include "tarnwick/search/text.h"

namespace tarnwick::search::detail {
namespace {

// The ranked statement in two steps: the rank and the order of every match,
// then the snippet and the other columns of the rows returned only (the
// snippet tokenizes the body, which for a common word is most of the work).
constexpr std::string_view ranked_head =
    "SELECT rowid, bm25(documents, 0.0, 3.0, 8.0, 6.0, 5.0, 1.0, 0.0, 0.0, 0.0, 0.0) AS score,\n"
    "                updated_at, is_favorite, is_pinned\n"
    "         FROM documents\n"
    "         WHERE documents MATCH ?";
// Without filter clauses, the first step reads the score alone (the other
// keys sit in the stored row, after the texts), and the keys of the few
// matches that can make the limit are then read from the keys companion.
constexpr std::string_view ranked_scores =
    "SELECT rowid, bm25(documents, 0.0, 3.0, 8.0, 6.0, 5.0, 1.0, 0.0, 0.0, 0.0, 0.0)\n"
    "         FROM documents\n"
    "         WHERE documents MATCH ?";
constexpr std::string_view ranked_keys =
    "SELECT row, updated_at, is_favorite, is_pinned\n"
    "         FROM document_keys\n"
    "         WHERE row IN (SELECT value FROM json_each(?))";
// One pass over the matches between the first and the last row returned,
// the snippet made only for the rows returned (the "+" keeps the list of rows
// from being used to look each row up, which would run the full-text query
// once per row).
constexpr std::string_view ranked_rows =
    "SELECT rowid, document_id, relative_path, title, "
    "snippet(documents, 5, '<mark>', '</mark>', '\u2026', 24), is_locked\n"
    "         FROM documents\n"
    "         WHERE documents MATCH ? AND rowid BETWEEN ? AND ?\n"
    "           AND +rowid IN (SELECT value FROM json_each(?))";
constexpr std::string_view ranked_tail =
    "\n"
    "         ORDER BY score, is_pinned DESC, is_favorite DESC, updated_at DESC\n"
    "         LIMIT ?";

constexpr std::string_view unranked_head =
    "SELECT document_id, relative_path, title, body, updated_at, is_favorite, is_pinned, "
    "is_locked\n"
    "         FROM documents\n"
    "         WHERE ";
constexpr std::string_view unranked_tail =
    "\n"
    "         ORDER BY is_pinned DESC, is_favorite DESC, updated_at DESC\n"
    "         LIMIT ?";

constexpr std::string_view not_matching =
    "document_id NOT IN (SELECT document_id FROM documents WHERE documents MATCH ?)";

std::int64_t sql_limit(std::uint64_t limit) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit, largest));
}

// Binds the float parameters from `first` on, then the limit.
std::expected<void, SearchError> bind_tail(Statement& statement, int first,
                                           const std::vector<double>& parameters,
                                           std::uint64_t limit) {
  int index = first;
  for (const double parameter : parameters)
    TARNWICK_TRY(statement.bind_real(index++, parameter));
  return statement.bind_integer(index, sql_limit(limit));
}

std::expected<bool, SearchError> flag(const Statement& statement, int column) {
  auto value = statement.column_integer(column);
  if (!value)
    return std::unexpected(std::move(value.error()));
  return *value != 0;
}

// Reads an unranked hit: id, path, title, body (whose opening is the
// snippet), updated_at and the three flags.
std::expected<SearchHit, SearchError> read_hit(const Statement& statement) {
  SearchHit hit;
  std::string body;
  TARNWICK_TRY_ASSIGN(hit.id, statement.column_text(0));
  TARNWICK_TRY_ASSIGN(hit.path, statement.column_text(1));
  TARNWICK_TRY_ASSIGN(hit.title, statement.column_text(2));
  TARNWICK_TRY_ASSIGN(body, statement.column_text(3));
  hit.snippet = text::leading(body);
  hit.score = 0;
  TARNWICK_TRY_ASSIGN(hit.updated_at, statement.column_real(4));
  TARNWICK_TRY_ASSIGN(hit.is_favorite, flag(statement, 5));
  TARNWICK_TRY_ASSIGN(hit.is_pinned, flag(statement, 6));
  TARNWICK_TRY_ASSIGN(hit.is_locked, flag(statement, 7));
  return hit;
}

std::expected<std::vector<SearchHit>, SearchError> collect(Statement& statement) {
  std::vector<SearchHit> hits;
  for (;;) {
    auto row = statement.step();
    if (!row)
      return std::unexpected(std::move(row.error()));
    if (!*row)
      return hits;
    auto hit = read_hit(statement);
    if (!hit)
      return std::unexpected(std::move(hit.error()));
    hits.push_back(std::move(*hit));
  }
}

// One match of the ranked statement with what orders it.
struct Ranked {
  std::int64_t rowid = 0;
  SearchHit hit;  // score, updated_at and the favourite and pinned flags so far
};

// Best score first, then pinned, favourite, newest; among equals the order
// in which the matches were read (rowid order), as the ordered statement
// keeps it.
bool ranks_before(const Ranked& a, const Ranked& b) {
  if (a.hit.score != b.hit.score)
    return a.hit.score < b.hit.score;
  if (a.hit.is_pinned != b.hit.is_pinned)
    return a.hit.is_pinned;
  if (a.hit.is_favorite != b.hit.is_favorite)
    return a.hit.is_favorite;
  return a.hit.updated_at > b.hit.updated_at;
}

std::expected<Ranked, SearchError> read_ranked(const Statement& statement) {
  Ranked ranked;
  TARNWICK_TRY_ASSIGN(ranked.rowid, statement.column_integer(0));
  TARNWICK_TRY_ASSIGN(ranked.hit.score, statement.column_real(1));
  TARNWICK_TRY_ASSIGN(ranked.hit.updated_at, statement.column_real(2));
  TARNWICK_TRY_ASSIGN(ranked.hit.is_favorite, flag(statement, 3));
  TARNWICK_TRY_ASSIGN(ranked.hit.is_pinned, flag(statement, 4));
  return ranked;
}

std::expected<std::vector<Ranked>, SearchError> read_all_ranked(Statement& statement) {
  std::vector<Ranked> out;
  for (;;) {
    auto next = statement.step();
    if (!next)
      return std::unexpected(std::move(next.error()));
    if (!*next)
      return out;
    auto ranked = read_ranked(statement);
    if (!ranked)
      return std::unexpected(std::move(ranked.error()));
    out.push_back(std::move(*ranked));
  }
}

std::string json_list(const std::vector<std::int64_t>& rowids) {
  std::string list = "[";
  for (std::size_t i = 0; i < rowids.size(); ++i)
    list += (i ? "," : "") + std::to_string(rowids[i]);
  return list + "]";
}

// With filter clauses: the ordered statement itself, reading the filtered
// columns of every match.
std::expected<std::vector<Ranked>, SearchError> order_filtered(
    Database& database, const std::string& match, const std::string& filter_text,
    const std::vector<double>& parameters, std::uint64_t limit) {
  std::string sql(ranked_head);
  sql += filter_text;
  sql += ranked_tail;
  auto order = database.prepare(sql);
  if (!order)
    return std::unexpected(std::move(order.error()));
  TARNWICK_TRY(order->bind_text(1, match));
  TARNWICK_TRY(bind_tail(*order, 2, parameters, limit));
  return read_all_ranked(*order);
}

// Without them: the score of every match, which reads only the index, then
// the other keys of the matches that can still make the limit (those scoring
// at most the limit-th best score) by rowid, ordered here.
std::expected<std::vector<Ranked>, SearchError> order_unfiltered(Database& database,
                                                                 const std::string& match,
                                                                 std::uint64_t limit) {
  auto scores = database.prepare(ranked_scores);
  if (!scores)
    return std::unexpected(std::move(scores.error()));
  TARNWICK_TRY(scores->bind_text(1, match));
  std::vector<std::pair<double, std::int64_t>> scored;
  for (;;) {
    auto next = scores->step();
    if (!next)
      return std::unexpected(std::move(next.error()));
    if (!*next)
      break;
    std::int64_t rowid = 0;
    double score = 0;
    TARNWICK_TRY_ASSIGN(rowid, scores->column_integer(0));
    TARNWICK_TRY_ASSIGN(score, scores->column_real(1));
    scored.emplace_back(score, rowid);
  }
  if (scored.empty())
    return std::vector<Ranked>{};
  if (scored.size() > limit) {
    std::vector<double> values;
    values.reserve(scored.size());
    for (const auto& [score, rowid] : scored)
      values.push_back(score);
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(limit - 1);
    std::nth_element(values.begin(), nth, values.end());
    const double cut = *nth;
    std::erase_if(scored, [cut](const auto& entry) { return !(entry.first <= cut); });
  }
  std::vector<std::int64_t> rowids;
  rowids.reserve(scored.size());
  for (const auto& [score, rowid] : scored)
    rowids.push_back(rowid);

  auto keys = database.prepare(ranked_keys);
  if (!keys)
    return std::unexpected(std::move(keys.error()));
  TARNWICK_TRY(keys->bind_text(1, json_list(rowids)));
  std::unordered_map<std::int64_t, SearchHit> keyed;
  for (;;) {
    auto next = keys->step();
    if (!next)
      return std::unexpected(std::move(next.error()));
    if (!*next)
      break;
    std::int64_t rowid = 0;
    SearchHit hit;
    TARNWICK_TRY_ASSIGN(rowid, keys->column_integer(0));
    TARNWICK_TRY_ASSIGN(hit.updated_at, keys->column_real(1));
    TARNWICK_TRY_ASSIGN(hit.is_favorite, flag(*keys, 2));
    TARNWICK_TRY_ASSIGN(hit.is_pinned, flag(*keys, 3));
    keyed.emplace(rowid, std::move(hit));
  }
  std::vector<Ranked> ordered;
  ordered.reserve(scored.size());
  for (const auto& [score, rowid] : scored) {
    const auto found = keyed.find(rowid);
    if (found == keyed.end())
      return std::unexpected(SearchError::failed("a ranked row vanished while it was read"));
    Ranked ranked{rowid, std::move(found->second)};
    ranked.hit.score = score;
    ordered.push_back(std::move(ranked));
  }
  std::stable_sort(ordered.begin(), ordered.end(), ranks_before);
  if (ordered.size() > limit)
    ordered.resize(limit);
  return ordered;
}

std::expected<std::vector<SearchHit>, SearchError> ranked(Database& database,
                                                          const std::string& match,
                                                          const std::string& filter_text,
                                                          const std::vector<double>& parameters,
                                                          std::uint64_t limit) {
  auto order = filter_text.empty()
                   ? order_unfiltered(database, match, limit)
                   : order_filtered(database, match, filter_text, parameters, limit);
  if (!order)
    return std::unexpected(std::move(order.error()));
  std::vector<SearchHit> hits;
  std::vector<std::int64_t> rowids;
  hits.reserve(order->size());
  rowids.reserve(order->size());
  for (auto& ranked : *order) {
    rowids.push_back(ranked.rowid);
    hits.push_back(std::move(ranked.hit));
  }
  if (hits.empty())
    return hits;

  std::unordered_map<std::int64_t, std::size_t> position;
  for (std::size_t i = 0; i < rowids.size(); ++i)
    position[rowids[i]] = i;
  const std::string list = json_list(rowids);
  auto rows = database.prepare(ranked_rows);
  if (!rows)
    return std::unexpected(std::move(rows.error()));
  TARNWICK_TRY(rows->bind_text(1, match));
  TARNWICK_TRY(rows->bind_integer(2, *std::min_element(rowids.begin(), rowids.end())));
  TARNWICK_TRY(rows->bind_integer(3, *std::max_element(rowids.begin(), rowids.end())));
  TARNWICK_TRY(rows->bind_text(4, list));
  std::size_t filled = 0;
  for (;;) {
    auto next = rows->step();
    if (!next)
      return std::unexpected(std::move(next.error()));
    if (!*next)
      break;
    std::int64_t rowid = 0;
    TARNWICK_TRY_ASSIGN(rowid, rows->column_integer(0));
    SearchHit& hit = hits[position.at(rowid)];
    TARNWICK_TRY_ASSIGN(hit.id, rows->column_text(1));
    TARNWICK_TRY_ASSIGN(hit.path, rows->column_text(2));
    TARNWICK_TRY_ASSIGN(hit.title, rows->column_text(3));
    TARNWICK_TRY_ASSIGN(hit.snippet, rows->column_text(4));
    TARNWICK_TRY_ASSIGN(hit.is_locked, flag(*rows, 5));
    ++filled;
  }
  if (filled != hits.size())
    return std::unexpected(SearchError::failed("a ranked row vanished while it was read"));
  return hits;
}

// `negative` present: the notes that do not match it; absent: every note.
std::expected<std::vector<SearchHit>, SearchError> unranked(
    Database& database, const std::optional<std::string>& negative, const std::string& filter_text,
    const std::vector<double>& parameters, std::uint64_t limit) {
  std::string sql(unranked_head);
  sql += negative ? not_matching : "1 = 1";
  sql += filter_text;
  sql += unranked_tail;
  auto statement = database.prepare(sql);
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  int first = 1;
  if (negative)
    TARNWICK_TRY(statement->bind_text(first++, *negative));
  TARNWICK_TRY(bind_tail(*statement, first, parameters, limit));
  return collect(*statement);
}

}  // namespace

std::expected<std::vector<SearchHit>, SearchError> run_query(Index& index, const ParsedQuery& query,
                                                             std::uint64_t limit) {
  Database& database = index.database();
  auto [clauses, parameters] = query::predicates(query.filters);
  const std::string filter_text = query::filtering(clauses);

  if (query.literal) {
    const std::string_view literal = text::trim(*query.literal);
    if (literal.empty())
      return std::vector<SearchHit>{};
    const Term whole{std::nullopt, std::string(literal), true, false, Connector::and_};
    return scan(index, {whole}, query.filters, clauses, parameters, limit);
  }

  for (const Term& term : query.terms) {
    if (query::has_unsegmented_script(term.text))
      return scan(index, query.terms, query.filters, clauses, parameters, limit);
  }

  const auto [positive, negative] = query::match_expression(query.terms);
  if (positive) {
    // From the word store where it can answer, in one read transaction so
    // that its reads see one state of the index.
    TARNWICK_TRY(index.run("BEGIN"));
    auto answered = rank_from_words(index, query.terms, query.filters, limit);
    (void)index.run(answered ? "COMMIT" : "ROLLBACK");
    if (!answered)
      return std::unexpected(std::move(answered.error()));
    if (*answered)
      return std::move(**answered);
    const std::string match = negative ? "(" + *positive + ") NOT (" + *negative + ")" : *positive;
    return ranked(database, match, filter_text, parameters, limit);
  }
  if (negative)
    return unranked(database, negative, filter_text, parameters, limit);
  if (clauses.empty())
    return std::vector<SearchHit>{};
  return unranked(database, std::nullopt, filter_text, parameters, limit);
}

}  // namespace tarnwick::search::detail
