// The sampled counts of the trigram table's pieces; see detail/piece_counts.h.
#include "detail/piece_counts.h"

#include "detail/trigrams.h"

namespace tarnwick::search::detail {
namespace {

constexpr std::size_t sampled_notes = 512;

// The texts of a note from the table where FTS5 keeps the columns of
// `documents` (c1 to c5: path, title, tags, links, body).
constexpr std::string_view texts_sql =
    "SELECT c1, c2, c3, c4, c5 FROM documents_content WHERE id = ?";

}  // namespace

std::expected<PieceCounts, SearchError> PieceCounts::sample(Database& database,
                                                            const RowTable& rows) {
  PieceCounts counts;
  const std::vector<std::int64_t>& order = rows.order();
  if (order.empty())
    return counts;
  TARNWICK_TRY_ASSIGN(Statement select, database.prepare(texts_sql));
  const std::size_t step = std::max<std::size_t>(1, order.size() / sampled_notes);
  std::uint32_t note = 0;
  for (std::size_t i = 0; i < order.size() && note < sampled_notes; i += step) {
    select.reset();
    TARNWICK_TRY(select.bind_integer(1, order[i]));
    TARNWICK_TRY_ASSIGN(const bool found, select.step());
    if (!found)
      continue;
    TARNWICK_TRY_ASSIGN(const std::string text, stored_folded_texts(select));
    counts.add(text, ++note);
  }
  return counts;
}

void PieceCounts::add(std::string_view text, std::uint32_t note) {
  for_each_piece(text, [&](std::string_view piece) {
    const std::uint32_t number = pieces_.number_of(piece_hash(piece));
    if (number == counts_.size()) {
      counts_.push_back(0);
      last_note_.push_back(0);
    }
    if (last_note_[number] != note) {
      last_note_[number] = note;
      ++counts_[number];
    }
  });
}

std::uint32_t PieceCounts::notes_with(std::string_view piece) const {
  const auto number = pieces_.find(piece_hash(piece));
  return number ? counts_[*number] : 0;
}

}  // namespace tarnwick::search::detail
