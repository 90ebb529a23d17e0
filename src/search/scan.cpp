// The text scan: notes read in pinned, favourite, newest order, folded, and
// compared with the folded search texts as plain substrings. Serves literal
// texts (found inside words too) and scripts the tokenizer cannot split. The
// trigram companion table narrows the notes read when the search texts are
// long enough; after a rebuild the scans that can use it build it step by
// step, and read the notes it does not cover yet whole.
#include <array>

#include "detail/companions.h"
#include "detail/operations.h"
#include "tarnwick/search/query.h"
#include "tarnwick/search/text.h"

namespace tarnwick::search::detail {
namespace {

constexpr std::string_view scan_head =
    "SELECT document_id, relative_path, title, tags, wiki_links, body,\n"
    "                updated_at, is_favorite, is_pinned, is_locked\n"
    "         FROM documents\n"
    "         WHERE 1 = 1";
constexpr std::string_view scan_tail =
    "\n"
    "         ORDER BY is_pinned DESC, is_favorite DESC, updated_at DESC";
// A narrowed scan takes the rows the trigram table finds among those it
// covers, and every row after its watermark; it orders these candidates by
// their keys alone, then reads each one whole in that order until the limit:
// rows past it are never read, and the sorter never holds the texts.
// Without filter clauses the keys come from their companion table; the
// filters name columns of `documents`.
constexpr std::string_view candidates_head =
    "SELECT rowid\n"
    "         FROM documents\n"
    "         WHERE rowid IN (SELECT rowid FROM document_trigrams WHERE document_trigrams MATCH ?\n"
    "             UNION ALL SELECT row FROM document_keys\n"
    "             WHERE row > (SELECT covered FROM document_trigram_progress))";
constexpr std::string_view candidates_tail =
    "\n"
    "         ORDER BY is_pinned DESC, is_favorite DESC, updated_at DESC, rowid";
constexpr std::string_view unfiltered_candidates =
    "SELECT row\n"
    "         FROM document_keys\n"
    "         WHERE row IN (SELECT rowid FROM document_trigrams WHERE document_trigrams MATCH ?\n"
    "             UNION ALL SELECT row FROM document_keys\n"
    "             WHERE row > (SELECT covered FROM document_trigram_progress))\n"
    "         ORDER BY is_pinned DESC, is_favorite DESC, updated_at DESC, row";
constexpr std::string_view candidate_row =
    "SELECT document_id, relative_path, title, tags, wiki_links, body,\n"
    "                updated_at, is_favorite, is_pinned, is_locked\n"
    "         FROM documents\n"
    "         WHERE rowid = ?";

// One folded search text, limited to a field or not.
struct Needle {
  std::string text;
  std::optional<Field> field;

  static std::optional<Needle> of(const Term& term) {
    std::string folded = text::fold(text::trim(term.text));
    if (folded.empty())
      return std::nullopt;
    return Needle{std::move(folded), term.field};
  }
};

// A note's folded texts in field order: title, path, tags, links, body.
using Folded = std::array<std::string, field_count>;

bool found(const Needle& needle, const Folded& folded) {
  if (needle.field)
    return folded[static_cast<std::size_t>(*needle.field)].find(needle.text) != std::string::npos;
  for (const auto& text : folded) {
    if (text.find(needle.text) != std::string::npos)
      return true;
  }
  return false;
}

bool passes(const std::vector<std::vector<Needle>>& groups, const std::vector<Needle>& negative,
            const Folded& folded) {
  bool positive = groups.empty();
  for (const auto& group : groups) {
    bool all = true;
    for (const auto& needle : group)
      all = all && found(needle, folded);
    if (all) {
      positive = true;
      break;
    }
  }
  if (!positive)
    return false;
  for (const auto& needle : negative) {
    if (found(needle, folded))
      return false;
  }
  return true;
}

// Around the first needle, in group order, that occurs in the body itself.
std::string scan_snippet(const std::vector<std::vector<Needle>>& groups, const std::string& body,
                         const std::string& folded_body) {
  for (const auto& group : groups) {
    for (const auto& needle : group) {
      if (folded_body.find(needle.text) != std::string::npos)
        return text::snippet_around(body, needle.text);
    }
  }
  return text::leading(body);
}

}  // namespace

std::expected<std::vector<SearchHit>, SearchError> scan(Database& database,
                                                        const std::vector<Term>& terms,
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
  // comparison below still decides, so the answer is that of a full scan.
  std::vector<std::vector<std::string>> texts;
  for (const auto& group : groups) {
    auto& group_texts = texts.emplace_back();
    for (const auto& needle : group)
      group_texts.push_back(needle.text);
  }
  // A scan the table cannot narrow never builds it; one that fails to extend
  // it (another connection holding the write lock too long) reads every note.
  auto trigrams = trigram_expression(texts);
  if (trigrams && !extend_trigrams(database))
    trigrams.reset();

  // Both ways give the notes passing the filters in pinned, favourite,
  // newest order, row by row: `all` reads them itself, `candidates` names
  // them and `candidate` reads each.
  std::optional<Statement> all, candidates, candidate;
  const auto bind_parameters = [&](Statement& statement,
                                   int index) -> std::expected<void, SearchError> {
    for (const double parameter : parameters)
      TARNWICK_TRY(statement.bind_real(index++, parameter));
    return {};
  };
  if (trigrams) {
    std::string sql(clauses.empty() ? unfiltered_candidates : candidates_head);
    if (!clauses.empty()) {
      sql += query::filtering(clauses);
      sql += candidates_tail;
    }
    TARNWICK_TRY_ASSIGN(candidates, database.prepare(sql));
    TARNWICK_TRY(candidates->bind_text(1, *trigrams));
    TARNWICK_TRY(bind_parameters(*candidates, 2));
    TARNWICK_TRY_ASSIGN(candidate, database.prepare(candidate_row));
  } else {
    std::string sql(scan_head);
    sql += query::filtering(clauses);
    sql += scan_tail;
    TARNWICK_TRY_ASSIGN(all, database.prepare(sql));
    TARNWICK_TRY(bind_parameters(*all, 1));
  }
  // The next note in order, or false at the end.
  const auto next_row = [&]() -> std::expected<bool, SearchError> {
    if (!candidates)
      return all->step();
    TARNWICK_TRY_ASSIGN(const bool more, candidates->step());
    if (!more)
      return false;
    TARNWICK_TRY_ASSIGN(const std::int64_t rowid, candidates->column_integer(0));
    candidate->reset();
    TARNWICK_TRY(candidate->bind_integer(1, rowid));
    TARNWICK_TRY_ASSIGN(const bool found, candidate->step());
    if (!found)
      return std::unexpected(SearchError::failed("a scanned row vanished while it was read"));
    return true;
  };

  std::vector<SearchHit> hits;
  while (hits.size() < limit) {
    auto row = next_row();
    if (!row)
      return std::unexpected(std::move(row.error()));
    if (!*row)
      break;
    const Statement& statement = candidates ? *candidate : *all;

    // Columns 1 to 5 in the order path, title, tags, links, body; folded in
    // field order.
    std::array<std::string, 5> texts;
    for (int column = 1; column <= 5; ++column) {
      auto value = statement.column_text(column);
      if (!value)
        return std::unexpected(std::move(value.error()));
      texts[column - 1] = std::move(*value);
    }
    const std::string& path = texts[0];
    const std::string& title = texts[1];
    const std::string& body = texts[4];
    const Folded folded = {text::fold(title), text::fold(path), text::fold(texts[2]),
                           text::fold(texts[3]), text::fold(body)};
    if (!passes(groups, negative, folded))
      continue;

    SearchHit hit;
    auto id = statement.column_text(0);
    auto updated_at = statement.column_real(6);
    auto favorite = statement.column_integer(7);
    auto pinned = statement.column_integer(8);
    auto locked = statement.column_integer(9);
    if (!id)
      return std::unexpected(std::move(id.error()));
    if (!updated_at)
      return std::unexpected(std::move(updated_at.error()));
    if (!favorite)
      return std::unexpected(std::move(favorite.error()));
    if (!pinned)
      return std::unexpected(std::move(pinned.error()));
    if (!locked)
      return std::unexpected(std::move(locked.error()));
    hit.id = std::move(*id);
    hit.path = path;
    hit.title = title;
    hit.snippet = scan_snippet(groups, body, folded[static_cast<std::size_t>(Field::body)]);
    hit.score = 0;
    hit.updated_at = *updated_at;
    hit.is_favorite = *favorite != 0;
    hit.is_pinned = *pinned != 0;
    hit.is_locked = *locked != 0;
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace tarnwick::search::detail
