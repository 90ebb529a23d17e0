// `Handler`: the handler of a container of any kind, its variant following
// the container's type, with the readable forms of each kind; and the root
// container id of a name. Only the text handler has operations of its own
// here; the other kinds are handles on their container.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dorv/common/container_id.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/handler/text_handler.h"

namespace dorv::internal {

namespace handler_kind {
struct Map;
struct List;
struct MovableList;
struct Tree;
struct Unknown;
}  // namespace handler_kind

// A handler of a kind without operations of its own here: attached to a
// container of a document, or detached.
template <typename Kind>
class KindHandler {
 public:
  static KindHandler new_detached() { return KindHandler(); }
  explicit KindHandler(BasicHandler attached) : attached_(std::move(attached)) {}

  bool is_attached() const { return attached_.has_value(); }
  const BasicHandler* attached() const { return attached_ ? &*attached_ : nullptr; }
  std::string debug() const;

 private:
  KindHandler() = default;
  std::optional<BasicHandler> attached_;
};

using MapHandler = KindHandler<handler_kind::Map>;
using ListHandler = KindHandler<handler_kind::List>;
using MovableListHandler = KindHandler<handler_kind::MovableList>;
using TreeHandler = KindHandler<handler_kind::Tree>;
using UnknownHandler = KindHandler<handler_kind::Unknown>;

// "MapHandler Detached" or "MapHandler " and the id's display form (so for
// lists and trees); a detached movable list shows a placeholder id of its
// kind; "UnknownHandler" either way.
template <>
std::string MapHandler::debug() const;
template <>
std::string ListHandler::debug() const;
template <>
std::string MovableListHandler::debug() const;
template <>
std::string TreeHandler::debug() const;
template <>
std::string UnknownHandler::debug() const;

class Handler {
 public:
  using Variant = std::variant<TextHandler, MapHandler, ListHandler, MovableListHandler,
                               TreeHandler, UnknownHandler>;

  // The handler of `id`'s type on the container `id` of `doc`, registered in
  // the document's arena.
  static Handler new_attached(const common::ContainerID& id, const DorvDoc& doc);

  template <typename H>
  requires std::constructible_from<Variant, H> Handler(H handler)  // NOLINT: each kind is one
      : v_(std::move(handler)) {}

  const Variant& variant() const { return v_; }
  template <typename H>
  const H* get() const {
    return std::get_if<H>(&v_);
  }
  // The kind's name around the inner handler's form: "Text(...)", "Map(...)".
  std::string debug() const;

 private:
  Variant v_;
};

// The root container of `name` and `type`.
inline common::ContainerID into_container_id(std::string_view name, common::ContainerType type) {
  return common::ContainerID::new_root(name, type);
}

}  // namespace dorv::internal
