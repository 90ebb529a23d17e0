// Moving the tracker between versions: the status changes that bring a
// span of operations in (forward) or take it out (retreat), the checkout
// that applies them in one batch, and the difference between two versions.
#include <variant>

#include "dorv/internal/container/richtext/tracker/tracker.h"

namespace dorv::internal::tracker {

namespace {

common::IdSpan one(common::ID id) {
  return {id.peer, {id.counter, id.counter + 1}};
}

// How many operations, counted by counters, lie in one version and not the
// other (the placeholder's peer left out).
std::uint64_t distance(const VersionVector& a, const VersionVector& b) {
  std::uint64_t n = 0;
  auto add = [&n](std::int64_t x, std::int64_t y) {
    n += static_cast<std::uint64_t>(x > y ? x - y : 0);
  };
  for (const auto& [peer, counter] : a) {
    if (peer != kPlaceholderPeer)
      add(counter, b.get_clamped(peer));
  }
  for (const auto& [peer, counter] : b) {
    if (peer != kPlaceholderPeer)
      add(counter, a.get_clamped(peer));
  }
  return n;
}

}  // namespace

void Tracker::deletion_updates(common::IdSpan targets, std::int16_t diff,
                               std::vector<LeafUpdate>& updates) const {
  id_to_cursor_.iter(targets, [&](const IterCursor& c) {
    if (const auto* ins = std::get_if<IterCursor::Insert>(&c.v)) {
      updates.push_back({ins->leaf, ins->id_span, std::nullopt, diff});
    } else if (const auto* mv = std::get_if<IterCursor::Move>(&c.v)) {
      // A deleted anchor: the element's place after an earlier move.
      updates.push_back({mv->to, one(mv->id), std::nullopt, diff});
    }
  });
}

void Tracker::forward(common::IdSpan span, std::vector<LeafUpdate>& updates) const {
  id_to_cursor_.iter(span, [&](const IterCursor& c) {
    if (const auto* ins = std::get_if<IterCursor::Insert>(&c.v)) {
      updates.push_back({ins->leaf, ins->id_span, false, 0});
    } else if (const auto* del = std::get_if<IterCursor::Delete>(&c.v)) {
      deletion_updates(del->targets, 1, updates);
    } else {
      const auto& mv = std::get<IterCursor::Move>(c.v);
      deletion_updates(one(mv.from), 1, updates);
      updates.push_back({mv.to, one(mv.id), false, 0});
    }
  });
}

void Tracker::retreat(common::IdSpan span, std::vector<LeafUpdate>& updates) const {
  id_to_cursor_.iter(span, [&](const IterCursor& c) {
    if (const auto* ins = std::get_if<IterCursor::Insert>(&c.v)) {
      updates.push_back({ins->leaf, ins->id_span, true, 0});
    } else if (const auto* del = std::get_if<IterCursor::Delete>(&c.v)) {
      deletion_updates(del->targets, -1, updates);
    } else {
      const auto& mv = std::get<IterCursor::Move>(c.v);
      deletion_updates(one(mv.from), -1, updates);
      updates.push_back({mv.to, one(mv.id), true, 0});
    }
  });
}

void Tracker::_checkout(const VersionVector& vv, bool with_diff_status) {
  // A replay checks the tracker out to every change's version, mostly the
  // one it shows already.
  if (!with_diff_status && vv == current_vv_)
    return;
  if (with_diff_status)
    rope_.clear_diff_status();
  const VersionVector old = std::move(current_vv_);
  current_vv_ = VersionVector();
  std::vector<LeafUpdate> updates;
  // The placeholder's peer is never part of a version.
  for (const auto& [peer, end] : old) {
    const common::Counter target = vv.get_clamped(peer);
    if (peer != kPlaceholderPeer && end > target)
      retreat({peer, {target, end}}, updates);
  }
  for (const auto& [peer, end] : vv) {
    const common::Counter had = old.get_clamped(peer);
    if (peer != kPlaceholderPeer && end > had)
      forward({peer, {had, end}}, updates);
  }
  if (with_diff_status) {
    current_vv_ = old;
  } else {
    current_vv_ = vv;
    current_vv_.remove(kPlaceholderPeer);
  }
  const std::vector<btree::LeafIndex> splits = rope_.update(updates, with_diff_status);
  update_insert_by_split(splits);
}

std::vector<CrdtRopeDelta> Tracker::diff(const VersionVector& from, const VersionVector& to) {
  // One version goes to the statuses, the other to the second statuses:
  // the nearer one to the statuses, so that a tracker showing either of
  // them already moves its statuses once, not there and back.
  if (distance(current_vv_, to) < distance(current_vv_, from)) {
    _checkout(to, false);
    _checkout(from, true);
    return rope_.get_diff(true);
  }
  _checkout(from, false);
  _checkout(to, true);
  return rope_.get_diff();
}

}  // namespace dorv::internal::tracker
