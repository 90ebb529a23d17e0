// The records in which a change of a document's state reaches its event
// subscribers: per container a `ContainerDiff` holding its `Diff` in the
// external form (texts and list values themselves, map entries with the
// Lamport time and peer of their write), and per change a `DocDiff` with the
// versions before and after, the origin and the trigger.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/delta/list_delta.h"
#include "dorv/delta/text_delta.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/delta/tree.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {

// A list item or map value of an event: a plain value, or the id of the child
// container it holds. Events are made inside a commit, where no handle of
// the document is at hand; a subscriber turns an id into the container's
// handler with `ValueOrHandler::from_value` (handler/value_or_handler.h).
struct ValueOrContainerId {
  std::variant<common::DorvValue, common::ContainerID> v;
  friend bool operator==(const ValueOrContainerId&, const ValueOrContainerId&) = default;
};

// The value's or the container id's own debug text.
std::string to_debug_string(const ValueOrContainerId& item);

// A value of the state as an event carries it: a container value becomes
// the id of that container.
ValueOrContainerId to_value_or_container_id(common::DorvValue value);

using ListDiff = delta::ListDelta<ValueOrContainerId>;
using TextDiff = delta::TextDelta;

// One key's new value in an event (none: removed), with the write's Lamport
// time and peer.
struct ResolvedMapValue {
  std::optional<ValueOrContainerId> value;
  common::Lamport lamport = 0;
  common::PeerID peer = 0;
  friend bool operator==(const ResolvedMapValue&, const ResolvedMapValue&) = default;
};

struct ResolvedMapDelta {
  std::map<common::InternalString, ResolvedMapValue> updated;
  friend bool operator==(const ResolvedMapDelta&, const ResolvedMapDelta&) = default;
};

// One tree change of an event.
using TreeDiffItem = TreeDeltaItem;

struct TreeDiff {
  std::vector<TreeDiffItem> diff;
  friend bool operator==(const TreeDiff&, const TreeDiff&) = default;
};

// A container's difference in its external form; the kinds in this order.
using Diff = std::variant<ListDiff, TextDiff, ResolvedMapDelta, TreeDiff>;

struct ExternalDiff {
  Diff diff;
};

struct ContainerDiff {
  ContainerIdx idx;
  Diff diff;
};

struct DocDiff {
  Frontiers from;
  Frontiers to;
  common::InternalString origin;
  TriggerKind by = TriggerKind::local;
  std::vector<ContainerDiff> diff;
};

}  // namespace dorv::internal
