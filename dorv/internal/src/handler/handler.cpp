// The handler of any container kind and the readable forms of the kinds.
#include "dorv/internal/handler/handler.h"

#include <limits>

namespace dorv::internal {

namespace {

// A null handler means detached: for MapHandler that gives "MapHandler Detached", otherwise the
// kind is followed by the container's id.
std::string display_or(const BasicHandler* attached, std::string_view kind) {
  if (!attached) {
    return std::string(kind) + " Detached";
  }
  return std::string(kind) + " " + common::to_string(attached->id());
}

}  // namespace

template <>
std::string MapHandler::debug() const {
  return display_or(attached(), "MapHandler");
}

template <>
std::string ListHandler::debug() const {
  return display_or(attached(), "ListHandler");
}

template <>
std::string TreeHandler::debug() const {
  return display_or(attached(), "TreeHandler");
}

template <>
std::string MovableListHandler::debug() const {
  // A detached movable list shows a placeholder id of its kind.
  static const common::ContainerID placeholder =
      common::ContainerID::new_normal(common::ID{std::numeric_limits<common::PeerID>::max(), 0},
                                      common::ContainerType::movable_list());
  return "MovableListHandler " + common::to_string(attached() ? attached()->id() : placeholder);
}

// Shows the same text whether attached or not, without an id.
template <>
std::string UnknownHandler::debug() const {
  return "UnknownHandler";
}

// Registers the id in the document's arena first, because the handler is built with the resulting
// index. The container's type then picks the handler; an unknown type leaves the switch and still
// gets a handler instead of an error.
Handler Handler::new_attached(const common::ContainerID& id, const DorvDoc& doc) {
  BasicHandler basic(id, doc, doc->arena.register_container(id));
  switch (id.container_type().kind()) {
    case common::ContainerType::Kind::text:
      return TextHandler(std::move(basic));
    case common::ContainerType::Kind::map:
      return MapHandler(std::move(basic));
    case common::ContainerType::Kind::list:
      return ListHandler(std::move(basic));
    case common::ContainerType::Kind::movable_list:
      return MovableListHandler(std::move(basic));
    case common::ContainerType::Kind::tree:
      return TreeHandler(std::move(basic));
    case common::ContainerType::Kind::unknown:
      break;
  }
  return UnknownHandler(std::move(basic));
}

std::string Handler::debug() const {
  // Indexed by the variant's position, so the names must stay in the order of its alternatives. A
  // detached map reads "Map(MapHandler Detached)".
  static constexpr std::string_view names[] = {"Text",        "Map",  "List",
                                               "MovableList", "Tree", "Unknown"};
  const std::string inner = std::visit([](const auto& h) { return h.debug(); }, v_);
  return std::string(names[v_.index()]) + "(" + inner + ")";
}

}  // namespace dorv::internal
