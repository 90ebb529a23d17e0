// The document's export: one blob per request, written between two
// transactions (the barrier of import.cpp).
#include "dorv/base/trace_span.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/encoding/export_mode.h"
#include "dorv/internal/encoding/export_target.h"
#include "dorv/internal/encoding/fast_snapshot.h"
#include "dorv/internal/encoding/fast_updates.h"
#include "dorv/internal/encoding/shallow_snapshot.h"

namespace dorv::internal {

using common::DorvEncodeError;
using encoding::EncodeMode;
using encoding::ExportMode;

namespace {

using ExportResult = std::expected<std::vector<std::uint8_t>, DorvEncodeError>;

// Encodes the snapshot's sections first and writes the blob only once their lengths are accepted,
// so a refused snapshot leaves no partial bytes behind. Unlike the trimming modes it has no target
// version to check.
ExportResult export_snapshot(DorvDocInner& doc) {
  auto snapshot = fast_snapshot::encode_snapshot_inner(doc);
  if (!snapshot) {
    return std::unexpected(std::move(snapshot.error()));
  }
  const fast_snapshot::SectionLengths lens = fast_snapshot::section_lengths(*snapshot);
  if (auto fits = fast_snapshot::check_section_lengths(lens); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  std::vector<std::uint8_t> blob;
  // Reserves for the header, 12 further bytes and the three sections: with the 22-byte header and
  // lengths of 100, 50 and 0 this asks for 184 bytes.
  blob.reserve(encoding::kHeaderLen + 12 + lens.oplog + lens.state + lens.shallow_root);
  encoding::write_header(blob, EncodeMode::FastSnapshot);
  fast_snapshot::_encode_snapshot(*snapshot, blob);
  // The checksum has to come last, because it covers the mode and the body that were just written.
  encoding::fill_checksum(blob);
  return blob;
}

// A trimming writer after the check that its target can be exported.
ExportResult export_trimmed(DorvDocInner& doc, const Frontiers& target,
                            std::expected<void, DorvEncodeError> (*writer)(
                                DorvDocInner&, const Frontiers&, std::vector<std::uint8_t>&)) {
  // An unreachable target is refused before any header is written, and the writer never sees it.
  if (auto reachable = encoding::check_target_version_reachable(doc, target); !reachable) {
    return std::unexpected(std::move(reachable.error()));
  }
  // The capacity covers only the header, as the body's size is not known yet; the vector grows
  // while the writer appends. The header and the checksum are added around the writer, which must
  // therefore only append.
  return encoding::encode_with_capacity(
      EncodeMode::FastSnapshot, encoding::kHeaderLen,
      [&](std::vector<std::uint8_t>& out) { return writer(doc, target, out); });
}

// Picks the encoder by the type of the request held in the variant. Each branch returns a finished
// blob, header and checksum included, or the encoder's error.
ExportResult export_in_barrier(DorvDocInner& doc, const ExportMode& mode) {
  return std::visit(
      [&](const auto& request) -> ExportResult {
        using Request = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<Request, ExportMode::Snapshot>) {
          return export_snapshot(doc);
        } else if constexpr (std::is_same_v<Request, ExportMode::Updates>) {
          std::vector<std::uint8_t> blob;
          blob.reserve(encoding::kHeaderLen);
          encoding::write_header(blob, EncodeMode::FastUpdates);
          fast_snapshot::encode_updates(doc, request.from, blob);
          encoding::fill_checksum(blob);
          return blob;
        } else if constexpr (std::is_same_v<Request, ExportMode::UpdatesInRange>) {
          // The range encoder works on the locked history itself, so the guard is held until the
          // branch returns.
          auto oplog = doc.oplog->lock();
          std::vector<std::uint8_t> blob;
          blob.reserve(encoding::kHeaderLen);
          encoding::write_header(blob, EncodeMode::FastUpdates);
          fast_snapshot::encode_updates_in_range(*oplog, request.spans, blob);
          encoding::fill_checksum(blob);
          return blob;
        } else if constexpr (std::is_same_v<Request, ExportMode::ShallowSnapshot>) {
          return export_trimmed(doc, request.frontiers, &shallow_snapshot::export_shallow_snapshot);
        } else if constexpr (std::is_same_v<Request, ExportMode::StateOnly>) {
          // Without explicit frontiers the target is the history's current one. It is taken by
          // value, and the temporary lock ends with this statement, so the history is not locked
          // here when the document is handed on.
          const Frontiers target =
              request.frontiers ? *request.frontiers : doc.oplog->lock()->frontiers();
          return export_trimmed(doc, target, &shallow_snapshot::export_state_only_snapshot);
        } else {
          // A request type added to the variant without its own branch fails to compile here
          // instead of being exported as a snapshot at a version.
          static_assert(std::is_same_v<Request, ExportMode::SnapshotAt>);
          return export_trimmed(doc, request.version, &shallow_snapshot::export_snapshot_at);
        }
      },
      mode.v);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, DorvEncodeError> DorvDocInner::export_blob(
    const ExportMode& mode) {
  const base::TraceSpan span("export", [&] { return "mode=" + encoding::to_string(mode); });
  return with_barrier([&] { return export_in_barrier(*this, mode); });
}

}  // namespace dorv::internal
