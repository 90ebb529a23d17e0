// The FTS5 table of the notes, as the index makes it: on open when missing,
// and afresh by a rebuild.
#pragma once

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

}  // namespace tarnwick::search::detail
