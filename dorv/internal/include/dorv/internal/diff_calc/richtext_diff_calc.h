// `RichtextDiffCalculator`: the difference of one rich text container as a
// delta rope of text chunks and style anchors, in the source version's
// entity positions.
//
// In its CRDT mode text insertions, deletions and styles are replayed into a
// sequence tracker, a style being a pair of anchor elements whose content
// names the style's index in `styles`; the tracker's difference becomes the
// rope. A calculation in the `linear` mode (one line of history after the
// source) applies each operation straight to the output rope instead.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/internal/container/richtext/style.h"
#include "dorv/internal/container/richtext/tracker/tracker.h"
#include "dorv/internal/diff_calc/diff_calc.h"

namespace dorv::internal {

// A style whose anchors went into the tracker, with the end of its range.
struct TrackedStyle {
  SharedStyleOp op;
  std::uint32_t end = 0;
};

class RichtextDiffCalculator {
 public:
  struct Crdt {
    std::unique_ptr<tracker::Tracker> tracker;
    std::vector<TrackedStyle> styles;
    VersionVector start_vv;
    bool has_op_inside_from = false;
    // The tracker holds the shallow root's text.
    bool seeded = false;
  };
  struct Linear {
    RichtextDelta diff;
    std::optional<TrackedStyle> last_style_start;
  };

  RichtextDiffCalculator();

  CalcResult<void> start_tracking(OpLog& oplog, const VersionVector& vv, DiffMode mode);
  CalcResult<void> apply_change(OpLog& oplog, const RichOp& op, const VersionVector* vv);
  CalcResult<std::pair<InternalDiff, DiffMode>> calculate_diff(ContainerIdx idx, OpLog& oplog,
                                                               const DiffCalcVersionInfo& info,
                                                               const OnNewContainer& on_new);
  void finish_this_round();

  // Only the CRDT mode is marked.
  void set_has_op_inside_from();
  bool is_linear() const { return std::holds_alternative<Linear>(*mode_); }
  const Crdt* crdt() const { return std::get_if<Crdt>(mode_.get()); }

  static CalcResult<void> apply_crdt_op_to_tracker(OpLog& oplog, tracker::Tracker& tracker,
                                                   std::vector<TrackedStyle>& styles,
                                                   const RichOp& op);
  // The style a style end closes, read from history: the style start just
  // before it in the change store, else in the shallow root's text.
  static CalcResult<std::optional<TrackedStyle>> style_for_end_anchor(OpLog& oplog,
                                                                      const RichOp& op);
  static CalcResult<std::pair<std::unique_ptr<tracker::Tracker>, std::vector<TrackedStyle>>>
  build_full_crdt_tracker(ContainerIdx idx, OpLog& oplog, const VersionVector& vv);
  // Replaces the tracker's content with the shallow root's text, so that
  // operations after the root can be replayed onto it.
  static CalcResult<void> seed_tracker_from_shallow_root(ContainerIdx idx, OpLog& oplog,
                                                         tracker::Tracker& tracker,
                                                         std::vector<TrackedStyle>& styles,
                                                         const VersionVector& vv);
  static CalcResult<void> push_tracker_delta_item(RichtextDelta& rope, ContainerIdx idx,
                                                  OpLog& oplog,
                                                  const std::vector<TrackedStyle>& styles,
                                                  const tracker::CrdtRopeDelta& item);

 private:
  CalcResult<void> apply_linear(OpLog& oplog, Linear& linear, const RichOp& op);

  std::unique_ptr<std::variant<Crdt, Linear>> mode_;
};

}  // namespace dorv::internal
