// The keys of every row of `documents`, held in memory: what orders hits
// (pinned, favourite, update time), what the filters test, and how many words
// FTS5 counted in the row, which its rank uses. Loaded from `document_keys`
// and kept in step with every write of this connection; the index drops it
// when another connection has written.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "detail/database.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

struct RowKeys {
  double updated_at = 0;
  // Words of the row in all its columns, as FTS5 counts them.
  std::uint32_t words = 0;
  bool live = false;
  bool pinned = false;
  bool favorite = false;
  bool locked = false;
  bool has_tags = false;
  bool has_links = false;

  // Whether the note passes every filter.
  bool passes(const std::vector<Filter>& filters) const;
};

class RowTable {
 public:
  // Rows are held by rowid; a rowid beyond this (written by another program)
  // makes the table unusable and the queries take the statements instead.
  static constexpr std::int64_t largest_row = std::int64_t{1} << 26;

  static std::expected<RowTable, SearchError> load(Database& database);

  // False when a rowid lies outside 1 to largest_row.
  bool usable() const { return usable_; }

  // The keys of a live row, or nullptr.
  const RowKeys* find(std::int64_t row) const {
    if (row < 1 || row >= static_cast<std::int64_t>(by_row_.size()))
      return nullptr;
    const RowKeys& keys = by_row_[static_cast<std::size_t>(row)];
    return keys.live ? &keys : nullptr;
  }
  void add(std::int64_t row, RowKeys keys);
  void remove(std::int64_t row);

  // Live rows, and the words in all of them.
  std::int64_t count() const { return count_; }
  std::int64_t words() const { return words_; }
  // One more than the largest rowid held.
  std::int64_t end_row() const { return static_cast<std::int64_t>(by_row_.size()); }

  // Live rows in the order of unranked hits: pinned first, then favourites,
  // then newest, then by rowid.
  const std::vector<std::int64_t>& order() const { return order_; }
  // That order's comparison.
  bool before(std::int64_t a, std::int64_t b) const;

 private:
  std::vector<RowKeys> by_row_;
  std::vector<std::int64_t> order_;
  std::int64_t count_ = 0;
  std::int64_t words_ = 0;
  bool usable_ = true;
};

}  // namespace tarnwick::search::detail
