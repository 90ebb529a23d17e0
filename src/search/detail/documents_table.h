// The FTS5 table of the notes, as the index makes it: on open when missing,
// and afresh by a rebuild.
#pragma once

#include <string_view>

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

// The ordinary merges: every write merges the segments a bounded step
// (merge_step_sql) instead of FTS5's own merges. Those do their work in
// bursts, several hundred pages every few dozen writes (20-50 ms each at
// 10,000 notes), and the single segment a rebuild leaves sits on the level
// that the first merges of the writes after it fill, so that FTS5 merged the
// whole index into them at one write: 1.4 to 2.3 s at 100,000 notes. A step
// writes at most 16 of FTS5's pages (4,050 bytes each), continuing a merge
// begun or beginning one of a level that holds four segments or more (FTS5's
// 'usermerge'); a merge of the whole index then goes on over a couple of
// thousand writes, a few milliseconds each. A level would be merged at once
// only at 1,000 segments, which the steps never let it reach.
inline constexpr const char* ordinary_merge_settings =
    "SAVEPOINT pending_words; RELEASE pending_words;"
    "INSERT INTO documents(documents, rank) VALUES('automerge', 0);"
    "INSERT INTO documents(documents, rank) VALUES('crisismerge', 1000)";
// Whether the table has those settings (a file made before them has FTS5's
// own, set again on open).
inline constexpr const char* ordinary_merges_set_sql =
    "SELECT count(*) = 2 FROM documents_config"
    " WHERE (k = 'automerge' AND v = 0) OR (k = 'crisismerge' AND v = 1000)";
inline constexpr std::string_view merge_step_sql =
    "INSERT INTO documents(documents, rank) VALUES('merge', 16)";

}  // namespace tarnwick::search::detail
