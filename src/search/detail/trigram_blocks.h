// The trigram blocks, beside the trigram table (detail/trigrams.h): for
// blocks of rows that follow each other, the rows that hold each piece.
//
//   document_trigram_block_list(first, end, text, notes): the blocks, each
//       the rows from `first` up to before `end`, with the bytes of the
//       folded texts of the notes it was written from and their number. They follow each other from
//       row 1 without gaps; the end of the last (1 when there is none) is where the blocks end.
//   document_trigram_blocks(piece, block, rows): per block (its first row)
//       and piece of the folded texts of its notes (the hash of
//       detail/pieces.h), the block's rows that hold it (detail/block_lists.h).
//
// A row is never written again (an edit writes a new row, after every row
// there is), so a block is written once, from the notes it holds then, and
// stays right as they are removed: a removed row is never read. A scan
// narrows the rows before the blocks' end by these lists, those from there to
// the trigram table's watermark by the table, and reads the rows after the
// watermark whole. Asking for a piece costs a lookup and a list per block
// where FTS5 steps through the notes of every piece asked for, row by row.
//
// The rows after the blocks that the table holds are sealed into a block a
// step at a time, once there are enough of them; a step also merges
// neighbouring blocks that hold few live rows between them, so that the
// blocks stay few as notes are edited. A block's rows and text are bounded,
// which bounds the memory and the time of a step. All four tables exist together or
// not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "detail/database.h"
#include "detail/index.h"
#include "detail/row_bits.h"
#include "detail/rows.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

inline constexpr std::string_view create_block_list =
    "CREATE TABLE document_trigram_block_list (\n"
    "    first INTEGER PRIMARY KEY,\n"
    "    end INTEGER NOT NULL,\n"
    "    text INTEGER NOT NULL,\n"
    "    notes INTEGER NOT NULL\n"
    ")";
inline constexpr std::string_view create_blocks =
    "CREATE TABLE document_trigram_blocks (\n"
    "    piece INTEGER NOT NULL,\n"
    "    block INTEGER NOT NULL,\n"
    "    rows BLOB NOT NULL,\n"
    "    PRIMARY KEY (piece, block)\n"
    ") WITHOUT ROWID";
// Where a block's lists are found to take them out.
inline constexpr std::string_view create_blocks_by_block =
    "CREATE INDEX document_trigram_blocks_by_block ON document_trigram_blocks(block)";

std::expected<void, SearchError> create_trigram_blocks(Database& database);
std::expected<void, SearchError> drop_trigram_blocks(Database& database);
// Whether the block tables are there and of this make.
std::expected<bool, SearchError> trigram_blocks_current(Database& database);

// The end of the last block, 1 when there is none.
std::expected<std::int64_t, SearchError> blocks_end(Index& index);

// Sets in `candidates` the rows before the blocks' end that hold every piece
// of one of `groups` (the pieces' hashes, detail/pieces.h).
std::expected<void, SearchError> add_block_candidates(
    Index& index, const std::vector<std::vector<std::uint64_t>>& groups, RowBits& candidates);

// Whether the rows from `end` (the blocks') up to `covered` (the trigram
// table's watermark) are enough to take a step of the blocks' upkeep.
bool blocks_due(const RowTable& rows, std::int64_t end, std::int64_t covered);
// One step of that upkeep, in a transaction of its own that holds the write
// lock: merges two neighbouring blocks whose live rows fit in one, or else
// seals the rows after the blocks that the table holds, into the last block
// when they fit there.
std::expected<void, SearchError> step_trigram_blocks(Index& index);

}  // namespace tarnwick::search::detail
