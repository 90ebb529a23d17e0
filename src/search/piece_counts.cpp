// The sampled counts of the trigram table's pieces; see detail/piece_counts.h.
#include "detail/piece_counts.h"

#include "detail/pieces.h"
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
  counts.resize(1 << 15);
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
    const std::uint64_t hash = piece_hash(piece);
    std::size_t slot = slot_of(hash);
    if (hashes_[slot] == 0) {
      if (2 * (used_ + 1) > hashes_.size()) {
        resize(2 * hashes_.size());
        slot = slot_of(hash);
      }
      hashes_[slot] = hash;
      ++used_;
    }
    if (last_note_[slot] != note) {
      last_note_[slot] = note;
      ++counts_[slot];
    }
  });
}

// The table with `slots` slots (a power of two), the pieces kept.
void PieceCounts::resize(std::size_t slots) {
  std::vector<std::uint64_t> hashes(slots, 0);
  std::vector<std::uint32_t> counts(slots, 0), last_note(slots, 0);
  hashes.swap(hashes_);
  counts.swap(counts_);
  last_note.swap(last_note_);
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (hashes[i] == 0)
      continue;
    const std::size_t slot = slot_of(hashes[i]);
    hashes_[slot] = hashes[i];
    counts_[slot] = counts[i];
    last_note_[slot] = last_note[i];
  }
}

std::size_t PieceCounts::slot_of(std::uint64_t hash) const {
  const std::size_t mask = hashes_.size() - 1;
  std::size_t slot = hash & mask;
  while (hashes_[slot] != 0 && hashes_[slot] != hash)
    slot = (slot + 1) & mask;
  return slot;
}

std::uint32_t PieceCounts::notes_with(std::string_view piece) const {
  if (hashes_.empty())
    return 0;
  return counts_[slot_of(piece_hash(piece))];
}

}  // namespace tarnwick::search::detail
