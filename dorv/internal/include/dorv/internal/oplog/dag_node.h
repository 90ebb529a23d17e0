// `AppDagNode`: one node of the causal graph, a run of consecutive operations
// of one peer in which every operation but the first depends only on the one
// before it. Operation k of the node (k from 0) has counter cnt + k and
// lamport lamport + k; `deps` are the dependencies of the first operation.
//
// A node is a shared handle on an immutable record: copies share it, and a
// holder that must change a node calls `make_mut`, which copies the record
// first when anyone else holds it, so a node a reader holds never changes
// under it. The one exception is the version just before the node (`vv`), a
// cell set at most once: computed on demand, then shared by every holder of
// the record; two first computations keep one result.
//
// Nodes are run-length elements: `slice` cuts a sub-run, and the merging
// append (`rle::push_rle_element`) extends a node by the next one when the
// next continues it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "dorv/common/ids.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/im_version_vector.h"
#include "dorv/rle/rle.h"

namespace dorv::internal {

// A version vector cell that is set once and then only read.
class OnceVersionVector {
 public:
  OnceVersionVector() = default;
  // A copy holds the same value (set or not) in a cell of its own.
  OnceVersionVector(const OnceVersionVector& other);
  OnceVersionVector& operator=(const OnceVersionVector&) = delete;
  ~OnceVersionVector();

  // The value; none while unset.
  const ImVersionVector* get() const { return value_.load(std::memory_order_acquire); }
  // Sets the value unless it is set already; answers the value kept.
  const ImVersionVector& set(ImVersionVector value) const;

 private:
  mutable std::atomic<const ImVersionVector*> value_{nullptr};
};

struct AppDagNodeInner {
  common::PeerID peer = 0;
  common::Counter cnt = 0;
  common::Lamport lamport = 0;
  std::size_t len = 0;
  Frontiers deps;
  OnceVersionVector vv;
  // The last operation has a dependant other than a continuation of this
  // node, so the node must not grow.
  bool has_successor = false;

  // cnt + len, saturating.
  common::Counter ctr_end() const;
  // cnt + len - 1, saturating.
  common::Counter ctr_last() const;
  common::ID id_start() const { return {peer, cnt}; }
  common::ID id_last() const { return {peer, ctr_last()}; }
  // lamport + len - 1, wrapping.
  common::Lamport last_lamport() const { return lamport + static_cast<common::Lamport>(len) - 1; }
  bool contains_counter(common::Counter counter) const {
    return cnt <= counter && std::int64_t{counter} < std::int64_t{cnt} + std::int64_t(len);
  }
  bool contains(common::ID id) const { return id.peer == peer && contains_counter(id.counter); }
};

class AppDagNode {
 public:
  AppDagNode() = default;
  // A node whose version is not computed yet.
  static AppDagNode make(common::PeerID peer, common::Counter cnt, common::Lamport lamport,
                         std::size_t len, Frontiers deps, bool has_successor = false);

  explicit operator bool() const { return inner_ != nullptr; }
  const AppDagNodeInner& operator*() const { return *inner_; }
  const AppDagNodeInner* operator->() const { return inner_.get(); }

  // The record, private to this handle: copied first when shared.
  AppDagNodeInner& make_mut();
  // Whether both handles share one record.
  bool same_record(const AppDagNode& other) const { return inner_ == other.inner_; }

  // Operations from .. to - 1 as a node of their own (0 <= from < to <= len).
  // A slice that does not start the node depends on the operation before
  // it; one that does not end it has a successor (the rest of the node).
  AppDagNode slice(std::size_t from, std::size_t to) const;
  std::size_t atom_len() const { return inner_->len; }

  // Whether `next` continues this node: this node has no successor, same
  // peer, next starts at this node's end with the following lamport and
  // depends on exactly one operation of this peer.
  bool is_mergable(const AppDagNode& next, const rle::NoConfig& = {}) const;
  // Requires is_mergable(next); the dependency must be this node's last
  // operation, which otherwise stops the program.
  void merge(const AppDagNode& next, const rle::NoConfig& = {});

 private:
  explicit AppDagNode(std::shared_ptr<AppDagNodeInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<AppDagNodeInner> inner_;
};

}  // namespace dorv::internal
