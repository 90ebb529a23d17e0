// The records in which the diff calculation hands what changed to the
// document state: per container an `InternalDiff` in terms of op ids and
// op-log values, and per import or checkout an `InternalDocDiff` holding one
// `InternalContainerDiff` for each container it touched.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/common/internal_string.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/container/richtext/richtext_delta.h"
#include "dorv/internal/delta/map_delta.h"
#include "dorv/internal/delta/movable_list.h"
#include "dorv/internal/delta/seq.h"
#include "dorv/internal/delta/tree.h"
#include "dorv/internal/diff_calc/diff_mode.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {

// One container's change, by kind; the variants in this order.
class InternalDiff {
 public:
  struct ListRaw {
    Delta<SliceWithId> delta;
  };
  struct RichtextRaw {
    RichtextDelta delta;
  };
  struct Unknown {};
  using Variant =
      std::variant<ListRaw, RichtextRaw, MapDelta, TreeDelta, MovableListInnerDelta, Unknown>;

  InternalDiff(ListRaw d) : v_(std::move(d)) {}                // NOLINT: each kind is a diff
  InternalDiff(RichtextRaw d) : v_(std::move(d)) {}            // NOLINT
  InternalDiff(MapDelta d) : v_(std::move(d)) {}               // NOLINT
  InternalDiff(TreeDelta d) : v_(std::move(d)) {}              // NOLINT
  InternalDiff(MovableListInnerDelta d) : v_(std::move(d)) {}  // NOLINT
  InternalDiff(Unknown d) : v_(d) {}                           // NOLINT

  const Variant& variant() const { return v_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }

  // Nothing to apply: no items, no entries, no element changes; the unknown
  // kind always.
  bool is_empty() const;

 private:
  Variant v_;
};

// A difference already in the form events carry (`Diff`, event/doc_diff.h),
// as a local commit hands the state the diffs of its own edits.
struct ExternalDiff;

// `None`: a container the calculation brought into view without changes of
// its own; `Internal`: the calculator's result; `External`: a ready diff,
// which there is nothing left to apply of.
using DiffVariant = std::variant<std::monostate, InternalDiff, std::shared_ptr<const ExternalDiff>>;

struct InternalContainerDiff {
  ContainerIdx idx;
  // The container comes (back) into view with this change.
  bool brought_back = false;
  DiffMode diff_mode = DiffMode::checkout;
  DiffVariant diff;
};

enum class TriggerKind : std::uint8_t { local = 0, import = 1, checkout = 2 };

// A value held by the record or borrowed from its caller, who keeps it alive
// as long as the record.
template <typename T>
class BorrowedOrOwned {
 public:
  BorrowedOrOwned(const T* borrowed) : v_(borrowed) {}  // NOLINT: either form converts
  BorrowedOrOwned(T owned) : v_(std::move(owned)) {}    // NOLINT

  const T& get() const {
    const T* const* b = std::get_if<const T*>(&v_);
    return b ? **b : std::get<T>(v_);
  }
  // The value itself: moved out when owned, copied when borrowed.
  T into_owned() && {
    if (const T* const* b = std::get_if<const T*>(&v_))
      return **b;
    return std::move(std::get<T>(v_));
  }

 private:
  std::variant<const T*, T> v_;
};

struct InternalDocDiff {
  // The caller's origin text (empty for imports).
  common::InternalString origin;
  TriggerKind trigger = TriggerKind::import;
  BorrowedOrOwned<std::vector<InternalContainerDiff>> diff;
  // The version the document state reaches with this change.
  BorrowedOrOwned<Frontiers> new_version;
};

}  // namespace dorv::internal
