// `Change`: one commit of one peer: a run of ops in counter order, the
// version it directly follows, the id and lamport of its first atom (atom k
// has lamport + k), a timestamp in seconds (0 when not recorded) and an
// optional commit message shared by its copies. Changes are run-length
// elements too: `slice` cuts a sub-range of atoms, `can_merge_right` tells
// whether a later change may be folded into this one.
//
// `ChangeMeta`: the public summary of a change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dorv/common/ids.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/rle/rle_vec.h"

namespace dorv::internal {

using OpVec = rle::RleVec<Op, 1>;
using CommitMessage = std::shared_ptr<const std::string>;

struct Change {
  OpVec ops;
  Frontiers deps;
  common::ID id;
  common::Lamport lamport = 0;
  std::int64_t timestamp = 0;
  CommitMessage commit_msg;

  // From the first op's counter to the last op's end; 0 without ops. A
  // length that does not fit a signed 32-bit number stops the program.
  common::Counter atom_len() const;
  // id.counter + atom_len (exclusive).
  std::int64_t end_counter() const { return std::int64_t{id.counter} + atom_len(); }
  // The id of the last atom (saturating); without ops, id.counter - 1.
  common::ID id_last() const;
  // The lamport after the last atom.
  std::int64_t lamport_end() const { return std::int64_t{lamport} + atom_len(); }

  // Atoms from .. to - 1 as a change of their own (ops cut, never merged);
  // from > 0 makes it depend on the atom before. Stops the program unless
  // from < to <= atom_len.
  Change slice(std::size_t from, std::size_t to) const;

  // Whether `next` may be folded into this change: same peer, its counter
  // continues this one, it depends on exactly one id of this peer, it is at
  // most `merge_interval` seconds later (an earlier one passes), and both
  // messages are absent or equal.
  bool can_merge_right(const Change& next, std::int64_t merge_interval) const;
};

struct ChangeMeta {
  common::Lamport lamport = 0;
  common::ID id;
  std::int64_t timestamp = 0;
  Frontiers deps;
  common::Counter len = 0;
  CommitMessage message;

  static ChangeMeta from_change(const Change& change);
};

}  // namespace dorv::internal
