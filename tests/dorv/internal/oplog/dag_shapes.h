// Graph nodes as plain values, for comparing what the graph holds with what
// a test expects.
#pragma once

#include <ostream>
#include <vector>

#include "dorv/internal/oplog/app_dag.h"

namespace dorv::internal::testing {

struct NodeShape {
  common::PeerID peer = 0;
  common::Counter cnt = 0;
  common::Lamport lamport = 0;
  std::size_t len = 0;
  Frontiers deps;
  bool has_successor = false;

  friend bool operator==(const NodeShape&, const NodeShape&) = default;
  friend std::ostream& operator<<(std::ostream& out, const NodeShape& n) {
    return out << "{peer " << n.peer << ", cnt " << n.cnt << ", lamport " << n.lamport << ", len "
               << n.len << ", deps " << to_debug_string(n.deps)
               << (n.has_successor ? ", has successor}" : "}");
  }
};

inline NodeShape shape_of(const AppDagNode& node) {
  return {node->peer, node->cnt, node->lamport, node->len, node->deps, node->has_successor};
}

// The loaded nodes, in key order.
inline std::vector<NodeShape> loaded_shapes(const AppDag& dag) {
  std::vector<NodeShape> out;
  for (const auto& [key, node] : dag.loaded_nodes()) {
    out.push_back(shape_of(node));
  }
  return out;
}

}  // namespace dorv::internal::testing
