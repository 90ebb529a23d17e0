// The trigram blocks; see detail/trigram_blocks.h.
#include "detail/trigram_blocks.h"

#include <algorithm>
#include <string>

#include "detail/block_lists.h"
#include "detail/row_list.h"
#include "detail/trigrams.h"

namespace tarnwick::search::detail {
namespace {

// A block holds at most this many live rows, and at most about this much
// folded text, when it is written; its lists are built in memory, some
// twelve bytes for each piece of each note, which the text bounds.
constexpr std::int64_t block_rows = 4096;
constexpr std::int64_t block_text = std::int64_t{2} << 20;
// The rows after the blocks are sealed once this many of them are live, or
// once they span this many rowids (mostly removed ones, which cost the scan
// a look each).
constexpr std::int64_t sealed_at_live = 256;
constexpr std::int64_t sealed_at_span = 8192;

constexpr std::string_view end_sql =
    "SELECT end FROM document_trigram_block_list ORDER BY first DESC LIMIT 1";
constexpr std::string_view lists_sql =
    "SELECT block, rows FROM document_trigram_blocks WHERE piece = ?";

struct Block {
  std::int64_t first = 0, end = 0, text = 0, notes = 0, live = 0;

  // The text of its live rows, estimated from that of the notes it was
  // written from: removed rows take their share of it.
  std::int64_t live_text() const { return notes == 0 ? 0 : text / notes * live; }
};

std::int64_t live_rows(const RowTable& rows, std::int64_t first, std::int64_t end) {
  std::int64_t live = 0;
  for (std::int64_t row = first; row < end; ++row)
    live += rows.find(row) != nullptr;
  return live;
}

// The blocks in row order, with their live rows.
std::expected<std::vector<Block>, SearchError> blocks_of(Index& index, const RowTable& rows) {
  TARNWICK_TRY_ASSIGN(
      Statement * select,
      index.statement("SELECT first, end, text, notes FROM document_trigram_block_list"
                      " ORDER BY first"));
  std::vector<Block> blocks;
  for (;;) {
    TARNWICK_TRY_ASSIGN(const bool more, select->step());
    if (!more)
      break;
    Block block;
    TARNWICK_TRY_ASSIGN(block.first, select->column_integer(0));
    TARNWICK_TRY_ASSIGN(block.end, select->column_integer(1));
    TARNWICK_TRY_ASSIGN(block.text, select->column_integer(2));
    TARNWICK_TRY_ASSIGN(block.notes, select->column_integer(3));
    block.live = live_rows(rows, block.first, block.end);
    blocks.push_back(block);
  }
  select->reset();
  return blocks;
}

// Takes out the blocks that start in [first, end).
std::expected<void, SearchError> forget_blocks(Index& index, std::int64_t first, std::int64_t end) {
  const auto range = [&](Statement& statement) -> std::expected<void, SearchError> {
    TARNWICK_TRY(statement.bind_integer(1, first));
    return statement.bind_integer(2, end);
  };
  TARNWICK_TRY(run_statement(
      index, "DELETE FROM document_trigram_blocks WHERE block >= ? AND block < ?", range));
  return run_statement(
      index, "DELETE FROM document_trigram_block_list WHERE first >= ? AND first < ?", range);
}

// Writes the rows from `first` as one block, in place of the blocks that
// start among them: up to before `end`, or, once the rows from `open` on are
// reached, up to before the first row from there that finds the block's
// folded text at its bound (one of them at least). The notes are read from
// the table where FTS5 keeps the columns of `documents` (c1 to c5: path,
// title, tags, links, body).
std::expected<void, SearchError> write_block(Index& index, std::int64_t first, std::int64_t end,
                                             std::int64_t open) {
  TARNWICK_TRY_ASSIGN(Statement * select,
                      index.statement("SELECT c1, c2, c3, c4, c5, id FROM documents_content"
                                      " WHERE id >= ? AND id < ? ORDER BY id"));
  TARNWICK_TRY(select->bind_integer(1, first));
  TARNWICK_TRY(select->bind_integer(2, end));
  BlockLists lists;
  std::int64_t text = 0, notes = 0;
  auto read = [&]() -> std::expected<void, SearchError> {
    for (bool opened = false;;) {
      TARNWICK_TRY_ASSIGN(const bool more, select->step());
      if (!more)
        return {};
      TARNWICK_TRY_ASSIGN(const std::int64_t row, select->column_integer(5));
      if (row >= open && opened && text >= block_text) {
        end = row;
        return {};
      }
      opened = opened || row >= open;
      TARNWICK_TRY_ASSIGN(const std::string folded, stored_folded_texts(*select));
      lists.add(static_cast<std::uint32_t>(row - first), folded);
      text += static_cast<std::int64_t>(folded.size());
      ++notes;
    }
  }();
  select->reset();
  TARNWICK_TRY(std::move(read));

  TARNWICK_TRY(forget_blocks(index, first, end));
  TARNWICK_TRY_ASSIGN(Statement * insert,
                      index.statement("INSERT INTO document_trigram_blocks(piece, block, rows)"
                                      " VALUES (?, ?, ?)"));
  for (const auto& [hash, rows] : lists.lists(static_cast<std::uint32_t>(end - first))) {
    TARNWICK_TRY(insert->bind_integer(1, static_cast<std::int64_t>(hash)));
    TARNWICK_TRY(insert->bind_integer(2, first));
    TARNWICK_TRY(insert->bind_blob(3, rows));
    auto done = insert->run();
    insert->reset();
    TARNWICK_TRY(std::move(done));
  }
  return run_statement(
      index, "INSERT INTO document_trigram_block_list(first, end, text, notes) VALUES (?, ?, ?, ?)",
      [&](Statement& statement) -> std::expected<void, SearchError> {
        TARNWICK_TRY(statement.bind_integer(1, first));
        TARNWICK_TRY(statement.bind_integer(2, end));
        TARNWICK_TRY(statement.bind_integer(3, text));
        return statement.bind_integer(4, notes);
      });
}

// The end of a new block from `first`: after its `block_rows`-th live row,
// or `end`.
std::int64_t block_end(const RowTable& rows, std::int64_t first, std::int64_t end) {
  std::int64_t live = 0;
  for (std::int64_t row = first; row < end; ++row) {
    if (rows.find(row) && ++live == block_rows)
      return row + 1;
  }
  return end;
}

}  // namespace

std::expected<void, SearchError> create_trigram_blocks(Database& database) {
  TARNWICK_TRY(database.execute(std::string(create_block_list).c_str()));
  TARNWICK_TRY(database.execute(std::string(create_blocks).c_str()));
  return database.execute(std::string(create_blocks_by_block).c_str());
}

std::expected<void, SearchError> drop_trigram_blocks(Database& database) {
  TARNWICK_TRY(database.execute("DROP TABLE IF EXISTS document_trigram_blocks"));
  return database.execute("DROP TABLE IF EXISTS document_trigram_block_list");
}

std::expected<bool, SearchError> trigram_blocks_current(Database& database) {
  TARNWICK_TRY_ASSIGN(const auto list, database.table_sql("document_trigram_block_list"));
  TARNWICK_TRY_ASSIGN(const auto blocks, database.table_sql("document_trigram_blocks"));
  TARNWICK_TRY_ASSIGN(const auto by_block, database.table_sql("document_trigram_blocks_by_block"));
  return list == create_block_list && blocks == create_blocks && by_block == create_blocks_by_block;
}

std::expected<std::int64_t, SearchError> blocks_end(Index& index) {
  TARNWICK_TRY_ASSIGN(Statement * select, index.statement(end_sql));
  TARNWICK_TRY_ASSIGN(const bool found, select->step());
  std::int64_t end = 1;
  if (found) {
    TARNWICK_TRY_ASSIGN(end, select->column_integer(0));
  }
  select->reset();
  return end;
}

std::expected<void, SearchError> add_block_candidates(
    Index& index, const std::vector<std::vector<std::uint64_t>>& groups, RowBits& candidates) {
  TARNWICK_TRY_ASSIGN(Statement * select, index.statement(lists_sql));
  const ResetAtScopeEnd reset(*select);
  RowBits group_rows, piece_rows;
  for (const auto& group : groups) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      RowBits& rows = i == 0 ? group_rows : piece_rows;
      rows.clear(candidates.end());
      select->reset();
      TARNWICK_TRY(select->bind_integer(1, static_cast<std::int64_t>(group[i])));
      for (;;) {
        TARNWICK_TRY_ASSIGN(const bool more, select->step());
        if (!more)
          break;
        TARNWICK_TRY_ASSIGN(const std::int64_t block, select->column_integer(0));
        TARNWICK_TRY_ASSIGN(const std::string_view list, select->column_bytes(1));
        if (!add_listed_rows(list, block, rows))
          return std::unexpected(SearchError::failed("a trigram block's list is damaged"));
      }
      if (i > 0)
        group_rows.keep_common(piece_rows);
    }
    if (!group.empty())
      candidates.add(group_rows);
  }
  return {};
}

bool blocks_due(const RowTable& rows, std::int64_t end, std::int64_t covered) {
  if (covered + 1 - end >= sealed_at_span)
    return true;
  return live_rows(rows, end, covered + 1) >= sealed_at_live;
}

std::expected<void, SearchError> step_trigram_blocks(Index& index) {
  return write_transaction(index.database(), [&]() -> std::expected<void, SearchError> {
    TARNWICK_TRY_ASSIGN(Index::Memory * memory, index.memory());
    const RowTable& rows = memory->rows;
    // Another connection may have taken the step before this one took the
    // lock.
    TARNWICK_TRY_ASSIGN(const auto covered, covered_row(index));
    if (!covered || !rows.usable())
      return {};
    TARNWICK_TRY_ASSIGN(const std::int64_t end, blocks_end(index));
    if (!blocks_due(rows, end, *covered))
      return {};
    TARNWICK_TRY_ASSIGN(const std::vector<Block> blocks, blocks_of(index, rows));
    // The neighbours with the fewest live rows between them, when they fit
    // in one block; a block without live rows always goes into its
    // neighbour, which it leaves as it is but for the rows it spans.
    const auto fit = [](const Block& a, const Block& b) {
      return a.live == 0 || b.live == 0 ||
             (a.live + b.live <= block_rows && a.live_text() + b.live_text() <= block_text);
    };
    std::size_t pair = blocks.size();
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
      if (fit(blocks[i], blocks[i + 1]) &&
          (pair == blocks.size() ||
           blocks[i].live + blocks[i + 1].live < blocks[pair].live + blocks[pair + 1].live))
        pair = i;
    }
    if (pair < blocks.size())
      return write_block(index, blocks[pair].first, blocks[pair + 1].end, blocks[pair + 1].end);
    // The rows after the blocks, in the last block while it has room for
    // them. The text's bound may end the block before the last row the table
    // holds: the rows after it stay with the table.
    const std::int64_t tail_end = *covered + 1;
    if (!blocks.empty() && blocks.back().live_text() < block_text / 2 &&
        blocks.back().live + live_rows(rows, end, tail_end) <= block_rows)
      return write_block(index, blocks.back().first, tail_end, end);
    return write_block(index, end, block_end(rows, end, tail_end), end);
  });
}

}  // namespace tarnwick::search::detail
