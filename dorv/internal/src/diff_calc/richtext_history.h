// What the rich text calculator reads from history and the deletions it
// resolves by identity in a history that starts at a shallow root.
#pragma once

#include "dorv/internal/container/richtext/richtext_delta.h"
#include "dorv/internal/container/richtext/tracker/tracker.h"
#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal::richtext_history {

// The active elements from `pos` on are exactly `target` .. `target` + len.
bool targets_match(const tracker::Tracker& tracker, common::ID target, std::size_t pos,
                   std::size_t len);
// Deletes the active elements whose true identity lies in `target` .. +
// len, wherever they are.
CalcResult<void> delete_by_identity(tracker::Tracker& tracker, common::ID op_id, common::ID target,
                                    std::size_t len, bool reverse);
// Pushes the text of the `len` elements from `id`, read from history (the
// part after a shallow start through `changes`).
CalcResult<void> push_unknown_text(RichtextDelta& rope, ContainerIdx idx, OpLog& oplog,
                                   ChangeCursor& changes, common::ID id, std::size_t len);

}  // namespace dorv::internal::richtext_history
