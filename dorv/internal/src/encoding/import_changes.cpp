// The loop that feeds decoded changes into the history, and the step around
// it that releases and parks pending changes.
#include "dorv/internal/encoding/import_changes.h"

#include <algorithm>
#include <utility>

namespace dorv::internal::encoding {

using common::Counter;
using common::DorvError;

namespace {

// The counters of a change as a forward range; a backward one is turned
// round, as the history's ranges always are.
common::CounterSpan range_of(const Change& change) {
  const Counter start = change.id.counter;
  const auto end = static_cast<Counter>(change.end_counter());
  if (end < start) {
    return {end + 1, start + 1};
  }
  return {start, end};
}

void widen(AppliedRanges& ranges, common::PeerID peer, common::CounterSpan span) {
  auto [at, fresh] = ranges.try_emplace(peer, span);
  if (!fresh) {
    at->second.start = std::min(at->second.start, span.start);
    at->second.end = std::max(at->second.end, span.end);
  }
}

}  // namespace

std::expected<DecodedChangesOutcome, DorvError> import_changes_to_oplog(std::vector<Change> changes,
                                                                        OpLog& oplog) {
  DecodedChangesOutcome outcome;
  for (Change& change : changes) {
    const Counter held = oplog.vv().get(change.id.peer).value_or(0);
    if (change.end_counter() <= held) {
      continue;
    }
    if (oplog.dag().import_deps_before_shallow_root(change.deps)) {
      outcome.before_shallow_root.push_back(std::move(change));
      continue;
    }
    outcome.last_ids.push_back(change.id_last());
    const auto lamport = oplog.dag().get_change_lamport_from_deps(change.deps);
    // A change that starts past its peer's end cannot be inserted even with
    // all its dependencies present: it waits for the operation before it.
    if (!lamport || change.id.counter > held) {
      outcome.pending.push_back(std::move(change));
      continue;
    }
    change.lamport = *lamport;
    std::optional<Change> trimmed = oplog.trim_the_known_part_of_change(std::move(change));
    if (!trimmed) {
      continue;
    }
    const common::PeerID peer = trimmed->id.peer;
    const common::CounterSpan span = range_of(*trimmed);
    if (auto inserted = oplog.insert_imported_change(std::move(*trimmed)); !inserted) {
      return std::unexpected(std::move(inserted.error()));
    }
    widen(outcome.imported_ranges, peer, span);
  }
  return outcome;
}

std::expected<ApplyDecodedChangesResult, DorvError> apply_decoded_changes_to_oplog(
    OpLog& oplog, std::vector<Change> changes) {
  for (const Change& change : changes) {
    if (auto ok = OpLog::check_importable(change); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  auto outcome = import_changes_to_oplog(std::move(changes), oplog);
  if (!outcome) {
    return std::unexpected(std::move(outcome.error()));
  }
  ApplyDecodedChangesResult result;
  result.imported = std::move(outcome->imported_ranges);
  result.before_shallow_root = !outcome->before_shallow_root.empty();
  oplog.try_apply_pending(outcome->last_ids, result.imported);
  // The pending ranges are taken from the changes before they are parked,
  // and only those the history still lacks afterwards are reported: a change
  // released again within this batch is imported, not waiting.
  AppliedRanges pending;
  for (const Change& change : outcome->pending) {
    widen(pending, change.id.peer, range_of(change));
  }
  oplog.import_unknown_lamport_pending_changes(std::move(outcome->pending), result.imported);
  AppliedRanges still;
  for (const auto& [peer, span] : pending) {
    const Counter held = oplog.vv().get(peer).value_or(0);
    if (span.end > held) {
      still.emplace(peer, span);
    }
  }
  if (!still.empty()) {
    result.pending = std::move(still);
  }
  return result;
}

}  // namespace dorv::internal::encoding
