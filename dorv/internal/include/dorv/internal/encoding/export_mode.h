// What a caller asks a document to export, and the blob mode each request
// is written in: `Snapshot`, `ShallowSnapshot`, `StateOnly` and `SnapshotAt`
// as FastSnapshot, `Updates` and `UpdatesInRange` as FastUpdates.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/encoding/blob_header.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal::encoding {

struct ExportMode {
  // History and state of the whole document.
  struct Snapshot {};
  // The changes `from` does not cover.
  struct Updates {
    VersionVector from;
  };
  // The changes inside the spans (a span may be written backwards).
  struct UpdatesInRange {
    std::vector<common::IdSpan> spans;
  };
  // History from the version on, with the state there.
  struct ShallowSnapshot {
    Frontiers frontiers;
  };
  // The state of the version alone (none: the latest).
  struct StateOnly {
    std::optional<Frontiers> frontiers;
  };
  // History up to the version and its state.
  struct SnapshotAt {
    Frontiers version;
  };

  using Variant =
      std::variant<Snapshot, Updates, UpdatesInRange, ShallowSnapshot, StateOnly, SnapshotAt>;
  Variant v;

  static ExportMode snapshot() { return {Snapshot{}}; }
  static ExportMode updates(VersionVector from) { return {Updates{std::move(from)}}; }
  static ExportMode updates_in_range(std::vector<common::IdSpan> spans) {
    return {UpdatesInRange{std::move(spans)}};
  }
};

// The blob mode a request is written in.
EncodeMode blob_mode_of(const ExportMode& mode);
// The variant's name with its field: "Snapshot", "Updates { from: ... }",
// "ShallowSnapshot(...)", ...
std::string to_string(const ExportMode& mode);

}  // namespace dorv::internal::encoding
