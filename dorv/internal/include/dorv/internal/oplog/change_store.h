// `ChangeStore`: every change of one document's history, grouped into change
// blocks (runs of consecutive changes of one peer of at most 4096 bytes of
// estimated size). In front sits an ordered map of the blocks in memory, keyed
// by the id of their first change (peer, then counter); behind it the
// key-value store that holds encoded blocks under the 12-byte form of that id
// and the meta keys "vv", "fr", "sv", "sf", with the version it covers.
//
// Insertion merges a change into the last block of its peer (into that
// block's last change when the merge interval allows), starts a new block
// when the block is full, and splits a change too large for one block into
// pieces. Lookups find a change by id or by lamport and walk the changes of a
// span; every result holds the block it points into, so later insertions
// (which copy a shared block before changing it) never change what a caller
// holds.
//
// Copies of a store share every member. Calls are serialised by the
// document's history lock; inside, the store's own locks are taken in the
// order inner, external_kv, external_vv, and root_history_names is released
// before inner is taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/oplog/changes_block.h"
#include "dorv/internal/sync/lock.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/im_version_vector.h"
#include "dorv/internal/version/version_vector.h"
#include "dorv/kv_store/kv_store.h"

namespace dorv::internal {

// The estimated size a block may reach.
inline constexpr std::size_t kMaxBlockSize = 4096;
// The bytes of root-container names the store tracks before it gives up.
inline constexpr std::size_t kMaxRootNamesBytes = 262'144;

// Which root containers the history touches, by name (mergeable roots
// excepted). Uncomputed until first asked; Tracking then keeps it current;
// GaveUp when the names would pass kMaxRootNamesBytes or something could not
// be read, so the history may touch any name.
struct RootHistoryNamesState {
  struct Uncomputed {};
  struct Tracking {
    std::unordered_set<common::InternalString, common::InternalStringHash, std::equal_to<>> names;
    std::size_t total_len = 0;
  };
  struct GaveUp {};
  std::variant<Uncomputed, Tracking, GaveUp> state;
};

// The change store's part of an import's rollback record: the version the
// history had when the import began, and each block as it was before the
// import first changed it.
struct ChangeStoreRollback {
  VersionVector vv;
  std::map<common::ID, SharedBlock> saved_blocks;
};

struct ChangeStoreInner {
  // Where the kept history starts for each peer; empty for a full history.
  ImVersionVector start_vv;
  Frontiers start_frontiers;
  std::map<common::ID, std::shared_ptr<ChangesBlock>> parsed_blocks;
};

class ChangeStore {
 public:
  // An empty store over a new in-memory key-value store (4096-byte blocks,
  // LZ4, no removal markers), sharing the document's arena and merge interval.
  static ChangeStore new_mem(SharedArena arena,
                             std::shared_ptr<std::atomic<std::int64_t>> merge_interval);

  // Adds one change. With `split`, a change above the block size is split
  // into pieces first; with `local`, the merge interval decides whether it
  // joins the previous change of its peer (0 otherwise). A change that does
  // not continue its peer's last block stops the program with "counter
  // should be continuous".
  void insert_change_inner(Change change, bool split, bool local, ChangeStoreRollback* record);

  // The change that holds `id`, whole.
  std::optional<BlockChangeRef> get_change(common::ID id) const;
  // The peer's change holding `lamport`, or else its last change starting
  // below it.
  std::optional<BlockChangeRef> get_change_by_lamport_lte(common::IdLp id) const;
  // The whole changes overlapping the span, in counter order. An empty span
  // gives none; a reversed one stops the program.
  std::vector<BlockChangeRef> iter_changes(common::IdSpan span) const;
  // Calls visitor(const Change&) for every change, block by block in key
  // order, with the store locked: the visitor must not call back into it.
  template <class Visitor>
  void visit_all_changes(Visitor&& visitor) const;

  // The causal graph's nodes of the block holding `id`, in counter order;
  // none when no block holds it.
  std::optional<std::vector<AppDagNode>> get_dag_nodes_that_contains(common::ID id) const;
  // The causal graph's nodes of the peer's last block; none without one.
  std::optional<std::vector<AppDagNode>> get_last_dag_nodes_for_peer(common::PeerID peer) const;

  // Drops every block whose first counter is not below `vv`'s entry for its
  // peer (0 when absent).
  void drop_blocks_after(const VersionVector& vv);
  // Whether the history may touch a root container of one of these names.
  bool old_history_may_touch_root_names(
      const std::unordered_set<common::InternalString, common::InternalStringHash, std::equal_to<>>&
          names) const;

  std::size_t block_count() const { return inner_->lock()->parsed_blocks.size(); }
  // The block under `key`, shared.
  std::optional<SharedBlock> block_at(common::ID key) const;
  bool root_names_gave_up() const;

 private:
  ChangeStore(SharedArena arena, std::shared_ptr<std::atomic<std::int64_t>> merge_interval);

  void track_root_names(const Change& change);
  void insert_whole(Change change, std::uint64_t estimate, bool local, ChangeStoreRollback* record);
  void insert_split(Change change, ChangeStoreRollback* record);

  std::shared_ptr<sync::Mutex<ChangeStoreInner>> inner_;
  SharedArena arena_;
  kv_store::KvStoreHandle external_kv_;
  std::shared_ptr<sync::Mutex<VersionVector>> external_vv_;
  std::shared_ptr<std::atomic<std::int64_t>> merge_interval_;
  std::shared_ptr<sync::Mutex<RootHistoryNamesState>> root_history_names_;
};

// The estimated stored size of a change: its ops' estimates, plus 4 bytes per
// dependency and 4 when it has none.
std::uint64_t estimate_change_size(const Change& change);

// The pieces a change too large for one block is inserted as, in order. Ops
// fill a piece while its estimate stays within the block size; an insert too
// large for the room left is cut (a text by the room in atoms, a list by a
// quarter of it), each later piece depending on the last atom of the one
// before. An op that cannot be cut and does not fit gets a piece of its own.
std::vector<Change> split_large_change(const Change& change);

template <class Visitor>
void ChangeStore::visit_all_changes(Visitor&& visitor) const {
  const auto inner = inner_->lock();
  for (const auto& [key, block] : inner->parsed_blocks) {
    for (const Change& change : *block->changes) {
      visitor(change);
    }
  }
}

}  // namespace dorv::internal
