// The snapshot bytes of a tree state (the layout is in tree_state.h).
#include <algorithm>
#include <string>
#include <tuple>

#include "dorv/base/panic.h"
#include "dorv/columnar/columns.h"
#include "dorv/internal/encoding/decode_op.h"
#include "dorv/internal/encoding/position_arena.h"
#include "dorv/internal/encoding/value_register.h"
#include "dorv/internal/state/decode_readers.h"
#include "dorv/internal/state/tree_state.h"
#include "snapshot_parts.h"

namespace dorv::internal::state {

namespace {

constexpr std::string_view kContext = "Decode tree state failed";
// Parent codes: 0 is the root, 1 the deleted root, and from 2 on the code is a node's row number
// plus 2. Code 5 thus means the node of row 3.
constexpr std::uint64_t kRootCode = 0;
constexpr std::uint64_t kDeletedCode = 1;
constexpr std::uint64_t kFirstNodeCode = 2;

// The id of one node. Row i here and row i of EncodedTreeNode describe the same node, and i is the
// number that parent codes refer to.
struct EncodedTreeNodeId {
  std::uint64_t peer_index = 0;
  std::int32_t counter = 0;

  using Columns =
      std::tuple<columnar::Column<&EncodedTreeNodeId::peer_index, columnar::ColumnKind::delta_rle>,
                 columnar::Column<&EncodedTreeNodeId::counter, columnar::ColumnKind::delta_rle>>;
};

// A node's parent, last move and place. position_index points into the sorted list of distinct
// fractional indexes, and mover_lamport_delta is the Lamport time minus the counter: Lamport 12
// with counter 9 is stored as 3.
struct EncodedTreeNode {
  std::uint64_t parent_code = 0;
  std::uint64_t mover_peer_index = 0;
  std::int32_t mover_counter = 0;
  std::int32_t mover_lamport_delta = 0;
  std::uint64_t position_index = 0;

  using Columns = std::tuple<
      columnar::Column<&EncodedTreeNode::parent_code, columnar::ColumnKind::delta_rle>,
      columnar::Column<&EncodedTreeNode::mover_peer_index, columnar::ColumnKind::delta_rle>,
      columnar::Column<&EncodedTreeNode::mover_counter, columnar::ColumnKind::delta_rle>,
      columnar::Column<&EncodedTreeNode::mover_lamport_delta, columnar::ColumnKind::delta_rle>,
      columnar::Column<&EncodedTreeNode::position_index, columnar::ColumnKind::generic>>;
};

std::unexpected<common::DorvError> fail(std::string_view problem) {
  return std::unexpected(state_decode_error(std::string(kContext) + ": " + std::string(problem)));
}

std::unexpected<common::DorvError> invalid_metadata(const columnar::ColumnarError& e) {
  return fail("invalid metadata: " + e.message());
}

std::unexpected<common::DorvError> invalid_metadata(columnar::SerializeErrorKind kind) {
  return invalid_metadata(columnar::ColumnarError::serialize(kind));
}

}  // namespace

// Lists the nodes, builds the shared position list, then makes the id rows and node rows in the
// same order. The peer table stands first in the output but is written late, because its content
// is only known once both sets of rows have registered their peers.
void TreeState::encode_snapshot_fast(std::vector<std::uint8_t>& out) const {
  std::vector<TreeNode> nodes;
  nodes.reserve(nodes_.size());
  // Each family is listed together and in position order. decode_snapshot_fast depends on this: it
  // appends children and refuses a family whose positions do not rise.
  bfs_all_nodes(TreeParentId::Root{}, nodes);
  bfs_all_nodes(TreeParentId::Deleted{}, nodes);

  std::vector<fractional_index::FractionalIndex> positions;
  positions.reserve(nodes.size());
  for (const TreeNode& n : nodes)
    positions.push_back(n.fractional_index);
  // Sorting and removing repeats lets nodes with the same fractional index share one entry: b, a,
  // b becomes a, b, with position indexes 1, 0, 1.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

  std::unordered_map<common::TreeID, std::uint64_t, common::IdHash> number;
  number.reserve(nodes.size());
  PeerRegister peers;
  std::vector<EncodedTreeNodeId> id_rows;
  id_rows.reserve(nodes.size());
  // Numbers every node first, so the loop that makes the node rows can look up a parent wherever
  // it stands in the list.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    number.emplace(nodes[i].id, i);
    id_rows.push_back({peers.register_value(nodes[i].id.peer), nodes[i].id.counter});
  }
  std::vector<EncodedTreeNode> node_rows;
  node_rows.reserve(nodes.size());
  for (const TreeNode& n : nodes) {
    std::uint64_t parent_code = kRootCode;
    if (const common::TreeID* p = n.parent.node()) {
      const auto found = number.find(*p);
      if (found == number.end())
        base::panic("broken invariant: a listed tree node's parent is not listed");
      parent_code = found->second + kFirstNodeCode;
    } else if (std::holds_alternative<TreeParentId::Deleted>(n.parent.variant())) {
      parent_code = kDeletedCode;
    }
    // This finds an exact match, because the fractional index of every listed node was put into
    // positions above.
    const auto at = std::lower_bound(positions.begin(), positions.end(), n.fractional_index);
    node_rows.push_back({parent_code, peers.register_value(n.last_move.peer), n.last_move.counter,
                         lamport_sub_counter(n.last_move.lamport, n.last_move.counter),
                         static_cast<std::uint64_t>(at - positions.begin())});
  }

  write_peer_table(out, peers.values());
  columnar::ColumnarEncoder record;
  // The number of fields that follow: id rows, node rows, position bytes and one empty byte
  // string. The decoder refuses a smaller number.
  record.put_varint(4);
  columnar::serialize_columns(id_rows, record);
  columnar::serialize_columns(node_rows, record);
  record.put_byte_string(PositionArena::from_positions(positions).to_vec());
  record.put_byte_string({});
  const std::vector<std::uint8_t> bytes = std::move(record).into_bytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads the peer table, then the columnar record, and builds the tree row by row, returning an
// error at the first thing that does not fit. The parent chains are checked last, when all nodes
// are known. The state is local until then, so a failed decode hands out no half-built tree.
std::expected<TreeState, common::DorvError> TreeState::decode_snapshot_fast(
    ContainerIdx idx, bytes::ByteView bytes, const StateDecodeContext& ctx) {
  auto peers = decode_peer_table(bytes, kContext);
  if (!peers)
    return std::unexpected(std::move(peers.error()));
  TreeState state(idx, ctx.peer);

  columnar::ColumnarDecoder in(bytes);
  const auto fields = in.take_u64();
  if (!fields)
    return invalid_metadata(fields.error());
  // A count above 4 is accepted; fields behind the fourth are not read.
  if (*fields < 4)
    return invalid_metadata(columnar::SerializeErrorKind::decode_custom);
  // Node ids are read lazily and counted first: runs of a few bytes can
  // stand for more rows than memory holds. The node rows hold a plain
  // column, one byte at least per row, so they are read whole.
  auto id_rows = columnar::open_counted_rows<EncodedTreeNodeId>(in);
  if (!id_rows)
    return invalid_metadata(id_rows.error());
  auto node_rows = columnar::deserialize_columns<EncodedTreeNode>(in);
  if (!node_rows)
    return invalid_metadata(node_rows.error());
  const auto position_bytes = in.borrow_cow_bytes();
  if (!position_bytes)
    return invalid_metadata(position_bytes.error());
  // The fourth field has to be readable, but its content is ignored.
  if (const auto reserved = in.borrow_cow_bytes(); !reserved)
    return invalid_metadata(reserved.error());

  const auto arena = PositionArena::deserialize(*position_bytes);
  if (!arena) {
    return std::unexpected(common::DorvError::from_columnar(
        common::DorvError::ColumnarFailure::decoding, arena.error().message()));
  }
  auto restored = arena->try_parse_to_positions();
  if (!restored)
    return std::unexpected(std::move(restored.error()));
  std::vector<fractional_index::FractionalIndex> positions;
  positions.reserve(restored->size());
  for (auto& p : *restored)
    positions.push_back(fractional_index::FractionalIndex::from_bytes(std::move(p)));

  // Checked before any id is expanded, so the number of ids is bounded by node rows that were
  // really read.
  if (id_rows->count != node_rows->size())
    return fail("node id/node length mismatch");

  // All ids are decoded before any node is built, because a parent code may point to a later row.
  std::vector<common::TreeID> ids;
  ids.reserve(node_rows->size());
  for (std::size_t i = 0; i < node_rows->size(); ++i) {
    auto row = id_rows->rows.next();
    if (!row)
      return invalid_metadata(row.error());
    // The row reader can end early without an error of its own; that counts as a mismatch too.
    if (!*row)
      return fail("node id/node length mismatch");
    auto peer = peer_at(*peers, (*row)->peer_index, kContext);
    if (!peer)
      return std::unexpected(std::move(peer.error()));
    if ((*row)->counter < 0)
      return fail("negative counter");
    ids.push_back({*peer, (*row)->counter});
  }

  for (std::size_t i = 0; i < node_rows->size(); ++i) {
    const EncodedTreeNode& row = (*node_rows)[i];
    const common::TreeID id = ids[i];
    TreeParentId parent = TreeParentId::Root{};
    if (row.parent_code == kDeletedCode) {
      parent = TreeParentId::Deleted{};
    } else if (row.parent_code >= kFirstNodeCode) {
      // With three nodes, code 4 gives row 2, while code 5 gives 3 and is refused.
      const std::uint64_t at = row.parent_code - kFirstNodeCode;
      if (at >= ids.size())
        return fail("parent index out of range");
      // An id equal to kDeletedTreeRoot becomes the deleted parent here, not a node.
      parent = tree_parent_of(ids[static_cast<std::size_t>(at)]);
    }
    auto mover = peer_at(*peers, row.mover_peer_index, kContext);
    if (!mover)
      return std::unexpected(std::move(mover.error()));
    auto lamport = decode_lamport_from_delta(row.mover_counter, row.mover_lamport_delta, kContext);
    if (!lamport)
      return std::unexpected(std::move(lamport.error()));
    if (row.position_index >= positions.size())
      return fail("fractional index out of range");
    const fractional_index::FractionalIndex& position =
        positions[static_cast<std::size_t>(row.position_index)];
    NodePosition pos{position, {*mover, *lamport}};

    if (state.nodes_.contains(id))
      return fail("duplicate tree node id");
    NodeChildren& family = state.children_[parent];
    // push_child_in_order can panic on a position that does not rise, so the order is tested first
    // and bad bytes end in a decode error.
    if (const auto last = family.last_position(); last && !(*last < pos))
      return fail("children out of order");
    family.push_child_in_order(std::move(pos), id);
    // The parent is moved only now, as it was still needed as the key of its family above.
    state.nodes_.emplace(id, TreeStateNode{std::move(parent), position,
                                           common::IdFull{*mover, *lamport, row.mover_counter}});
  }

  // Every node's parents must end at the root or the deleted root: a parent
  // that is not listed, or a circle of parents, is refused. Nodes whose
  // chain was already followed are marked, so each is walked once.
  std::unordered_map<common::TreeID, bool, common::IdHash> settled;
  settled.reserve(state.nodes_.size());
  std::vector<common::TreeID> chain;
  for (const auto& [start, unused] : state.nodes_) {
    chain.clear();
    common::TreeID current = start;
    // Climbs from one node until it meets the end of the chain or a settled node. For A under B
    // under the root, starting at A marks both, and a later start at B stops at once. For A under
    // B under A, the climb meets A again while it is still marked false and fails.
    while (true) {
      const auto seen = settled.find(current);
      if (seen != settled.end()) {
        if (!seen->second)
          return fail("tree node parents do not reach the root");
        break;
      }
      // False means the node is on the chain being followed; it turns true only when that chain
      // has ended well.
      settled.emplace(current, false);
      chain.push_back(current);
      // at() finds its node: current is either a key of nodes_ or a parent that was just looked
      // up.
      const common::TreeID* up = state.nodes_.at(current).parent.node();
      if (!up)
        break;
      if (!state.nodes_.contains(*up))
        return fail("tree node parents do not reach the root");
      current = *up;
    }
    for (const common::TreeID& id : chain)
      settled[id] = true;
  }
  return state;
}

}  // namespace dorv::internal::state
