// `Tracker`: what a sequence diff calculator replays operations into. It
// holds the CRDT rope of every element the replayed operations inserted,
// the id index of what each operation did, the version of every operation
// ever applied (`applied_vv`, which only grows) and the version the rope
// shows (`current_vv`).
//
// Operations are applied in causal order, the tracker checked out to each
// one's version first, so every insertion meets the elements its author did
// not see as future ones. A checkout marks the elements of operations
// outside the version future and undoes their deletions, or the reverse,
// in one batch of status changes per leaf. An operation that comes again
// (the calculator replays from an earlier version) only brings back what
// the tracker holds. A difference between two versions is read from the
// rope showing the first version in its statuses and the second one in its
// second statuses.
//
// Operations come from imported changes: a position past the sequence, a
// counter range without a compact form or an operation of the placeholder's
// peer is refused with the engine's error, and the tracker is left as it was
// (at most brought forward over operations it had applied before).
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "dorv/btree/records.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/container/richtext/tracker/crdt_rope.h"
#include "dorv/internal/container/richtext/tracker/id_to_cursor.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal::tracker {

// The length of the placeholder a new tracker starts with.
inline constexpr std::uint32_t kPlaceholderLen = 0x3FFF'FFFF;

class Tracker {
 public:
  // A rope of one active placeholder span of 0x3FFFFFFF elements (the
  // content before the replayed history), empty versions.
  static Tracker new_with_unknown();

  // Operation `op_id` inserted `content` (one element per atom) at active
  // position `pos`.
  std::expected<void, common::DorvError> insert(common::IdFull op_id, std::size_t pos,
                                                RichtextChunk content);
  // Operation `op_id` deleted `len` elements from active position `pos`,
  // naming the first `target_start_id`; a reversed one deleted them from the
  // last down.
  std::expected<void, common::DorvError> delete_range(common::ID op_id, common::ID target_start_id,
                                                      std::size_t pos, std::size_t len,
                                                      bool reverse);
  // Operation `op_id` moved the element at active position `from_pos`, known
  // in the rope as `target_id`, to active position `to_pos` (counted after
  // it left).
  std::expected<void, common::DorvError> move_item(common::IdFull op_id, common::ID target_id,
                                                   std::size_t from_pos, std::size_t to_pos);

  // Inserts without the check for operations applied before; raises the
  // versions when `record_version` is set. `pos` must lie within the rope.
  void _insert_inner(std::size_t pos, RichtextChunk content, common::IdFull op_id,
                     bool record_version);
  // Shows version `vv`; with `with_diff_status` the change goes to the
  // second statuses only and `current_vv` stays.
  void _checkout(const VersionVector& vv, bool with_diff_status);
  // The status changes that bring the operations of `span` into the version.
  void forward(common::IdSpan span, std::vector<LeafUpdate>& updates) const;
  // The difference from version `from` to `to`, in `from`'s positions; the
  // rope shows whichever of the two was nearer to the version it showed
  // before (`from` when both were as near).
  std::vector<CrdtRopeDelta> diff(const VersionVector& from, const VersionVector& to);
  // Both versions become `vv`, for a rope filled with `_insert_inner`
  // without recording versions (a shallow root's content as a seed).
  void set_versions(const VersionVector& vv) {
    applied_vv_ = vv;
    current_vv_ = vv;
  }
  // Tells the id index where the spans of these leaves now live.
  void update_insert_by_split(std::span<const btree::LeafIndex> leaves);

  const CrdtRope& rope() const { return rope_; }
  const IdToCursor& id_to_cursor() const { return id_to_cursor_; }
  const VersionVector& applied_vv() const { return applied_vv_; }
  const VersionVector& current_vv() const { return current_vv_; }

 private:
  // The mirror of `forward`: takes the operations of `span` out.
  void retreat(common::IdSpan span, std::vector<LeafUpdate>& updates) const;
  // Changes the delete counts of the elements `targets` names by `diff`.
  void deletion_updates(common::IdSpan targets, std::int16_t diff,
                        std::vector<LeafUpdate>& updates) const;
  // How many leading atoms of the operation the tracker applied before,
  // after making them current; none when it applied all of them.
  std::optional<std::uint32_t> skip_applied(common::ID id, std::uint32_t n);
  void raise_versions(common::PeerID peer, std::int64_t end);
  FindLeaf find_leaf() const;

  CrdtRope rope_;
  IdToCursor id_to_cursor_;
  VersionVector applied_vv_;
  VersionVector current_vv_;
};

}  // namespace dorv::internal::tracker
