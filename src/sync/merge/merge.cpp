// The note merge, step by step.
#include "tarnwick/sync/merge/merge.h"

#include <string>
#include <variant>

#include "dorv/internal/handler/text_handler.h"
#include "tarnwick/sync/merge/peer_id.h"

namespace tarnwick::sync::merge {

using dorv::internal::DorvDoc;
using dorv::internal::TextHandler;
using State = std::optional<std::vector<std::uint8_t>>;

namespace {

// Merges two versions of a note by turning each into a document and importing one into the other.
// version_of loads a base state, sets the peer and edits the text to match the version; merge
// picks bases and peers, builds both documents, carries the remote one over as a snapshot and
// reads back text and state. The first error ends the merge. This name selects the root text in
// every document, so kept merge states depend on it.
constexpr const char* kNoteText = "markdown";

std::expected<std::vector<std::uint8_t>, SyncError> snapshot_of(const DorvDoc& doc) {
  auto blob = doc->export_blob(dorv::internal::encoding::ExportMode::snapshot());
  if (!blob)
    return std::unexpected(SyncError::failed(blob.error().message()));
  return std::move(*blob);
}

// The text becomes `markdown`: by characters within the time limit, the
// rest by lines.
std::expected<void, SyncError> replace_text(const TextHandler& text, const std::string& markdown) {
  auto updated =
      text.update(markdown, {.timeout_ms = kCharacterDiffLimitMs, .use_refined_diff = true});
  if (updated)
    return {};
  // An engine error ends the update; the other kind of failure falls through to the line diff,
  // which runs without a time limit.
  if (const auto* refused = std::get_if<dorv::common::DorvError>(&updated.error()))
    return std::unexpected(SyncError::failed(refused->message()));
  auto by_line =
      text.update_by_line(markdown, {.timeout_ms = std::nullopt, .use_refined_diff = true});
  if (!by_line)
    return std::unexpected(SyncError::failed("the note is too large to diff"));
  return {};
}

}  // namespace

TextHandler note_text(const DorvDoc& doc) {
  auto id = dorv::common::ContainerID::new_root(kNoteText, dorv::common::ContainerType::text());
  const auto idx = doc->arena.register_container(id);
  return TextHandler(dorv::internal::BasicHandler(std::move(id), doc, idx));
}

std::expected<DorvDoc, SyncError> version_of(const MergeInput& version, const State& base,
                                             std::uint64_t peer) {
  DorvDoc doc;
  doc->start_auto_commit();
  // The base goes in before the text is replaced, so the diff runs against the base's text. With
  // base "a b" and version "a c", only the changed part becomes an edit.
  if (base) {
    auto imported = doc->import_with(*base, dorv::common::InternalString());
    if (!imported)
      return std::unexpected(SyncError::unreadable_state(imported.error().message()));
  }
  // Set after the import and before the first edit, so that the edits below carry this peer.
  if (auto set = doc->set_peer_id(peer); !set)
    return std::unexpected(SyncError::failed(set.error().message()));
  if (auto replaced = replace_text(note_text(doc), version.markdown); !replaced)
    return std::unexpected(std::move(replaced.error()));
  doc->commit_internal({}, false);
  return doc;
}

std::expected<MergeResult, SyncError> merge(const MergeInput& local, const MergeInput& remote) {
  const std::uint64_t local_peer = peer_id_of(local.device_id);
  // Equal texts without any state need only one document. Merging them as two would insert both,
  // so "hi" and "hi" would come out doubled and be marked for review.
  if (!local.merge_state && !remote.merge_state && local.markdown == remote.markdown) {
    auto only = version_of(local, std::nullopt, local_peer);
    if (!only)
      return std::unexpected(std::move(only.error()));
    auto state = snapshot_of(*only);
    if (!state)
      return std::unexpected(std::move(state.error()));
    return MergeResult{local.markdown, std::move(*state), false};
  }

  // A side without a state borrows the other's, so both documents start from a shared history.
  // With neither, both references name an empty optional and both documents start blank.
  const State& local_base = local.merge_state ? local.merge_state : remote.merge_state;
  const State& remote_base = remote.merge_state ? remote.merge_state : local.merge_state;
  std::uint64_t remote_peer = peer_id_of(remote.device_id);
  // Two versions from the same device id, even two empty ids, end up here.
  if (remote_peer == local_peer)
    remote_peer = second_peer_id_of(remote.device_id);

  auto a = version_of(local, local_base, local_peer);
  if (!a)
    return std::unexpected(std::move(a.error()));
  auto b = version_of(remote, remote_base, remote_peer);
  if (!b)
    return std::unexpected(std::move(b.error()));
  auto remote_snapshot = snapshot_of(*b);
  if (!remote_snapshot)
    return std::unexpected(std::move(remote_snapshot.error()));
  if (auto imported = (*a)->import_with(*remote_snapshot, dorv::common::InternalString());
      !imported)
    return std::unexpected(SyncError::failed(imported.error().message()));
  // Read after the import, so it holds both sides' edits.
  auto markdown = note_text(*a).to_string();
  if (!markdown)
    return std::unexpected(SyncError::failed(markdown.error().message()));
  auto state = snapshot_of(*a);
  if (!state)
    return std::unexpected(std::move(state.error()));
  const bool without_common_state = !local.merge_state && !remote.merge_state;
  // An empty side adds nothing to sit beside the other text, so "" against "abc" needs no review,
  // while "abd" against "abc" does.
  const bool review = without_common_state && !local.markdown.empty() && !remote.markdown.empty();
  return MergeResult{std::move(*markdown), std::move(*state), review};
}

}  // namespace tarnwick::sync::merge
