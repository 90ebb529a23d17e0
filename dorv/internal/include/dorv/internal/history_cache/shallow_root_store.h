// `ShallowRootStore`: what the history caches read of the container states
// at the start of a shallow history. A document whose history starts at a
// shallow root keeps those states in a store of their own (set when a
// shallow snapshot is decoded); the caches take from it the content of a
// list, movable list, text, map or tree container as it stood at the root,
// for the elements, values and moves no change of the history holds.
//
// The store serialises its own calls. A state that does not decode is the
// engine's error, never read as empty. gc_root_store.h reads a container
// store's shallow-root states this way.
#pragma once

#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/fractional_index/fractional_index.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/container/richtext/text_chunk.h"

namespace dorv::internal {

// One element of a list or movable list at the root, in document order: the
// id of the place it holds, its value and, in a movable list, the element.
struct ShallowListItem {
  common::IdFull id;
  common::DorvValue value;
  std::optional<common::CompactIdLp> elem;
};

// One key of a map at the root with the write that gave its value (no value:
// the write deleted the key).
struct ShallowMapEntry {
  common::InternalString key;
  std::optional<common::DorvValue> value;
  common::Lamport lamport = 0;
  common::PeerID peer = 0;
};

// One node of a tree under its root, breadth first: its parent (none at the
// top), its position among its siblings and the operation that last put it
// there.
struct ShallowTreeNode {
  common::TreeID id;
  std::optional<common::TreeID> parent;
  fractional_index::FractionalIndex position;
  common::IdFull last_move;
};

struct ShallowRootContent {
  struct List {
    std::vector<ShallowListItem> items;
  };
  struct Text {
    std::vector<RichtextStateChunk> chunks;  // in document order
  };
  struct Map {
    std::vector<ShallowMapEntry> entries;
  };
  struct Tree {
    std::vector<ShallowTreeNode> nodes;
  };
  std::variant<List, Text, Map, Tree> v;
};

class ShallowRootStore {
 public:
  virtual ~ShallowRootStore() = default;
  // The content of every container the store holds.
  virtual std::expected<std::vector<std::pair<ContainerIdx, ShallowRootContent>>, common::DorvError>
  load_all() = 0;
  // The content of one container; none when the store does not hold it.
  virtual std::expected<std::optional<ShallowRootContent>, common::DorvError> get(
      ContainerIdx container) = 0;
};

}  // namespace dorv::internal
