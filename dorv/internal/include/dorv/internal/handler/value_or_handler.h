// `ValueOrHandler`: a value as a document hands it out: a plain value, or,
// for a value that references a child container, that container's handler
// on the document. Copies copy a value and share a handler's document (or
// a detached handler's own state).
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "dorv/common/value.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/handler/handler.h"

namespace dorv::internal {

class ValueOrHandler {
 public:
  using Variant = std::variant<common::DorvValue, Handler>;

  // A value that references a container becomes the handler of that
  // container attached to `doc` (registered in its arena); any other value,
  // a list or map holding references among them, stays as it is.
  static ValueOrHandler from_value(common::DorvValue value, const DorvDoc& doc);

  ValueOrHandler(common::DorvValue value) : v_(std::move(value)) {}  // NOLINT: a value is one
  ValueOrHandler(Handler handler) : v_(std::move(handler)) {}        // NOLINT: so is a handler

  const Variant& variant() const { return v_; }
  const common::DorvValue* value() const { return std::get_if<common::DorvValue>(&v_); }
  const Handler* handler() const { return std::get_if<Handler>(&v_); }

  // "Value(" and the value's debug form, or "Handler(" and the handler's,
  // then ")".
  std::string debug() const;

 private:
  Variant v_;
};

}  // namespace dorv::internal
