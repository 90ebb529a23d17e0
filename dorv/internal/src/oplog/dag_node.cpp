// Nodes of the causal graph: the once-set version cell, copy on write,
// slicing and the merging append.
#include "dorv/internal/oplog/dag_node.h"

#include "dorv/base/panic.h"
#include "dorv/internal/op/saturating.h"
#include "equality_assert.h"

namespace dorv::internal {

// Copies the vector itself, since each cell deletes its own in the destructor; sharing the pointer
// would free it twice.
OnceVersionVector::OnceVersionVector(const OnceVersionVector& other) {
  if (const ImVersionVector* value = other.get()) {
    value_.store(new ImVersionVector(*value), std::memory_order_release);
  }
}

OnceVersionVector::~OnceVersionVector() {
  delete value_.load(std::memory_order_acquire);
}

// The first value set wins. When another thread was faster, the failed exchange leaves the stored
// pointer in `expected`, the new vector is deleted and the stored one returned. A stored value is
// not replaced here, so the reference holds as long as the cell does.
const ImVersionVector& OnceVersionVector::set(ImVersionVector value) const {
  auto* fresh = new ImVersionVector(std::move(value));
  const ImVersionVector* expected = nullptr;
  if (!value_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
    delete fresh;
    return *expected;
  }
  return *fresh;
}

common::Counter AppDagNodeInner::ctr_end() const {
  return saturating_add(cnt, static_cast<std::int64_t>(len));
}

common::Counter AppDagNodeInner::ctr_last() const {
  // The last counter inside the node, so it needs a length of at least 1.
  return saturating_add(cnt, static_cast<std::int64_t>(len) - 1);
}

AppDagNode AppDagNode::make(common::PeerID peer, common::Counter cnt, common::Lamport lamport,
                            std::size_t len, Frontiers deps, bool has_successor) {
  auto inner = std::make_shared<AppDagNodeInner>();
  inner->peer = peer;
  inner->cnt = cnt;
  inner->lamport = lamport;
  inner->len = len;
  inner->deps = std::move(deps);
  inner->has_successor = has_successor;
  return AppDagNode(std::move(inner));
}

// Copies the node first if other handles share it, so a change made through the result is seen by
// this handle alone.
AppDagNodeInner& AppDagNode::make_mut() {
  if (inner_.use_count() > 1) {
    inner_ = std::make_shared<AppDagNodeInner>(*inner_);
  }
  return *inner_;
}

// Cutting 3..6 out of a node at counter 10, lamport 30 and length 8 gives counter 13, lamport 33,
// length 3 and a dependency on counter 12. Empty slices are refused.
AppDagNode AppDagNode::slice(std::size_t from, std::size_t to) const {
  if (!(from < to && to <= inner_->len)) {
    base::panic("broken invariant: a node slice must lie inside the node");
  }
  const AppDagNodeInner& n = *inner_;
  const common::Counter start = saturating_add(n.cnt, static_cast<std::int64_t>(from));
  auto piece = std::make_shared<AppDagNodeInner>();
  piece->peer = n.peer;
  piece->cnt = start;
  piece->lamport = n.lamport + static_cast<common::Lamport>(from);
  piece->len = to - from;
  // Only the piece that begins the node keeps its outside dependencies; a later one follows
  // directly on the operation before it.
  piece->deps = from == 0 ? n.deps : Frontiers(common::ID{n.peer, start - 1});
  if (const ImVersionVector* vv = n.vv.get()) {
    // A node's vector is the version just before its first operation, so the piece differs only in
    // its own peer's entry, which moves up to `start`.
    ImVersionVector before = *vv;
    before.insert(n.peer, start);
    piece->vv.set(std::move(before));
  }
  // A piece that stops short of the node's end is followed by the rest of the node.
  piece->has_successor = to == n.len ? n.has_successor : true;
  return AppDagNode(std::move(piece));
}

bool AppDagNode::is_mergable(const AppDagNode& next, const rle::NoConfig&) const {
  const AppDagNodeInner& m = *inner_;
  const AppDagNodeInner& n = *next;
  // The sums are taken in 64 bits so that they cannot overflow near the top of the counter range.
  // A node with a successor must not grow, because something already depends on its present end.
  if (m.has_successor || n.peer != m.peer ||
      std::int64_t{m.cnt} + std::int64_t(m.len) != std::int64_t{n.cnt} ||
      std::int64_t{m.lamport} + std::int64_t(m.len) != std::int64_t{n.lamport}) {
    return false;
  }
  const auto dep = n.deps.as_single();
  return dep && dep->peer == m.peer;
}

void AppDagNode::merge(const AppDagNode& next, const rle::NoConfig&) {
  // Requires is_mergable to have answered true, since the single dependency is dereferenced
  // unchecked. The comparison must come before the length grows, which would move ctr_last. The
  // first node's counter, lamport, dependencies and vector all describe its start and so stay
  // right.
  assert_equal_or_stop(next->deps.as_single()->counter, inner_->ctr_last());
  AppDagNodeInner& m = make_mut();
  m.len += next->len;
  m.has_successor = next->has_successor;
}

}  // namespace dorv::internal
