// The FTS5 table of the notes, as the index makes it: on open when missing,
// and afresh by a rebuild.
#pragma once

#include <string>

#include "detail/merges.h"

namespace tarnwick::search::detail {

inline constexpr const char* create_documents =
    "CREATE VIRTUAL TABLE IF NOT EXISTS documents USING fts5(\n"
    "    document_id UNINDEXED,\n"
    "    relative_path,\n"
    "    title,\n"
    "    tags,\n"
    "    wiki_links,\n"
    "    body,\n"
    "    updated_at UNINDEXED,\n"
    "    is_favorite UNINDEXED,\n"
    "    is_pinned UNINDEXED,\n"
    "    is_locked UNINDEXED,\n"
    "    tokenize = 'unicode61 remove_diacritics 2'\n"
    ")";

// FTS5 keeps the words written in a transaction in memory up to this many
// bytes before it writes them as a segment of the index. A rebuild writes all
// notes in one transaction; with 4 MiB it makes a quarter of the segments
// (and merges) of FTS5's default of 1 MiB, while the table still stays in the
// processor's caches (64 MiB needs half the instructions and takes longer).
// Other writes hold far less.
inline constexpr const char* pending_words_setting =
    "INSERT INTO documents(documents, rank) VALUES('hashsize', 4194304)";

// A rebuild fills the table in one transaction and then merges its segments
// into one ('optimize'). Merging them while it fills would only write the
// same words over again, once per level of merges, so it runs without merges
// (no work merges after each write, and a level is merged only once it holds
// 256 segments, some 500 MiB of note text at about 2 MiB a segment). The
// ordinary merges are set again as the rebuild's last write, in the same
// transaction, so the settings of a failed rebuild roll back with it; the
// words FTS5 still holds in memory are written out first (it writes them when
// a savepoint begins), or the commit would write them under the ordinary
// settings and merge the whole level at once.
inline constexpr const char* bulk_merge_settings =
    "INSERT INTO documents(documents, rank) VALUES('automerge', 0);"
    "INSERT INTO documents(documents, rank) VALUES('crisismerge', 256)";

// The ordinary merges, those of detail/merges.h.
inline const std::string ordinary_merge_settings =
    "SAVEPOINT pending_words; RELEASE pending_words;" + bounded_merge_settings("documents");

}  // namespace tarnwick::search::detail
