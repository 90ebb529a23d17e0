// `Op`: one stored operation: the container it edits, the counter of its
// first atom and its content. Ops are run-length elements: `is_mergable` and
// `merge` join an op that continues this one (a run of typing or deleting in
// one direction collapses into one op), `slice` cuts a sub-range of atoms.
//
// `RichOp`: an op seen with the identity of its change (peer, lamport of the
// op's first atom, timestamp) and restricted to the atoms start .. end - 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "dorv/common/ids.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/op/content.h"
#include "dorv/rle/rle.h"

namespace dorv::internal {

struct Op {
  common::Counter counter = 0;
  ContainerIdx container;
  InnerContent content;

  Op(common::Counter counter, ContainerIdx container, InnerContent content)
      : counter(counter), container(container), content(std::move(content)) {}

  std::size_t atom_len() const { return content.atom_len(); }
  std::int64_t start_index() const { return counter; }
  // One past the counter of the last atom, as a 64-bit value.
  std::int64_t end_counter() const {
    return std::int64_t{counter} + static_cast<std::int64_t>(atom_len());
  }

  // `next` starts where this op ends, edits the same container, and both are
  // list ops that InnerListOp::is_mergable joins.
  bool is_mergable(const Op& next, const rle::NoConfig& = {}) const;
  void merge(const Op& next, const rle::NoConfig& = {});
  // Atoms from .. to - 1. Stops the program with "{to} should be greater than
  // {from}" unless from < to, and with "assertion failed: to <=
  // self.atom_len()" when to runs past the op.
  Op slice(std::size_t from, std::size_t to) const;

  // The bytes this op is expected to take in a change block, by kind: an
  // insert into a text 1 per atom, into a list or movable list 4 per atom,
  // a text insert its byte length, delete 8, move 8, set 7, style start 10,
  // style end 1, map set 3, tree op 8, unknown kind 6. An insert into any other
  // container kind stops the program.
  std::uint64_t estimate_storage_size() const;

  friend bool operator==(const Op&, const Op&) = default;
};

// An op handed out by RichOp::op: borrowed when nothing was cut from a
// borrowed op, owned otherwise.
class OpView {
 public:
  static OpView borrow(const Op& op) { return OpView(&op, std::nullopt); }
  static OpView own(Op op) { return OpView(nullptr, std::move(op)); }
  const Op& operator*() const { return borrowed_ ? *borrowed_ : *owned_; }
  const Op* operator->() const { return &**this; }
  bool is_borrowed() const { return borrowed_ != nullptr; }

 private:
  OpView(const Op* borrowed, std::optional<Op> owned)
      : owned_(std::move(owned)), borrowed_(borrowed) {}
  std::optional<Op> owned_;
  const Op* borrowed_;
};

class RichOp {
 public:
  // The whole op, borrowed.
  static RichOp borrowed(const Op& op, common::PeerID peer, common::Lamport lamport,
                         std::int64_t timestamp);
  // Atoms start .. end - 1 of an op held by the rich op.
  static RichOp owned(Op op, common::PeerID peer, common::Lamport lamport, std::int64_t timestamp,
                      std::size_t start, std::size_t end);

  const Op& raw_op() const;
  common::PeerID peer() const { return peer_; }
  // The lamport of the raw op's first atom.
  common::Lamport lamport() const { return lamport_; }
  std::int64_t timestamp() const { return timestamp_; }
  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }
  // The identity of the first atom of the range.
  common::IdFull id_full() const;

  // The op restricted to start .. end: the op itself when nothing is cut
  // (a copy of an owned one), else an owned slice. Stops the program with
  // "{end} should be greater than {start}" or "assertion failed: to <=
  // self.atom_len()" when the range is bad.
  OpView op() const;

 private:
  RichOp(std::variant<const Op*, Op> op, common::PeerID peer, common::Lamport lamport,
         std::int64_t timestamp, std::size_t start, std::size_t end)
      : op_(std::move(op)),
        peer_(peer),
        lamport_(lamport),
        timestamp_(timestamp),
        start_(start),
        end_(end) {}

  std::variant<const Op*, Op> op_;
  common::PeerID peer_;
  common::Lamport lamport_;
  std::int64_t timestamp_;
  std::size_t start_;
  std::size_t end_;
};

std::string to_debug_string(const Op& op);

}  // namespace dorv::internal
