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
// Blocks enter the map from the key-value store on demand (a block that does
// not decode is skipped with a warning and read as absent; an imported image
// holds none, since its import reads every block whole first). A flush writes
// every changed block back with the version it covers; the store's image is
// that key-value store's export, and an import takes an image whole into an
// empty store after checking it, loading nothing until it is asked for.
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

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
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

// What an image holds: its version, its frontiers and, for a history whose
// older part was cut off, where it starts.
struct ImportedStoreInfo {
  VersionVector vv;
  Frontiers frontiers;
  std::optional<std::pair<VersionVector, Frontiers>> start;
};

struct ChangeStoreInner {
  // Where the kept history starts for each peer; empty for a full history.
  ImVersionVector start_vv;
  Frontiers start_frontiers;
  std::map<common::ID, std::shared_ptr<ChangesBlock>> parsed_blocks;
};

// The tests' way to the store's key-value layer.
struct ChangeStoreTestAccess;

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

  // --- Loading from the key-value store ---

  // Loads the stored block at or below `id` when it is of id's peer and not
  // in the map yet.
  void ensure_id_lte(common::ID id) const;
  // Loads every stored block whose key lies between the bounds, and the
  // block holding the start when none starts exactly there.
  void ensure_block_loaded_in_range(std::optional<common::ID> start, bool start_included,
                                    std::optional<common::ID> end, bool end_included) const;

  // --- Images ---

  // Writes every changed block into the key-value store with "vv" and "fr";
  // written blocks keep only their bytes.
  void flush_and_compact(const VersionVector& vv, const Frontiers& frontiers);
  // The flush, then the key-value store's image.
  // An error when the key-value store holds a damaged table.
  std::expected<bytes::BytesSlice, common::DorvError> encode_all(const VersionVector& vv,
                                                                 const Frontiers& frontiers);
  // Takes an image into this empty store. The image is checked whole first
  // (every block read whole, its key, its dependencies, each peer's blocks
  // covering the start to "vv" without gap or overlap, the frontiers inside
  // it, no negative counter); a refusal is DecodeDataCorruptionError (or the
  // key-value store's DecodeError) and leaves the store unchanged. Blocks
  // stay encoded until they are asked for.
  std::expected<ImportedStoreInfo, common::DorvError> import_all(bytes::BytesSlice image);
  // The image of a new store holding the changes from `start_vv` up to
  // `latest_vv`, with "sv"/"sf" the start and "vv"/"fr" the latest.
  bytes::BytesSlice export_from(const VersionVector& start_vv, const Frontiers& start_frontiers,
                                const VersionVector& latest_vv, const Frontiers& latest_frontiers);
  // The image of the history from `start` up to `vv`, without start keys.
  bytes::BytesSlice fork_changes_up_to(const ImVersionVector& start, const Frontiers& frontiers,
                                       const VersionVector& vv);
  // The changes of an image the version `vv` does not hold yet, in block
  // key order, each cut to its unknown part.
  static std::expected<std::vector<Change>, common::DorvError> decode_snapshot_for_updates(
      bytes::BytesSlice image, const SharedArena& arena, const VersionVector& vv);
  // The changes of one encoded block, cut the same way.
  static std::expected<std::vector<Change>, common::DorvError> decode_block_bytes(
      bytes::BytesSlice block, const SharedArena& arena, const VersionVector& vv);
  // Puts back the blocks a failed import changed and drops those it made.
  void rollback_import(ChangeStoreRollback record);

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
  // The version the key-value layer covers.
  VersionVector external_vv() const { return *external_vv_->lock(); }
  // The start of a history whose older part was cut off (empty otherwise).
  ImVersionVector start_vv() const { return inner_->lock()->start_vv; }
  Frontiers start_frontiers() const { return inner_->lock()->start_frontiers; }
  const SharedArena& arena() const { return arena_; }
  const std::shared_ptr<std::atomic<std::int64_t>>& merge_interval() const {
    return merge_interval_;
  }

 private:
  friend struct ChangeStoreTestAccess;

  ChangeStore(SharedArena arena, std::shared_ptr<std::atomic<std::int64_t>> merge_interval);

  void track_root_names(const Change& change);
  // Puts the stored block under `key` into the map (none when it does not
  // decode: a warning is logged). Both locks are held by the caller.
  std::shared_ptr<ChangesBlock>* load_block(ChangeStoreInner& inner, bytes::ByteView key,
                                            const bytes::BytesSlice& value) const;
  // Makes the block parsed; logs `warning` and answers false when it does
  // not parse.
  bool ensure_parsed(std::shared_ptr<ChangesBlock>& block, const char* warning) const;
  void encode_blocks_into(const SharedArena& arena, std::vector<std::uint8_t>& out) const;
  friend void encode_blocks_in_store(ChangeStore store, const SharedArena& arena,
                                     std::vector<std::uint8_t>& out);
  // The changes of the span cut to (from_vv, to_vv], inserted into `out`.
  void copy_changes_into(ChangeStore& out, const VersionVector& from_vv, const VersionVector& to_vv,
                         bool assert_not_empty) const;
  void insert_whole(Change change, std::uint64_t estimate, bool local, ChangeStoreRollback* record);
  void insert_split(Change change, ChangeStoreRollback* record);

  std::shared_ptr<sync::Mutex<ChangeStoreInner>> inner_;
  SharedArena arena_;
  kv_store::KvStoreHandle external_kv_;
  std::shared_ptr<sync::Mutex<VersionVector>> external_vv_;
  std::shared_ptr<std::atomic<std::int64_t>> merge_interval_;
  std::shared_ptr<sync::Mutex<RootHistoryNamesState>> root_history_names_;
};

// Looks changes up one after another, as a walk through history does: a
// change in the block of the last one found is read from that block without
// asking the store. The store must not change while a cursor is used.
class ChangeCursor {
 public:
  explicit ChangeCursor(const ChangeStore& store) : store_(&store) {}

  // The change that holds `id`, whole; none when the store holds none.
  std::optional<BlockChangeRef> get(common::ID id);

 private:
  const ChangeStore* store_;
  std::optional<BlockChangeRef> last_;
};

// Appends each block of the store's map, in key order, as its byte length
// (unsigned LEB128) and its bytes; the store is released.
void encode_blocks_in_store(ChangeStore store, const SharedArena& arena,
                            std::vector<std::uint8_t>& out);

// A decoded change cut against the known counter `known` of its peer: whole
// when it starts at or after it, none when it ends at or before it (or has
// no ops), else its part from `known` on.
std::optional<Change> trim_change_against(Change change, common::Counter known);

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
  ensure_block_loaded_in_range(std::nullopt, false, std::nullopt, false);
  auto inner = inner_->lock();
  for (auto& [key, block] : inner->parsed_blocks) {
    if (!ensure_parsed(block, "failed to parse change block")) {
      continue;
    }
    for (const Change& change : *block->changes) {
      visitor(change);
    }
  }
}

}  // namespace dorv::internal
