// FTS5's merges of the segments of the index's FTS5 tables, `documents` and
// `document_trigrams`.
//
// Every write merges a table's segments a bounded step (merge_step_sql)
// instead of FTS5's own merges. Those do their work in bursts, several hundred
// pages every few dozen writes (20-50 ms each at 10,000 notes), and once the
// writes' merges reach the level of a big segment, such as the one a rebuild
// leaves, FTS5 merged all of it into them at one write: 1.4 to 2.3 s at
// 100,000 notes. A step writes at most 16 of FTS5's pages (4,050 bytes each),
// continuing a merge begun or beginning one of a level that holds four
// segments or more (FTS5's 'usermerge'); a merge of the whole index goes on
// over a couple of thousand writes, a few milliseconds each, and a rebuild
// puts its segment where the writes' merges reach it only after thousands of
// writes (detail/rebuild_phases.h). A level would be merged at once only at
// 1,000 segments, which the steps never let it reach.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::search::detail {

// The settings of those merges for `table`.
inline std::string bounded_merge_settings(std::string_view table) {
  const std::string name(table);
  return "INSERT INTO " + name + "(" + name + ", rank) VALUES('automerge', 0);" + "INSERT INTO " +
         name + "(" + name + ", rank) VALUES('crisismerge', 1000)";
}

// FTS5's own merges, for writes of many notes at once that build the table
// bit by bit (the steps of the trigram table's build).
inline std::string own_merge_settings(std::string_view table) {
  const std::string name(table);
  return "INSERT INTO " + name + "(" + name + ", rank) VALUES('automerge', 4);" + "INSERT INTO " +
         name + "(" + name + ", rank) VALUES('crisismerge', 16)";
}

// One row: whether `table` has the bounded merges (a file made before them
// has FTS5's own, set again on open).
inline std::string bounded_merges_set_sql(std::string_view table) {
  return "SELECT count(*) = 2 FROM " + std::string(table) +
         "_config WHERE (k = 'automerge' AND v = 0) OR (k = 'crisismerge' AND v = 1000)";
}

// One step of them.
inline std::string merge_step_sql(std::string_view table) {
  const std::string name(table);
  return "INSERT INTO " + name + "(" + name + ", rank) VALUES('merge', 16)";
}

}  // namespace tarnwick::search::detail
