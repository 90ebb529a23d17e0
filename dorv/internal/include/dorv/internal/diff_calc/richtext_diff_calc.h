// `RichtextDiffCalculator`: the difference of one rich text container as a
// delta rope of text chunks and style anchors, in the source version's
// entity positions.
//
// In its CRDT mode text insertions, deletions and styles are replayed into a
// sequence tracker, a style being a pair of anchor elements whose content
// names the style's index in `styles`; the tracker's difference becomes the
// rope. The tracker lives on between calculations and answers every
// difference between versions it holds (see `KeptTracker`).
//
// A calculation in the `linear` mode (one line of history after the source)
// applies the operations straight to the output rope instead, a run of
// typing or of deleting at one place as one edit.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/internal/container/richtext/style.h"
#include "dorv/internal/container/richtext/tracker/tracker.h"
#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/diff_calc/kept_tracker.h"

namespace dorv::internal {

class ChangeCursor;

// A style whose anchors went into the tracker, with the end of its range.
struct TrackedStyle {
  SharedStyleOp op;
  std::uint32_t end = 0;
};

class RichtextDiffCalculator {
 public:
  struct Crdt {
    // The tracker and the versions it holds; `start_vv` is the version its
    // placeholder stands for.
    KeptTracker kept;
    std::vector<TrackedStyle> styles;
    // The tracker holds the shallow root's text.
    bool seeded = false;
  };
  // Text typed on at one place, as the Unicode range of the shared text
  // storage it takes and the identity of its first character; its bytes are
  // read once, when the run is written.
  struct TypedRun {
    std::uint32_t unicode_start = 0;
    std::uint32_t unicode_end = 0;
    common::IdFull id;
    std::uint32_t len() const { return unicode_end - unicode_start; }
  };
  // Consecutive edits at one place not yet written to the linear rope: text
  // typed on at its end, or characters deleted next to each other.
  struct LinearRun {
    std::size_t pos = 0;
    std::optional<TypedRun> typed;
    std::size_t deleted = 0;
  };
  struct Linear {
    RichtextDelta diff;
    std::optional<TrackedStyle> last_style_start;
    std::optional<LinearRun> run;
  };

  RichtextDiffCalculator();

  CalcResult<void> start_tracking(OpLog& oplog, const VersionVector& vv, DiffMode mode);
  CalcResult<void> apply_change(OpLog& oplog, const RichOp& op, const VersionVector* vv);
  CalcResult<std::pair<InternalDiff, DiffMode>> calculate_diff(ContainerIdx idx, OpLog& oplog,
                                                               const DiffCalcVersionInfo& info,
                                                               const OnNewContainer& on_new);
  void finish_this_round();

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
  // Pushes one item of the tracker's difference; placeholder content's text
  // is read from history through `changes`, the cursor of the difference's
  // walk.
  static CalcResult<void> push_tracker_delta_item(RichtextDelta& rope, ContainerIdx idx,
                                                  OpLog& oplog, ChangeCursor& changes,
                                                  const std::vector<TrackedStyle>& styles,
                                                  const tracker::CrdtRopeDelta& item);

 private:
  CalcResult<void> apply_linear(OpLog& oplog, Linear& linear, const RichOp& op);
  static CalcResult<void> insert_linear(OpLog& oplog, Linear& linear, std::size_t pos,
                                        TypedRun text);
  static CalcResult<void> delete_linear(OpLog& oplog, Linear& linear, std::size_t pos,
                                        std::size_t len);
  static CalcResult<void> flush_linear_run(OpLog& oplog, Linear& linear);

  std::unique_ptr<std::variant<Crdt, Linear>> mode_;
};

}  // namespace dorv::internal
