// The trigram table that narrows the text scan, beside `documents`:
//
//   document_trigrams(pieces): a contentless FTS5 table (trigram tokenizer,
//       case-sensitive, detail none) over the folded texts of each note,
//       title, path, tags, links and body in that order and separated by
//       line feeds, then a line of the short pieces (below), under the
//       note's rowid. A note that holds a folded search text holds each of
//       its three-character pieces, so the table narrows the text scan to
//       the notes that may match; the scan itself still decides. Characters
//       of the scripts written without spaces (whose words are often one or
//       two characters long) are also written alone and in neighbouring
//       pairs, padded to three characters. Building the table costs several
//       times what the word index costs, so a rebuild drops it and the scans
//       that it can narrow build it, a bounded step each.
//   document_trigram_progress(covered): one row, the watermark of that
//       build: the trigram table holds exactly the existing rows with rowid
//       up to `covered`. A scan narrows those through it (those before the
//       trigram blocks' end through the blocks, detail/trigram_blocks.h) and
//       reads the rows after it whole. A new row joins the table when the
//       watermark covers it or every row before it; a removed row at or
//       below it leaves the table. Both tables exist together or not at all,
//       and with the blocks' tables.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detail/database.h"
#include "detail/index.h"
#include "detail/piece_counts.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

inline constexpr std::string_view insert_trigrams_sql =
    "INSERT INTO document_trigrams(rowid, pieces) VALUES (?, ?)";
inline constexpr std::string_view forget_trigrams_sql =
    "INSERT INTO document_trigrams(document_trigrams, rowid, pieces) VALUES ('delete', ?, ?)";

// The watermark, or nullopt when there is no trigram table.
std::expected<std::optional<std::int64_t>, SearchError> covered_row(Index& index);
std::expected<void, SearchError> set_covered_row(Index& index, std::int64_t covered);
// Whether a note has a row after `row`.
std::expected<bool, SearchError> rows_after(Index& index, std::int64_t row);

std::expected<void, SearchError> drop_trigrams(Database& database);
// Drops a trigram table of another make, one without its watermark, or a
// watermark without its table; the scans build it again.
std::expected<void, SearchError> check_trigrams(Database& database);
// Extends `document_trigrams` (created when it does not exist) over the next
// rows after its watermark, about 1 MiB of note text, in a transaction of its
// own; nothing when it already covers every row.
std::expected<void, SearchError> extend_trigrams(Index& index);

// The folded texts of a note as `document_trigrams` holds them.
std::string folded_texts(std::string_view title, std::string_view path, std::string_view tags,
                         std::string_view links, std::string_view body);
// The same of a row of `documents` read back as stored: path, title, tags,
// links and body in the columns from `first` on.
std::expected<std::string, SearchError> stored_folded_texts(Statement& select, int first = 0);

// The pieces that narrow a scan for `groups` (an OR of AND-groups of folded
// search texts), a list per group: those of its texts of three characters or
// more, all of them, or with `counts` the `most` that the sampled notes hold
// least. Nullopt when the table cannot narrow the scan: no groups, or a
// group whose texts are all shorter.
std::optional<std::vector<std::vector<std::string>>> trigram_pieces(
    const std::vector<std::vector<std::string>>& groups, const PieceCounts* counts,
    std::size_t most);

// The trigram expression that narrows a scan for `groups` (an OR of
// AND-groups of folded search texts): each group needs the pieces of its
// texts of three characters or more, all of them, or with `counts` the three
// that the sampled notes hold least. Nullopt when the table cannot narrow the
// scan: no groups, or a group whose texts are all shorter.
std::optional<std::string> trigram_expression(const std::vector<std::vector<std::string>>& groups,
                                              const PieceCounts* counts = nullptr);

}  // namespace tarnwick::search::detail
