// Values as events carry them.
#include "dorv/internal/event/doc_diff.h"

#include <utility>

namespace dorv::internal {

// Splits a container value out as its bare id, so the held alternative alone tells a child
// container from plain data.
ValueOrContainerId to_value_or_container_id(common::DorvValue value) {
  if (const auto* id = value.get<common::ContainerID>()) {
    return {*id};
  }
  return {std::move(value)};
}

std::string to_debug_string(const ValueOrContainerId& item) {
  return std::visit([](const auto& v) { return common::to_debug_string(v); }, item.v);
}

}  // namespace dorv::internal
