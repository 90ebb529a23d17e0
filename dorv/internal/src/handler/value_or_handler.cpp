// Values as a document hands them out, and their readable form.
#include "dorv/internal/handler/value_or_handler.h"

namespace dorv::internal {

ValueOrHandler ValueOrHandler::from_value(common::DorvValue value, const DorvDoc& doc) {
  if (const auto* id = value.get<common::ContainerID>()) {
    return Handler::new_attached(*id, doc);
  }
  return value;
}

std::string ValueOrHandler::debug() const {
  if (const Handler* h = handler()) {
    return "Handler(" + h->debug() + ")";
  }
  return "Value(" + common::to_debug_string(*value()) + ")";
}

}  // namespace dorv::internal
