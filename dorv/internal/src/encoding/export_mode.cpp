// The blob mode and text form of each export request.
#include "dorv/internal/encoding/export_mode.h"

namespace dorv::internal::encoding {

// Only the two update requests give a FastUpdates blob. Every other request, the shallow and
// state-only ones included, shares the FastSnapshot mode, so a request kind added later gets that
// mode unless it is named here.
EncodeMode blob_mode_of(const ExportMode& mode) {
  const bool updates = std::holds_alternative<ExportMode::Updates>(mode.v) ||
                       std::holds_alternative<ExportMode::UpdatesInRange>(mode.v);
  return updates ? EncodeMode::FastUpdates : EncodeMode::FastSnapshot;
}

// std::visit needs an overload for each alternative, so a new request kind without one fails to
// compile.
std::string to_string(const ExportMode& mode) {
  struct Visitor {
    std::string operator()(const ExportMode::Snapshot&) const { return "Snapshot"; }
    std::string operator()(const ExportMode::Updates& m) const {
      return "Updates { from: " + to_debug_string(m.from) + " }";
    }
    std::string operator()(const ExportMode::UpdatesInRange& m) const {
      std::string out = "UpdatesInRange { spans: [";
      for (std::size_t i = 0; i < m.spans.size(); ++i) {
        // Two spans a and b come out as [a, b], and no spans as [].
        out += (i ? ", " : "") + common::to_debug_string(m.spans[i]);
      }
      return out + "] }";
    }
    std::string operator()(const ExportMode::ShallowSnapshot& m) const {
      return "ShallowSnapshot(" + to_debug_string(m.frontiers) + ")";
    }
    std::string operator()(const ExportMode::StateOnly& m) const {
      return "StateOnly(" +
             (m.frontiers ? "Some(" + to_debug_string(*m.frontiers) + ")" : std::string("None")) +
             ")";
    }
    std::string operator()(const ExportMode::SnapshotAt& m) const {
      return "SnapshotAt { version: " + to_debug_string(m.version) + " }";
    }
  };
  return std::visit(Visitor{}, mode.v);
}

}  // namespace dorv::internal::encoding
