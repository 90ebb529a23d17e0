// The in-memory keys of the rows; see detail/rows.h.
#include "detail/rows.h"

#include <algorithm>
#include <variant>

namespace tarnwick::search::detail {
namespace {

// Holds the sort and filter keys of the rows of document_keys in a table indexed by row number,
// beside a list of the row numbers in result order. Loading fills both and sorts once at the end,
// while adding or removing a row finds its place by binary search with the same comparison. That
// comparison looks keys up by row number, so a row's keys must be stored before its number is
// sorted or searched for.
constexpr std::string_view select_keys =
    "SELECT row, is_pinned, is_favorite, updated_at, is_locked, has_tags, has_links, words"
    " FROM document_keys";

// Merges the lambdas' call operators into one overload set, so std::visit picks by condition type
// and an alternative without a handler does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

// As the filter clauses test the stored columns: a flag against 1 or 0, the
// joined tags and links against the empty text, the update time with < and
// >= (false both ways for a comparison with NaN, which SQLite binds as NULL).
bool RowKeys::passes(const std::vector<Filter>& filters) const {
  // Filters are joined by "and": the first that fails decides, and an empty list keeps the row.
  for (const Filter& filter : filters) {
    const bool kept =
        std::visit(Overloaded{
                       [&](const Filter::Flag& flag) {
                         const bool set = flag.flag == Flag::pinned     ? pinned
                                          : flag.flag == Flag::favorite ? favorite
                                                                        : locked;
                         return set == flag.value;
                       },
                       [&](const Filter::Has& has) {
                         return (has.field == HasField::tags ? has_tags : has_links) == has.present;
                       },
                       [&](const Filter::Updated& updated) {
                         // A row updated at exactly updated.at fails "before" and passes the other
                         // comparison.
                         return updated.comparison == Comparison::before ? updated_at < updated.at
                                                                         : updated_at >= updated.at;
                       },
                   },
                   filter.condition);
    if (!kept)
      return false;
  }
  return true;
}

std::expected<RowTable, SearchError> RowTable::load(Database& database) {
  RowTable table;
  auto select = database.prepare(select_keys);
  if (!select)
    return std::unexpected(std::move(select.error()));
  for (;;) {
    TARNWICK_TRY_ASSIGN(const bool more, select->step());
    if (!more)
      break;
    // Column numbers follow the order of select_keys.
    TARNWICK_TRY_ASSIGN(const std::int64_t row, select->column_integer(0));
    RowKeys keys;
    keys.live = true;
    TARNWICK_TRY_ASSIGN(keys.pinned, select->column_integer(1));
    TARNWICK_TRY_ASSIGN(keys.favorite, select->column_integer(2));
    TARNWICK_TRY_ASSIGN(keys.updated_at, select->column_real(3));
    TARNWICK_TRY_ASSIGN(keys.locked, select->column_integer(4));
    TARNWICK_TRY_ASSIGN(keys.has_tags, select->column_integer(5));
    TARNWICK_TRY_ASSIGN(keys.has_links, select->column_integer(6));
    TARNWICK_TRY_ASSIGN(const std::int64_t words, select->column_integer(7));
    keys.words = static_cast<std::uint32_t>(words);
    // Checked before the number sizes or indexes by_row_; the table returned here is partial and
    // unsorted, and scan reads the notes by plain statement instead.
    if (row < 1 || row > largest_row) {
      table.usable_ = false;
      return table;
    }
    // Row 5 in an empty table makes six slots; slots without a row stay default RowKeys.
    if (row >= table.end_row())
      table.by_row_.resize(static_cast<std::size_t>(row) + 1);
    table.by_row_[static_cast<std::size_t>(row)] = keys;
    table.order_.push_back(row);
    ++table.count_;
    table.words_ += keys.words;
  }
  std::sort(table.order_.begin(), table.order_.end(),
            [&](std::int64_t a, std::int64_t b) { return table.before(a, b); });
  return table;
}

bool RowTable::before(std::int64_t a, std::int64_t b) const {
  const RowKeys& x = by_row_[static_cast<std::size_t>(a)];
  const RowKeys& y = by_row_[static_cast<std::size_t>(b)];
  if (x.pinned != y.pinned)
    return x.pinned;
  if (x.favorite != y.favorite)
    return x.favorite;
  if (x.updated_at != y.updated_at)
    return x.updated_at > y.updated_at;
  // The row number breaks ties, so distinct rows never compare equal and a binary search lands on
  // one exact place.
  return a < b;
}

void RowTable::add(std::int64_t row, RowKeys keys) {
  if (row < 1 || row > largest_row) {
    usable_ = false;
    return;
  }
  if (row >= end_row())
    by_row_.resize(static_cast<std::size_t>(row) + 1);
  keys.live = true;
  // Stored ahead of the search below, which reads this slot through before().
  by_row_[static_cast<std::size_t>(row)] = keys;
  order_.insert(std::lower_bound(order_.begin(), order_.end(), row,
                                 [&](std::int64_t a, std::int64_t b) { return before(a, b); }),
                row);
  ++count_;
  words_ += keys.words;
}

void RowTable::remove(std::int64_t row) {
  const RowKeys* keys = find(row);
  if (keys == nullptr)
    return;
  // Finds the row by its stored keys, which must be unchanged since it was placed.
  const auto at = std::lower_bound(order_.begin(), order_.end(), row,
                                   [&](std::int64_t a, std::int64_t b) { return before(a, b); });
  if (at != order_.end() && *at == row)
    order_.erase(at);
  --count_;
  words_ -= keys->words;
  by_row_[static_cast<std::size_t>(row)].live = false;
}

}  // namespace tarnwick::search::detail
