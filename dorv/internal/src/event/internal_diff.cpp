/*
 * Tells whether a container's diff changes anything by asking the delta it holds; a movable list
 * needs both its parts empty, and an unknown diff always counts as empty.
 */
#include "dorv/internal/event/internal_diff.h"

namespace dorv::internal {

bool InternalDiff::is_empty() const {
  struct Visit {
    bool operator()(const ListRaw& d) const { return d.delta.empty(); }
    bool operator()(const RichtextRaw& d) const { return d.delta.empty(); }
    bool operator()(const MapDelta& d) const { return d.updated.empty(); }
    bool operator()(const TreeDelta& d) const { return d.diff.empty(); }
    bool operator()(const MovableListInnerDelta& d) const {
      return d.list.empty() && d.elements.empty();
    }
    bool operator()(const Unknown&) const { return true; }
  };
  return std::visit(Visit{}, v_);
}

}  // namespace dorv::internal
