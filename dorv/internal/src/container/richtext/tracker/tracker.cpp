// The tracker's operations: insertions, deletions and moves, each checked
// against what the tracker applied before and against the rope.
#include "dorv/internal/container/richtext/tracker/tracker.h"

#include <algorithm>
#include <limits>
#include <string>

#include "dorv/base/panic.h"

namespace dorv::internal::tracker {

namespace {

// Ends of operations are computed in 64 bits and compared with this before they are narrowed to a
// Counter, so the sum itself cannot wrap.
constexpr std::int64_t kCounterEnd = std::numeric_limits<common::Counter>::max();

std::unexpected<common::DorvError> corrupted() {
  return std::unexpected(common::DorvError(common::DorvError::DecodeDataCorruptionError{}));
}

std::unexpected<common::DorvError> out_of_bound(std::size_t pos, std::size_t len, common::ID id) {
  return std::unexpected(common::DorvError(common::DorvError::OutOfBound{
      pos, len,
      "The operation " + common::to_string(id) + " reaches past the sequence it edits."}));
}

// An operation of `n` atoms from `id` fits the tracker: it is not the
// placeholder's, and every atom's counter has a compact form.
bool fits(common::ID id, std::size_t n) {
  // The end compared here is exclusive, so an operation whose last atom has counter kCounterEnd -
  // 1 still passes.
  return id.peer != kPlaceholderPeer &&
         std::int64_t{id.counter} + static_cast<std::int64_t>(n) <= kCounterEnd;
}

common::CompactId compact(common::ID id) {
  const std::optional<common::CompactId> c = common::CompactId::try_from(id);
  // insert and move_item reject ids that do not fit before they build a span, so a failure here is
  // a broken invariant and not bad input. That is why it panics instead of returning corrupted().
  if (!c)
    base::panic("a tracker operation's id " + common::to_string(id) + " has no compact form");
  return *c;
}

FugueSpan new_span(common::IdFull op_id, RichtextChunk content) {
  FugueSpan span;
  span.id = op_id;
  // The placeholder's peer is left without a real_id. Calling compact for it would demand a
  // compact form that its atoms are not meant to have.
  if (op_id.peer != kPlaceholderPeer)
    span.real_id = compact(op_id.id());
  span.content = content;
  return span;
}

}  // namespace

// Seeds the rope with one unknown span under the placeholder's peer and registers the same
// counters in the id index, so that find_leaf can resolve placeholder elements as well. The rope
// comes first because the index entry needs the leaf it returns. No version is raised: the
// placeholder stays out of both version vectors.
Tracker Tracker::new_with_unknown() {
  Tracker t;
  FugueSpan placeholder;
  placeholder.id = {kPlaceholderPeer, 0, 0};
  placeholder.content = RichtextChunk::unknown(kPlaceholderLen);
  const RopeInsert at = t.rope_.insert(0, placeholder, t.find_leaf());
  t.id_to_cursor_.insert_without_split(
      kPlaceholderPeer, 0, id_to_cursor::Cursor::inserted(at.cursor.leaf, kPlaceholderLen));
  return t;
}

// The returned callback holds this tracker by pointer and reads the index when it is called. The
// index must therefore be up to date before each rope insertion, and the callback must not outlive
// the tracker.
FindLeaf Tracker::find_leaf() const {
  return [this](common::ID id) {
    const std::optional<btree::LeafIndex> leaf = id_to_cursor_.get_insert(id);
    if (!leaf)
      base::panic("the id index does not know the element " + common::to_string(id));
    return *leaf;
  };
}

// Takes an exclusive end and raises both vectors to it. The maximum keeps a peer that is already
// further on from going back, and an end of zero or less adds no entry at all.
void Tracker::raise_versions(common::PeerID peer, std::int64_t end) {
  if (end <= 0)
    return;
  const auto e = static_cast<common::Counter>(std::min(end, kCounterEnd));
  current_vv_.insert(peer, std::max(current_vv_.get_clamped(peer), e));
  applied_vv_.insert(peer, std::max(applied_vv_.get_clamped(peer), e));
}

// Tells how many leading atoms of an operation the tracker applied before, or nullopt when that is
// all of them. For counters 5 to 8, an applied end of 5 gives 0, 7 gives 2 and 9 gives nullopt.
// Atoms that were applied but are not current are brought back on the way.
std::optional<std::uint32_t> Tracker::skip_applied(common::ID id, std::uint32_t n) {
  const std::int64_t c = id.counter;
  const std::int64_t last = c + n - 1;
  const std::int64_t applied = applied_vv_.get_clamped(id.peer);
  if (c >= applied)
    return 0;
  const common::Counter current = current_vv_.get_clamped(id.peer);
  if (current <= last) {
    std::vector<LeafUpdate> updates;
    // The range starts at the current end and not at the operation's own counter, because the
    // version raised below covers everything before it too. With current 3, applied 9 and counters
    // 5 to 8, the statuses of 3 to 8 go forward and current becomes 9.
    forward({id.peer, {current, static_cast<common::Counter>(c + n)}}, updates);
    const std::vector<btree::LeafIndex> splits = rope_.update(updates, false);
    // The status update can split leaves. The index must learn the new ones before anything looks
    // up an element by id.
    update_insert_by_split(splits);
  }
  if (last < applied) {
    current_vv_.insert(id.peer, static_cast<common::Counter>(std::max<std::int64_t>(
                                    current_vv_.get_clamped(id.peer), c + n)));
    return std::nullopt;
  }
  // What the tracker applied before is current now.
  current_vv_.insert(id.peer, static_cast<common::Counter>(std::max<std::int64_t>(
                                  current_vv_.get_clamped(id.peer), applied)));
  return static_cast<std::uint32_t>(applied - c);
}

// Applies only the part of the run that is new to the tracker. The position is checked after
// skip_applied, since that call can change statuses in the rope and decides how far pos moves.
std::expected<void, common::DorvError> Tracker::insert(common::IdFull op_id, std::size_t pos,
                                                       RichtextChunk content) {
  const std::uint32_t n = content.len();
  if (n == 0)
    return {};
  if (!fits(op_id.id(), n))
    return corrupted();
  const std::optional<std::uint32_t> skipped = skip_applied(op_id.id(), n);
  if (!skipped)
    return {};
  if (*skipped > 0) {
    // Id, lamport, content and position move together so that the rest stays aligned. A run with
    // counters 5 to 8 at position 10 with two atoms skipped goes on as counter 7, atoms 2 to 3 of
    // the content, at position 12.
    op_id.counter += static_cast<common::Counter>(*skipped);
    op_id.lamport += *skipped;
    content = content.slice(*skipped, n);
    pos += *skipped;
  }
  // A position equal to the length is allowed and appends.
  if (pos > rope_.len())
    return out_of_bound(pos, rope_.len(), op_id.id());
  _insert_inner(pos, content, op_id, true);
  return {};
}

// The rope goes first, because the index entry needs the leaf the content landed in. When
// record_version is false, both version vectors are left to the caller.
void Tracker::_insert_inner(std::size_t pos, RichtextChunk content, common::IdFull op_id,
                            bool record_version) {
  const std::uint32_t n = content.len();
  const RopeInsert at = rope_.insert(pos, new_span(op_id, content), find_leaf());
  id_to_cursor_.insert(op_id.peer, op_id.counter,
                       id_to_cursor::Cursor::inserted(at.cursor.leaf, n));
  if (at.split)
    update_insert_by_split(std::span(&*at.split, 1));
  if (record_version)
    raise_versions(op_id.peer, std::int64_t{op_id.counter} + n);
}

std::expected<void, common::DorvError> Tracker::delete_range(common::ID op_id,
                                                             common::ID target_start_id,
                                                             std::size_t pos, std::size_t len,
                                                             bool reverse) {
  if (len == 0)
    return {};
  // The length is bounded first, so the casts after it, to 64 bits here and to 32 bits for
  // skip_applied, keep its value. The target's end gets the same bound as the operation's.
  if (len > kCounterEnd || !fits(op_id, len) ||
      std::int64_t{target_start_id.counter} + static_cast<std::int64_t>(len) > kCounterEnd)
    return corrupted();
  const std::optional<std::uint32_t> skipped = skip_applied(op_id, static_cast<std::uint32_t>(len));
  if (!skipped)
    return {};
  if (*skipped > 0) {
    // The position stays as it is, because the skipped targets no longer take up places. A forward
    // deletion with counters 5 to 8 of targets 20 to 23 with two skipped goes on as counter 7,
    // target 22, length 2.
    op_id.counter += static_cast<common::Counter>(*skipped);
    len -= *skipped;
    // A reversed deletion took its highest positions first: the rest still
    // starts at the first target.
    if (!reverse)
      target_start_id.counter += static_cast<common::Counter>(*skipped);
  }
  // Comparing with the room left after pos avoids the sum pos + len, which could wrap. The first
  // test keeps the subtraction from going below zero.
  if (pos > rope_.len() || len > rope_.len() - pos)
    return out_of_bound(pos + len, rope_.len(), op_id);

  std::vector<common::IdSpan> deleted;
  const std::vector<btree::LeafIndex> splits =
      rope_.delete_range(target_start_id, pos, len, reverse, [&](const FugueSpan& span) {
        common::IdSpan ids = span.id_span();
        // Turns the span around so that it runs downwards with an exclusive end: targets 20 to 23,
        // held as 20 to 24, become 23 to 19.
        if (reverse)
          ids.counter = {ids.counter.end - 1, ids.counter.start - 1};
        deleted.push_back(ids);
      });
  // Each deleted run takes as many of the operation's counters as it has atoms, in the order the
  // rope reported them. With a first counter of 7, runs of 2 and 3 atoms are recorded at 7 and 9.
  common::Counter counter = op_id.counter;
  for (const common::IdSpan& ids : deleted) {
    id_to_cursor_.insert(op_id.peer, counter, id_to_cursor::Cursor::deleted(ids));
    counter += static_cast<common::Counter>(ids.atom_len());
  }
  update_insert_by_split(splits);
  raise_versions(op_id.peer, std::int64_t{op_id.counter} + static_cast<std::int64_t>(len));
  return {};
}

// A move deletes the element at from_pos and inserts an anchor, under the operation's own id, at
// to_pos. The index entry ties the two together, so forward and retreat can later switch both.
std::expected<void, common::DorvError> Tracker::move_item(common::IdFull op_id,
                                                          common::ID target_id,
                                                          std::size_t from_pos,
                                                          std::size_t to_pos) {
  if (!fits(op_id.id(), 1) || !common::CompactId::try_from(target_id))
    return corrupted();
  // With a single atom there is no partial case: the result is either nullopt, already applied, or
  // 0.
  if (!skip_applied(op_id.id(), 1))
    return {};
  const std::size_t len = rope_.len();
  if (from_pos >= len)
    return out_of_bound(from_pos, len, op_id.id());
  // to_pos counts in the sequence after the element was taken out. With 5 elements, 4 remain, and
  // a to_pos of 4 puts the anchor at the end.
  if (to_pos >= len)
    return out_of_bound(to_pos, len - 1, op_id.id());

  // The source is the id the rope reports, which can differ from target_id: after an earlier move,
  // the element's place is held by that move's anchor.
  std::optional<common::ID> from;
  const std::vector<btree::LeafIndex> splits = rope_.delete_range(
      target_id, from_pos, 1, false, [&from](const FugueSpan& span) { from = span.id_at(0); });
  // This has to come before the insertion below, whose find_leaf callback reads the index the
  // deletion's splits have just outdated.
  update_insert_by_split(splits);
  const RopeInsert at =
      rope_.insert(to_pos, new_span(op_id, RichtextChunk::move_anchor()), find_leaf());
  if (at.split)
    update_insert_by_split(std::span(&*at.split, 1));
  if (!from)
    base::panic("a move's source deletion found no element at " + std::to_string(from_pos));
  id_to_cursor_.insert(op_id.peer, op_id.counter,
                       id_to_cursor::Cursor::moved(*from, at.cursor.leaf));
  raise_versions(op_id.peer, std::int64_t{op_id.counter} + 1);
  return {};
}

// Points the ids held by each given leaf back at that leaf. The ids are read from the rope, so
// this must run after the rope has changed and while the leaf indexes are still valid.
void Tracker::update_insert_by_split(std::span<const btree::LeafIndex> leaves) {
  if (leaves.empty())
    return;
  if (leaves.size() == 1) {
    id_to_cursor_.update_insert(rope_.elem(leaves.front()).id_span(), leaves.front());
    return;
  }
  std::vector<std::pair<common::IdSpan, btree::LeafIndex>> moved;
  moved.reserve(leaves.size());
  for (const btree::LeafIndex leaf : leaves)
    moved.emplace_back(rope_.elem(leaf).id_span(), leaf);
  id_to_cursor_.update_insert_batch(moved);
}

}  // namespace dorv::internal::tracker
