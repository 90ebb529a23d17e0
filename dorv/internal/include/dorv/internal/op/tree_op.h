// `TreeOp`: an operation on a movable tree, kept as a shared immutable record.
// Create makes the node `target` under `parent` (none: at the top level) at
// `position` among its siblings; Move moves it there; Delete deletes it.
#pragma once

#include <optional>
#include <variant>

#include "dorv/common/ids.h"
#include "dorv/fractional_index/fractional_index.h"

namespace dorv::internal {

struct TreeOp {
  struct Create {
    common::TreeID target;
    std::optional<common::TreeID> parent;
    fractional_index::FractionalIndex position;
    friend bool operator==(const Create&, const Create&) = default;
  };
  struct Move {
    common::TreeID target;
    std::optional<common::TreeID> parent;
    fractional_index::FractionalIndex position;
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Delete {
    common::TreeID target;
    friend bool operator==(const Delete&, const Delete&) = default;
  };

  std::variant<Create, Move, Delete> v;

  // The node a Create brings into existence.
  std::optional<common::TreeID> created_node() const {
    if (const auto* create = std::get_if<Create>(&v)) {
      return create->target;
    }
    return std::nullopt;
  }

  friend bool operator==(const TreeOp&, const TreeOp&) = default;
};

}  // namespace dorv::internal
