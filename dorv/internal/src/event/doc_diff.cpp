// Values as events carry them.
#include "dorv/internal/event/doc_diff.h"

#include <utility>

namespace dorv::internal {

ValueOrHandler to_value_or_handler(common::DorvValue value) {
  if (const auto* id = value.get<common::ContainerID>()) {
    return {*id};
  }
  return {std::move(value)};
}

std::string to_debug_string(const ValueOrHandler& item) {
  return std::visit([](const auto& v) { return common::to_debug_string(v); }, item.v);
}

}  // namespace dorv::internal
