// The calculator of each container kind.
#include "dorv/internal/diff_calc/container_diff_calc.h"

#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {

// A kind without a case of its own gets the unknown calculator instead of failing.
ContainerDiffCalculator ContainerDiffCalculator::for_container(ContainerIdx idx) {
  const common::ContainerType type = idx.kind();
  switch (type.kind()) {
    case common::ContainerType::Kind::map:
      return ContainerDiffCalculator(MapDiffCalculator(idx));
    case common::ContainerType::Kind::list:
      return ContainerDiffCalculator(ListDiffCalculator());
    case common::ContainerType::Kind::text:
      return ContainerDiffCalculator(RichtextDiffCalculator());
    case common::ContainerType::Kind::tree:
      return ContainerDiffCalculator(TreeDiffCalculator(idx));
    case common::ContainerType::Kind::movable_list:
      return ContainerDiffCalculator(MovableListDiffCalculator());
    default:
      return ContainerDiffCalculator(UnknownDiffCalculator());
  }
}

// Does nothing for calculators other than the two list kinds, so the driver can call it for
// whatever container an operation names.
void ContainerDiffCalculator::mark_op_inside_from() {
  if (auto* list = std::get_if<ListDiffCalculator>(&v_)) {
    list->set_has_op_inside_from();
  } else if (auto* movable = std::get_if<MovableListDiffCalculator>(&v_)) {
    movable->set_has_op_inside_from();
  }
}

// Can be true just for rich text on a history that is not shallow, when what its state has kept
// covers the range from base to merged. The other kinds answer false, so one of them among the
// remembered containers makes DiffCalculator::held_without_replay give up and the replay run.
bool ContainerDiffCalculator::holds_without_replay(const OpLog& oplog, const VersionVector& base,
                                                   const VersionVector& merged) const {
  const auto* text = std::get_if<RichtextDiffCalculator>(&v_);
  const RichtextDiffCalculator::Crdt* crdt = text ? text->crdt() : nullptr;
  return crdt && !oplog.dag().is_shallow() && crdt->kept.holds(base, merged);
}

}  // namespace dorv::internal
