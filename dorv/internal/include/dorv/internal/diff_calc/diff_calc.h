// `DiffCalculator`: for two versions of a document's history, the difference
// every container that changed between them must apply to go from the first
// to the second.
//
// The driver knows no container kind. It asks the history for a replay base
// (the two versions' common ancestor) and the changes from there up to both
// versions in causal order, feeds every operation to one calculator per
// container, and then asks each calculator that received operations for its
// difference, parents before children. A calculator reports the child
// containers its difference brings into existence; those that no calculator
// of their own reports on are listed as brought back without a difference.
//
// An import or a snapshot initialisation uses a fresh calculator in the
// `once` mode; the document's checkouts share one in the `persist` mode,
// which keeps its per-container calculators (and their trackers) from one
// checkout to the next.
//
// Operations come from imported changes: what only a malformed operation can
// cause (a position past a sequence, a style end without its start, history
// that holds no insertion where one must be) is answered with the engine's
// error, so the import that brought it rolls back.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/diff_calc/diff_mode.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

class OpLog;
class ContainerDiffCalculator;

// The versions of one calculation.
struct DiffCalcVersionInfo {
  const VersionVector& from_vv;
  const VersionVector& to_vv;
  const Frontiers& from_frontiers;
  const Frontiers& to_frontiers;
  const VersionVector& replay_base_vv;
};

// Told the id of every child container a difference brings into existence.
using OnNewContainer = std::function<void(const common::ContainerID&)>;
using ContainerFilter = std::function<bool(ContainerIdx)>;

template <class T>
using CalcResult = std::expected<T, common::DorvError>;

// The receiver of `replay_container_ops_from_empty`: each operation with the
// version just before it.
using RebuildOpVisitor = std::function<CalcResult<void>(const VersionVector& vv, const RichOp& op)>;

enum class RetainMode : std::uint8_t { once, persist };

struct CalcDiffOutput {
  std::vector<InternalContainerDiff> diffs;
  DiffMode mode = DiffMode::linear;
};

class DiffCalculator {
 public:
  struct Entry {
    std::optional<std::uint16_t> depth;
    std::unique_ptr<ContainerDiffCalculator> calc;
  };

  explicit DiffCalculator(RetainMode retain_mode);
  DiffCalculator(DiffCalculator&&) noexcept;
  DiffCalculator& operator=(DiffCalculator&&) noexcept;
  ~DiffCalculator();

  // The differences from `from_vv` to `to_vv`, one per container that
  // changed (in no particular order), and the history's diff mode. Without
  // `to_frontiers` they are taken from `to_vv`. The caller holds the history
  // lock.
  CalcResult<CalcDiffOutput> calc_diff_internal(OpLog& oplog, const VersionVector& from_vv,
                                                const Frontiers& from_frontiers,
                                                const VersionVector& to_vv,
                                                const std::optional<Frontiers>& to_frontiers,
                                                const ContainerFilter& filter = {});

  // The container's entry: the one held, else a new one with `depth` and the
  // calculator of the kind the index names.
  Entry& get_or_create_calc(ContainerIdx idx, std::optional<std::uint16_t> depth);

  RetainMode retain_mode() const { return retain_mode_; }
  std::size_t calculator_count() const { return calculators_.size(); }

 private:
  // The containers that the operations between two versions touch, from a
  // replay of all of them (history never changes, so this stays true).
  struct Replayed {
    VersionVector base;
    VersionVector merged;
    std::vector<ContainerIdx> containers;
  };
  // The containers whose calculators answer the difference between any two
  // versions from `base` up to `merged` from what they hold, with no
  // operation fed; none when some container's calculator needs them.
  void remember_replayed(const VersionVector& base, const VersionVector& merged,
                         std::vector<ContainerIdx> touched);
  std::optional<std::vector<ContainerIdx>> held_without_replay(const OpLog& oplog,
                                                               const VersionVector& base,
                                                               const VersionVector& merged) const;

  std::unordered_map<ContainerIdx, Entry, ContainerIdxHash> calculators_;
  RetainMode retain_mode_;
  std::optional<Replayed> replayed_;
};

// Replays every operation of `container` from the empty version up to `vv`
// into `visitor`, in causal order.
CalcResult<void> replay_container_ops_from_empty(ContainerIdx container, OpLog& oplog,
                                                 const VersionVector& vv,
                                                 const RebuildOpVisitor& visitor);

}  // namespace dorv::internal
