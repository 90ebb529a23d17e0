/*
 * Gives operations their counter and container rules and pairs them with a peer, a Lamport time
 * and a timestamp. Op checks what belongs to itself and leaves merging and cutting to its content.
 * RichOp holds either a pointer to an operation or one of its own, together with a range inside
 * it; the range is applied when the id or the operation is asked for.
 */
#include "dorv/internal/op/op.h"

#include <string>

#include "dorv/base/panic.h"

namespace dorv::internal {

using common::ContainerType;

namespace {

// Empty slices are refused too, so a cut operation has at least one atom.
void check_slice_bounds(std::size_t from, std::size_t to, std::size_t atom_len) {
  if (!(from < to)) {
    base::panic(std::to_string(to) + " should be greater than " + std::to_string(from));
  }
  if (to > atom_len) {
    base::panic("assertion failed: to <= self.atom_len()");
  }
}

}  // namespace

// The next operation must start at the counter where this one ends and be in the same container.
// Only list content can merge.
bool Op::is_mergable(const Op& next, const rle::NoConfig&) const {
  if (next.counter != end_counter() || container != next.container) {
    return false;
  }
  const auto* a = content.as_list();
  const auto* b = next.content.as_list();
  return a && b && a->is_mergable(*b);
}

void Op::merge(const Op& next, const rle::NoConfig&) {
  auto* a = content.as_list();
  const auto* b = next.content.as_list();
  if (!a || !b) {
    base::panic("internal error: entered unreachable code");
  }
  // Counter and container stay as they are, since the next operation continues both; the added
  // length lives in the content.
  a->merge(*b);
}

Op Op::slice(std::size_t from, std::size_t to) const {
  check_slice_bounds(from, to, atom_len());
  // The counter moves on with the cut: an operation at counter 10 cut to 2..5 starts at 12.
  return Op(counter + static_cast<common::Counter>(from), container, content.slice(from, to));
}

// An estimate from fixed weights per kind, not a measured size; only inserts grow with their
// content.
std::uint64_t Op::estimate_storage_size() const {
  const auto* list = content.as_list();
  if (!list) {
    if (content.as_map()) {
      return 3;
    }
    if (content.as_tree()) {
      return 8;
    }
    return 6;
  }
  return std::visit(
      [this](const auto& op) -> std::uint64_t {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, list_op::Insert>) {
          switch (container.kind().kind()) {
            case ContainerType::Kind::text:
              return op.slice.atom_len();
            case ContainerType::Kind::list:
            case ContainerType::Kind::movable_list:
              return 4 * std::uint64_t{op.slice.atom_len()};
            default:
              // An insert of values belongs in a text, list or movable list, and in other
              // containers it panics.
              base::panic("internal error: entered unreachable code");
          }
        } else if constexpr (std::is_same_v<T, list_op::InsertText>) {
          // Bytes here, while atom_len() counts characters.
          return op.slice.size();
        } else if constexpr (std::is_same_v<T, DeleteSpanWithId> ||
                             std::is_same_v<T, list_op::Move>) {
          return 8;
        } else if constexpr (std::is_same_v<T, list_op::Set>) {
          return 7;
        } else if constexpr (std::is_same_v<T, list_op::StyleStart>) {
          return 10;
        } else {
          return 1;
        }
      },
      list->variant());
}

RichOp RichOp::borrowed(const Op& op, common::PeerID peer, common::Lamport lamport,
                        std::int64_t timestamp) {
  // Keeps only the address, so `op` has to outlive the result. The range covers the whole
  // operation.
  return RichOp(&op, peer, lamport, timestamp, 0, op.atom_len());
}

RichOp RichOp::owned(Op op, common::PeerID peer, common::Lamport lamport, std::int64_t timestamp,
                     std::size_t start, std::size_t end) {
  // The range is taken unchecked; op() panics later if it is empty or runs past the end.
  return RichOp(std::move(op), peer, lamport, timestamp, start, end);
}

const Op& RichOp::raw_op() const {
  if (const auto* p = std::get_if<const Op*>(&op_)) {
    return **p;
  }
  return std::get<Op>(op_);
}

common::IdFull RichOp::id_full() const {
  const auto offset = static_cast<std::int64_t>(start_);
  // Lamport and counter move on by the same offset: counter 10 at Lamport 30 with start 2 gives 12
  // and 32.
  return {peer_, lamport_ + static_cast<common::Lamport>(start_),
          static_cast<common::Counter>(raw_op().counter + offset)};
}

OpView RichOp::op() const {
  const Op& op = raw_op();
  // A full range needs no cut. A borrowed operation is lent on, which ties the view to that
  // operation's lifetime, while one held here is handed to own().
  if (start_ == 0 && end_ == op.atom_len()) {
    if (std::holds_alternative<const Op*>(op_)) {
      return OpView::borrow(op);
    }
    return OpView::own(op);
  }
  check_slice_bounds(start_, end_, op.atom_len());
  return OpView::own(op.slice(start_, end_));
}

std::string to_debug_string(const Op& op) {
  return "Op { counter: " + std::to_string(op.counter) +
         ", container: " + to_debug_string(op.container) +
         ", content: " + to_debug_string(op.content) + " }";
}

}  // namespace dorv::internal
