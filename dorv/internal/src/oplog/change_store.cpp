// The change store's construction, insertion and the split of changes too
// large for one block, the root-name record and the drop of blocks made after
// a version.
#include "dorv/internal/oplog/change_store.h"

#include <algorithm>
#include <limits>
#include <string>

#include "dorv/base/panic.h"
#include "dorv/internal/oplog/block_encode.h"
#include "dorv/kv_store/mem_store.h"

namespace dorv::internal {

using common::Counter;
using common::ID;

namespace {

// Four per dependency, and at least four, so a change without dependencies counts as if it had
// one; three give 12.
std::uint64_t deps_estimate(const Frontiers& deps) {
  return 4 * std::max<std::uint64_t>(1, deps.size());
}

void assert_equal(std::int64_t left, std::int64_t right) {
  if (left != right) {
    base::panic("assertion `left == right` failed\n  left: " + std::to_string(left) +
                "\n right: " + std::to_string(right));
  }
}

// Makes `block` private to the map before it changes: copied when anyone
// else holds it, brought to its parsed form alone (bytes that do not parse
// stop the program: the import checked them), and its change vector copied
// when shared.
std::vector<Change>& prepare_for_appending(std::shared_ptr<ChangesBlock>& block,
                                           SharedArena& arena) {
  if (!ChangesBlock::ensure_changes(block, arena)) {
    base::panic("a block to append to does not parse");
  }
  // The copy has to come before the encoded bytes are dropped, or other holders of the block would
  // lose theirs.
  if (block.use_count() > 1) {
    block = std::make_shared<ChangesBlock>(*block);
  }
  // The bytes describe the content before the append, so they must not outlive it.
  block->bytes.reset();
  // A block copied above still shares its vector with the original, so it takes this branch too.
  if (block->changes.use_count() > 1) {
    block->changes = std::make_shared<const std::vector<Change>>(*block->changes);
  }
  // The vector is private now; the const is only for holders of the block.
  return const_cast<std::vector<Change>&>(*block->changes);
}

// Whether `op` may be cut into smaller pieces, and by how many atoms a room
// of `room` bytes allows.
std::optional<std::size_t> cut_length(const Op& op, std::uint64_t room) {
  // No value means the op has to stay whole, which holds for everything but list and text inserts.
  const auto* list = op.content.as_list();
  if (!list) {
    return std::nullopt;
  }
  const std::size_t len = op.atom_len();
  // Text is reckoned at one byte per atom, so a room of 100 takes up to 100 atoms.
  if (list->get<list_op::InsertText>() ||
      (list->get<list_op::Insert>() && op.container.kind() == common::ContainerType::text())) {
    return std::min<std::uint64_t>(len, room);
  }
  // List elements are reckoned at four bytes each: a room of 100 takes 25, and a room of 3 takes
  // none, which split_large_change raises to one.
  if (list->get<list_op::Insert>()) {
    return std::min<std::uint64_t>(len, room / 4);
  }
  return std::nullopt;
}

Change empty_piece_like(const Change& change) {
  Change piece;
  piece.deps = change.deps;
  piece.id = change.id;
  piece.lamport = change.lamport;
  piece.timestamp = change.timestamp;
  piece.commit_msg = change.commit_msg;
  return piece;
}

}  // namespace

std::uint64_t estimate_change_size(const Change& change) {
  std::uint64_t size = deps_estimate(change.deps);
  for (const Op& op : change.ops) {
    size += op.estimate_storage_size();
  }
  return size;
}

// The external version vector starts out empty, so insert_whole does not call ensure_id_lte for a
// peer until that vector holds something for it.
ChangeStore::ChangeStore(SharedArena arena,
                         std::shared_ptr<std::atomic<std::int64_t>> merge_interval)
    : inner_(std::make_shared<sync::Mutex<ChangeStoreInner>>()),
      arena_(std::move(arena)),
      external_kv_(
          kv_store::MemKvStore::new_shared({.block_size = 4096,
                                            .compression_type = kv_store::CompressionType::lz4,
                                            .should_encode_none = false})),
      external_vv_(std::make_shared<sync::Mutex<VersionVector>>()),
      merge_interval_(std::move(merge_interval)),
      root_history_names_(std::make_shared<sync::Mutex<RootHistoryNamesState>>()) {}

ChangeStore ChangeStore::new_mem(SharedArena arena,
                                 std::shared_ptr<std::atomic<std::int64_t>> merge_interval) {
  return ChangeStore(std::move(arena), std::move(merge_interval));
}

// Extends the record only while it is being tracked. An uncomputed record is left alone, as
// old_history_may_touch_root_names builds it from the stored blocks when first asked; one that
// gave up stays so.
void ChangeStore::track_root_names(const Change& change) {
  auto record = root_history_names_->lock();
  auto* tracking = std::get_if<RootHistoryNamesState::Tracking>(&record->state);
  if (!tracking) {
    return;
  }
  for (const Op& op : change.ops) {
    const auto id = arena_.get_container_id(op.container);
    // A container that cannot be named would leave a gap, and a record with gaps could deny a name
    // the history holds. Giving up makes the later answer "maybe" instead.
    if (!id) {
      record->state = RootHistoryNamesState::GaveUp{};
      return;
    }
    const auto* root = id->as_root();
    if (!root || id->is_mergeable() || tracking->names.contains(root->name)) {
      continue;
    }
    const std::size_t len = root->name.size();
    // `total_len` stays within the limit, so the subtraction cannot wrap. With 10 bytes left, a
    // name of 10 fits and one of 11 gives up.
    if (len > kMaxRootNamesBytes - tracking->total_len) {
      record->state = RootHistoryNamesState::GaveUp{};
      return;
    }
    tracking->names.insert(root->name);
    tracking->total_len += len;
  }
}

// Names are recorded before the change is moved on. Pieces of a split change come through here
// again, which does no harm because known names are skipped.
void ChangeStore::insert_change_inner(Change change, bool split, bool local,
                                      ChangeStoreRollback* record) {
  track_root_names(change);
  const std::uint64_t estimate = estimate_change_size(change);
  // Without `split` even a change over the limit goes in whole. That keeps insert_split, which
  // passes false, from recursing for a piece made of one op that cannot be cut.
  if (split && estimate > kMaxBlockSize) {
    insert_split(std::move(change), record);
    return;
  }
  insert_whole(std::move(change), estimate, local, record);
}

// Tries to extend the peer's latest block and otherwise opens a new one. Within a block, the
// change either merges into the last change or is added behind it.
void ChangeStore::insert_whole(Change change, std::uint64_t estimate, bool local,
                               ChangeStoreRollback* record) {
  // Taken now, since `change` may have been moved into a block by the time these are stored.
  const Counter len = change.atom_len();
  const auto lamport_end = change.lamport + static_cast<common::Lamport>(len);
  // The lock lasts only for the condition, so it is released before ensure_id_lte runs, which in
  // turn happens before `inner_` is locked.
  if (external_vv_->lock()->get_clamped(change.id.peer) > 0) {
    // The peer's stored block this change continues enters the map first.
    ensure_id_lte(change.id);
  }
  auto inner = inner_->lock();
  auto& blocks = inner->parsed_blocks;
  // Finds the first block not before the change, so the candidate is the one in front of it. With
  // blocks at 0 and 50, a change at 80 looks at the block at 50.
  auto it = blocks.lower_bound(change.id);
  if (it != blocks.begin() && std::prev(it)->second->peer == change.id.peer) {
    --it;
    auto& block = it->second;
    // A block covers one unbroken range of counters, so both a gap and an overlap stop the
    // program.
    if (block->counter_end != change.id.counter) {
      base::panic("counter should be continuous");
    }
    // Saves a block that began before the rollback's version; later ones are those
    // drop_blocks_after removes whole. This must precede prepare_for_appending: the saved pointer
    // is a second holder, so the append works on a copy. try_emplace keeps the first state saved
    // when the block grows again.
    if (record && block->counter_first < record->vv.get(block->peer).value_or(0)) {
      record->saved_blocks.try_emplace(it->first, block);
    }
    // Only local changes may merge across a time interval; others are compared with an interval of
    // 0.
    const std::int64_t interval = local ? merge_interval_->load(std::memory_order_acquire) : 0;
    SharedArena arena = arena_;
    std::vector<Change>& changes = prepare_for_appending(block, arena);
    const bool full = block->estimated_size + estimate > kMaxBlockSize;
    bool appended = false;
    if (!changes.empty() && changes.back().can_merge_right(change, interval)) {
      Change& last = changes.back();
      // A full block takes only a single op that extends its last op, which
      // adds nothing to it; a last change without ops has nothing to extend.
      const bool merge = !full || (change.ops.size() == 1 && !last.ops.empty() &&
                                   last.ops.back().is_mergable(change.ops.front()));
      if (merge) {
        for (const Op& op : change.ops) {
          // `push` answers true when the op was absorbed by the last one, and then the estimate
          // does not grow.
          if (!last.ops.push(op)) {
            block->estimated_size += op.estimate_storage_size();
          }
        }
        appended = true;
      }
    } else if (!full) {
      block->estimated_size += estimate;
      changes.push_back(std::move(change));
      appended = true;
    }
    // When neither branch took the change, nothing has been moved out of it, and control goes on
    // to open a new block.
    if (appended) {
      block->flushed = false;
      block->counter_end += len;
      block->lamport_end = lamport_end;
      return;
    }
  }
  auto block = std::make_shared<ChangesBlock>();
  block->peer = change.id.peer;
  block->counter_first = change.id.counter;
  block->counter_end = change.id.counter + len;
  block->lamport_first = change.lamport;
  block->lamport_end = lamport_end;
  block->estimated_size = estimate;
  block->flushed = false;
  // Copied out because the next statement moves the change away.
  const ID key = change.id;
  block->changes =
      std::make_shared<const std::vector<Change>>(std::vector<Change>{std::move(change)});
  blocks.insert_or_assign(key, std::move(block));
}

namespace {

// Closes `piece` (when it holds anything) into `pieces` and answers the empty
// piece that continues it: it depends on the piece's last atom and starts
// after it.
Change finish_piece(Change piece, std::vector<Change>& pieces, std::uint64_t& estimate) {
  // An empty piece comes back unchanged along with its estimate, so closing twice adds no empty
  // change.
  const Counter len = piece.atom_len();
  if (len == 0) {
    return piece;
  }
  Change next;
  // A piece at counter 10 with 5 atoms is followed by one at 15 that depends on atom 14, its
  // lamport also 5 higher.
  next.deps = Frontiers(ID{piece.id.peer, piece.id.counter + len - 1});
  next.id = ID{piece.id.peer, piece.id.counter + len};
  next.lamport = piece.lamport + static_cast<common::Lamport>(len);
  next.timestamp = piece.timestamp;
  next.commit_msg = piece.commit_msg;
  pieces.push_back(std::move(piece));
  // The new piece has exactly one dependency, so the estimate restarts at 4 however many the
  // original change had.
  estimate = deps_estimate(next.deps);
  return next;
}

}  // namespace

// Cuts a change into consecutive pieces that together hold the same atoms. Only the first keeps
// the original dependencies; each later one depends on the piece before it. A change without ops
// gives no pieces.
std::vector<Change> split_large_change(const Change& change) {
  std::vector<Change> pieces;
  Change piece = empty_piece_like(change);
  std::uint64_t estimate = deps_estimate(piece.deps);
  const auto finish = [&] { piece = finish_piece(std::move(piece), pieces, estimate); };

  for (const Op& whole : change.ops) {
    // An op that would fill or exceed the room left starts in a fresh piece, so it is not cut
    // merely because of the ops before it.
    if (whole.estimate_storage_size() >= kMaxBlockSize - estimate) {
      finish();
    }
    std::optional<Op> rest = whole;
    // Cuts off one piece per round until the remainder fits. If the room were 100 atoms each time,
    // a text of 250 would give pieces of 100 and 100 and leave 50 in the open piece.
    while (rest && rest->estimate_storage_size() > kMaxBlockSize - estimate) {
      const auto cut = cut_length(*rest, kMaxBlockSize - estimate);
      if (!cut) {
        // An op that cannot be cut and does not fit the room left beside
        // the dependencies gets a piece of its own.
        piece.ops.push(std::move(*rest));
        rest.reset();
        finish();
        break;
      }
      // A room too small for one atom still takes one.
      const std::size_t take = std::max<std::size_t>(*cut, 1);
      const std::size_t len = rest->atom_len();
      // The size estimate can exceed the room although the cut covers the whole op; the op is then
      // moved in one go, which ends the loop.
      if (take >= len) {
        piece.ops.push(std::move(*rest));
        rest.reset();
      } else {
        piece.ops.push(rest->slice(0, take));
        rest = rest->slice(take, len);
      }
      // Closing the piece also resets the estimate, so the next round measures the remainder
      // against a fresh room.
      finish();
    }
    if (!rest) {
      continue;
    }
    const std::uint64_t op_estimate = rest->estimate_storage_size();
    estimate += op_estimate;
    if (estimate > kMaxBlockSize && !piece.ops.empty()) {
      finish();
      estimate = deps_estimate(piece.deps) + op_estimate;
    }
    piece.ops.push(std::move(*rest));
  }
  if (!piece.ops.empty()) {
    pieces.push_back(std::move(piece));
  }
  std::int64_t total_len = 0;
  for (const Change& p : pieces) {
    total_len += p.atom_len();
  }
  // Guards the cutting above: an atom lost or doubled would shift every counter after it.
  assert_equal(total_len, change.atom_len());
  return pieces;
}

void ChangeStore::insert_split(Change change, ChangeStoreRollback* record) {
  auto pieces = split_large_change(change);
  if (pieces.empty()) {
    // A change without ops (wide only by its dependencies) is kept whole.
    const std::uint64_t estimate = estimate_change_size(change);
    insert_whole(std::move(change), estimate, false, record);
    return;
  }
  // The order matters, as insert_whole requires each piece to start where the peer's last block
  // ends.
  for (Change& piece : pieces) {
    insert_change_inner(std::move(piece), false, false, record);
  }
}

// Decides by a block's first counter only. With the version at 20, a block starting at 20 goes
// while one running from 15 to 25 stays whole; insert_whole saves the earlier state of such a
// block. A peer missing from the version counts as 0.
void ChangeStore::drop_blocks_after(const VersionVector& vv) {
  auto inner = inner_->lock();
  std::erase_if(inner->parsed_blocks, [&vv](const auto& entry) {
    return entry.first.counter >= vv.get(entry.first.peer).value_or(0);
  });
}

// Answers false only when a complete record lacks all the names. The record is built on the first
// call with names and kept up by track_root_names afterwards.
bool ChangeStore::old_history_may_touch_root_names(
    const std::unordered_set<common::InternalString, common::InternalStringHash, std::equal_to<>>&
        names) const {
  if (names.empty()) {
    return false;
  }
  auto record = root_history_names_->lock();
  if (std::holds_alternative<RootHistoryNamesState::Uncomputed>(record->state)) {
    RootHistoryNamesState::Tracking tracking;
    bool gave_up = false;
    // Applies the same filter and limit as track_root_names, so a record means the same whichever
    // way it grew.
    const auto add = [&](const common::ContainerID& id) {
      const auto* root = id.as_root();
      if (!root || id.is_mergeable() || tracking.names.contains(root->name)) {
        return;
      }
      if (root->name.size() > kMaxRootNamesBytes - tracking.total_len) {
        gave_up = true;
        return;
      }
      tracking.names.insert(root->name);
      tracking.total_len += root->name.size();
    };
    const auto add_table = [&](const ChangesBlockBytes& encoded) {
      const SharedBlockHeader* header = encoded.header->get();
      // Only the block's container table is decoded, which names the containers without parsing
      // the ops.
      auto table = decode_cids(encoded.bytes.bytes(), header ? *header : nullptr);
      if (!table) {
        gave_up = true;
        return;
      }
      for (const common::ContainerID& id : *(*table)->cids.get()) {
        add(id);
      }
    };
    {
      std::lock_guard kv(external_kv_->mutex);
      const auto scan =
          external_kv_->store->scan(kv_store::Bound::unbounded(), kv_store::Bound::unbounded());
      while (!gave_up) {
        const auto entry = scan->next();
        // A failed read and the end of the scan both stop the loop, but only the failure gives up.
        if (!entry || !*entry) {
          // A damaged store may name anything.
          gave_up = !entry;
          break;
        }
        if ((*entry)->first.size() == 12) {
          add_table(ChangesBlockBytes((*entry)->second));
        }
      }
    }
    if (!gave_up) {
      // Blocks in memory may hold changes that have not been written to the store, so both are
      // searched. A name found in both is recorded once.
      const auto inner = inner_->lock();
      for (const auto& [key, block] : inner->parsed_blocks) {
        if (gave_up) {
          break;
        }
        // A block without parsed changes must have its encoded bytes, which is why the pointer is
        // followed without a test.
        if (!block->changes) {
          add_table(*block->bytes);
          continue;
        }
        for (const Change& change : *block->changes) {
          for (const Op& op : change.ops) {
            const auto id = arena_.get_container_id(op.container);
            if (!id) {
              gave_up = true;
            } else {
              add(*id);
            }
            if (gave_up) {
              break;
            }
          }
        }
      }
    }
    // Either result is stored, so the scan is not repeated on the next call.
    if (gave_up) {
      record->state = RootHistoryNamesState::GaveUp{};
    } else {
      record->state = std::move(tracking);
    }
  }
  if (const auto* tracking = std::get_if<RootHistoryNamesState::Tracking>(&record->state)) {
    return std::any_of(names.begin(), names.end(), [&](const common::InternalString& name) {
      return tracking->names.contains(name);
    });
  }
  // The record gave up, so the names cannot be ruled out.
  return true;
}

bool ChangeStore::root_names_gave_up() const {
  return std::holds_alternative<RootHistoryNamesState::GaveUp>(root_history_names_->lock()->state);
}

}  // namespace dorv::internal
