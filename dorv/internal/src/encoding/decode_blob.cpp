/*
 * Routes an import blob by its mode, either into changes merged into an existing history or into a
 * whole document. On the first path the blob is decoded against the history, the decoded changes
 * are applied to it, and the result names what was imported and what is still pending. On the
 * second path the fast snapshot reader loads the document directly, and the result is worked out
 * afterwards from the loaded history's version.
 */
#include "dorv/internal/encoding/decode_blob.h"

#include <algorithm>
#include <string>

#include "dorv/base/panic.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/encoding/fast_snapshot.h"
#include "dorv/internal/encoding/fast_updates.h"
#include "dorv/internal/encoding/import_changes.h"

namespace dorv::internal::encoding {

using common::DorvError;

std::expected<std::vector<Change>, DorvError> decode_oplog_changes(const OpLog& oplog,
                                                                   const BlobHeaderAndBody& blob) {
  switch (blob.mode) {
    case EncodeMode::OutdatedRle:
    case EncodeMode::OutdatedSnapshot:
      return std::unexpected(DorvError(DorvError::ImportUnsupportedEncodingMode{}));
    case EncodeMode::FastSnapshot:
      return fast_snapshot::decode_oplog(oplog, blob.body);
    case EncodeMode::FastUpdates:
      return fast_snapshot::decode_updates(oplog, bytes::BytesSlice::from_bytes(blob.body));
    // Auto has no body format of its own to decode, so it falls through to the panic.
    case EncodeMode::Auto:
      break;
  }
  base::panic("internal error: entered unreachable code");
}

std::expected<ImportStatus, DorvError> decode_oplog(OpLog& oplog, const BlobHeaderAndBody& blob) {
  auto changes = decode_oplog_changes(oplog, blob);
  if (!changes) {
    return std::unexpected(std::move(changes.error()));
  }
  auto applied = apply_decoded_changes_to_oplog(oplog, std::move(*changes));
  if (!applied) {
    return std::unexpected(std::move(applied.error()));
  }
  if (applied->before_shallow_root) {
    return std::unexpected(DorvError(DorvError::ImportUpdatesThatDependsOnOutdatedVersion{}));
  }
  return ImportStatus{std::move(applied->imported), std::move(applied->pending)};
}

std::expected<ImportStatus, DorvError> decode_snapshot(DorvDocInner& doc, EncodeMode mode,
                                                       bytes::ByteView body,
                                                       const common::InternalString& origin) {
  if (mode == EncodeMode::OutdatedSnapshot) {
    return std::unexpected(DorvError(DorvError::ImportUnsupportedEncodingMode{}));
  }
  if (mode != EncodeMode::FastSnapshot) {
    return std::unexpected(DorvError(
        DorvError::DecodeError{"Invalid snapshot encoding mode: " + std::string(to_string(mode))}));
  }
  if (auto loaded =
          fast_snapshot::decode_snapshot(doc, bytes::BytesSlice::from_bytes(body), origin);
      !loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  ImportStatus status;
  // Locked only now because the load above takes this lock itself.
  auto oplog = doc.oplog->lock();
  // A history that starts at a shallow root holds a peer's counters from
  // that root on, not from 0.
  const ImVersionVector& start = oplog->dag().shallow_root_vv();
  for (const auto& [peer, end] : oplog->vv()) {
    const common::Counter from = std::max<common::Counter>(start.get(peer).value_or(0), 0);
    // The load requires an empty document, so the whole span is new. With a root at 30 and an end
    // of 50 the span is 30..50; with no root entry it is 0..50, and a peer whose end is at its
    // root adds nothing.
    if (end > from) {
      status.imported.emplace(peer, common::CounterSpan{from, end});
    }
  }
  return status;
}

}  // namespace dorv::internal::encoding
