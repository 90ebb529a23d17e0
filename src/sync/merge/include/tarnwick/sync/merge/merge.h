// The note merge: each version of a note becomes the edits that turn the
// merge state it knows (or, lacking one, the other side's) into its text,
// made under the peer of its device; the remote version's edits are then
// imported into the local one, and the document merges the concurrent
// edits. Edits in different places of the two versions all survive. Two
// versions without a common state are inserted whole beside each other and
// the answer asks the user to look. Nothing is written to disk: both
// documents belong to the call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/handler/text_handler.h"
#include "tarnwick/sync/merge/records.h"

namespace tarnwick::sync::merge {

// Character diffs stop after this long and a line diff finishes the update.
inline constexpr double kCharacterDiffLimitMs = 1000.0;

// The one text of a note document, the root text "markdown"; a root
// container exists as soon as it is named.
dorv::internal::TextHandler note_text(const dorv::internal::DorvDoc& doc);

// The note document of one version: a new document built on `base` (a
// merge state) when given, whose text "markdown" is then made the version's
// text by edits under `peer`, committed. A base that cannot be imported is
// unreadableState; a diff that cannot finish is failed.
std::expected<dorv::internal::DorvDoc, SyncError> version_of(
    const MergeInput& version, const std::optional<std::vector<std::uint8_t>>& base,
    std::uint64_t peer);

// The merged text and the merge state to keep. The local side's state is
// imported first, so with two unreadable states the local one is reported.
// When the two device ids give one peer, the remote version edits under the
// device's second peer, so neither side's edits are taken for the other's.
std::expected<MergeResult, SyncError> merge(const MergeInput& local, const MergeInput& remote);

}  // namespace tarnwick::sync::merge
