// The phases in which a rebuild writes the notes into `documents`, so that
// the single segment it leaves lies on a high level of FTS5's merges.
//
// FTS5 merges the segments of a level once it holds four of them (the
// bounded steps of detail/merges.h continue such a merge a write at a time),
// and puts the result on the level above. A rebuild that fills the table and
// then merges all of it ('optimize') leaves its segment on level 1, the
// level the merges of the writes' own segments fill first: after a dozen
// writes their steps begin to rewrite the whole rebuild, some 16 pages a
// write for over a thousand writes at 100,000 notes (each write 2-3 ms
// instead of one), while the segments of those writes pile up beside it.
//
// An 'optimize' of segments that lie on more than one level puts its result
// one level above the highest of them. So the rebuild merges what it has
// written three times on its way, each time with the notes written since on
// level 0 (at 15%, 28% and 52% of the notes' text, the first part flushed in
// two segments so that there is something to merge), and its final merge
// puts the segment on level 7, which the writes' merges fill only after some
// 16,000 writes: by then the writes have brought as much as it holds. Each
// part is smaller than what the merge before it left, since FTS5 moves a
// segment down to level 0 when a segment written there is at least as
// large. The merges on the way cost about as much as the final one.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "detail/database.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

class RebuildPhases {
 public:
  // The phases of writing `documents` in their order.
  explicit RebuildPhases(const std::vector<const SearchDocument*>& documents);

  // Ends a phase when the note at `index` is its last: the words FTS5 holds
  // written out as a segment, and all written so far merged when it is due.
  std::expected<void, SearchError> after(Database& database, std::size_t index);

 private:
  struct Step {
    std::size_t last_note = 0;
    bool merge = false;
  };
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

}  // namespace tarnwick::search::detail
