// The companion tables of a vault's index. They change in the same
// transaction as `documents`, and they are only a cache of it:
//
//   document_rows(document_id TEXT PRIMARY KEY, row INTEGER NOT NULL)
//       WITHOUT ROWID: the rowid in `documents` of each note, so that a
//       note is found by its id without a scan of the unindexed
//       document_id column.
//   document_keys(row INTEGER PRIMARY KEY, is_pinned, is_favorite,
//       updated_at, is_locked, has_tags, has_links, words): per rowid, the
//       keys that order hits, what the filters test, and the row's size in
//       words as FTS5 counts it. In `documents` they sit after the texts,
//       and every read of a row there goes through FTS5; the index holds
//       them in memory (detail/rows.h).
//   the word store (detail/words.h): per term, the rows that hold it with
//       its count per column, from which ranked queries are scored.
//   the trigram table (detail/trigrams.h), which narrows the text scan.
#pragma once

#include <expected>

#include "detail/index.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// Brings the companions to the make of this code: when one is missing or was
// made by another version (its statement as SQLite keeps it differs), all are
// made again and filled from `documents` (where one id has several rows, the
// newest stays, as if each had been upserted in turn). A trigram table of
// another make is dropped, to be built again by the scans.
std::expected<void, SearchError> prepare_companions(Index& index);
// Drops them with `documents` when the schema is replaced.
std::expected<void, SearchError> drop_companions(Database& database);

}  // namespace tarnwick::search::detail
