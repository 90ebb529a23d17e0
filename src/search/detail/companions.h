// The companion tables of a vault's index. They change in the same
// transaction as `documents`, and they are only a cache of it:
//
//   document_rows(document_id TEXT PRIMARY KEY, row INTEGER NOT NULL)
//       WITHOUT ROWID: the rowid in `documents` of each note, so that a
//       note is found by its id without a scan of the unindexed
//       document_id column.
//   document_keys(row INTEGER PRIMARY KEY, is_pinned, is_favorite,
//       updated_at): the keys that order hits, by rowid. In `documents`
//       they sit after the texts, and every read of a row there goes
//       through FTS5; here a few thousand are read in well under a
//       millisecond.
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
//       up to `covered`. A scan narrows those through it and reads the rows
//       after it whole. A new row joins the table when the watermark covers
//       it or every row before it; a removed row at or below it leaves the
//       table. Both tables exist together or not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detail/database.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// Creates `document_rows` and `document_keys` when they are missing, filled
// from `documents` (where one id has several rows, the newest stays, as if
// each had been upserted in turn); a trigram table of another make, or one
// beside missing rows, is dropped to be built again.
std::expected<void, SearchError> prepare_companions(Database& database);
// Drops them with `documents` when the schema is replaced.
std::expected<void, SearchError> drop_companions(Database& database);
// Extends `document_trigrams` (created when it does not exist) over the next
// rows after its watermark, about 1 MiB of note text, in a transaction of its
// own; nothing when it already covers every row.
std::expected<void, SearchError> extend_trigrams(Database& database);

// The writes of `documents` with their companions, on statements prepared
// once for a whole batch. The caller holds the transaction.
class RowWriter {
 public:
  static std::expected<RowWriter, SearchError> prepare(Database& database);

  // Adds the note's row.
  std::expected<void, SearchError> insert(const SearchDocument& document);
  // Removes the note's row, when there is one.
  std::expected<void, SearchError> erase(std::string_view id);
  // Removes every row, and the trigram table with them (built again by the
  // first scan that needs it).
  std::expected<void, SearchError> clear();

 private:
  RowWriter(Database& database, Statement insert_document, std::optional<Statement> insert_trigrams,
            std::optional<std::int64_t> covered, Statement insert_row, Statement insert_keys)
      : database_(&database),
        insert_document_(std::move(insert_document)),
        insert_trigrams_(std::move(insert_trigrams)),
        covered_(covered),
        insert_row_(std::move(insert_row)),
        insert_keys_(std::move(insert_keys)) {}

  Database* database_;
  Statement insert_document_;
  // Only while the trigram table exists.
  std::optional<Statement> insert_trigrams_;
  // The trigram table's watermark, with it.
  std::optional<std::int64_t> covered_;
  Statement insert_row_;
  Statement insert_keys_;
};

// The folded texts of a note as `document_trigrams` holds them.
std::string folded_texts(std::string_view title, std::string_view path, std::string_view tags,
                         std::string_view links, std::string_view body);

// The trigram expression that narrows a scan for `groups` (an OR of
// AND-groups of folded search texts): each group needs every piece of its
// texts of three characters or more. Nullopt when the table cannot narrow
// the scan: no groups, or a group whose texts are all shorter.
std::optional<std::string> trigram_expression(const std::vector<std::vector<std::string>>& groups);

}  // namespace tarnwick::search::detail
