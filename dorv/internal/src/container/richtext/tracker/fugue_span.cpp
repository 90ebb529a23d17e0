/*
 * Joins and cuts runs of consecutive elements, keeping their ids, lamports, true identities and
 * origins consistent. Within a run an element's left origin is the element before it, so one set
 * of fields describes the whole run. can_merge tests for that pattern and must hold before
 * merge_right or merge_left is called, since neither checks it again; slice and split restore the
 * fields for a piece that begins inside a run.
 */
#include "dorv/internal/container/richtext/tracker/fugue_span.h"

#include "dorv/base/panic.h"

namespace dorv::internal::tracker {

namespace {

// The compact form of an element's identity; operation counters stay below
// the one value that has none.
common::CompactId compact(common::ID id) {
  const std::optional<common::CompactId> c = common::CompactId::try_from(id);
  if (!c)
    base::panic("a tracker element's id " + common::to_string(id) + " has no compact form");
  return *c;
}

std::int64_t counter_of(const common::CompactId& id) {
  return id.counter();
}

}  // namespace

common::ID FugueSpan::real_id_at(std::size_t offset) const {
  // Without a real_id the span's own id serves as the base.
  const common::ID base = real_id ? real_id->to_id() : id.id();
  return {base.peer, base.counter + static_cast<common::Counter>(offset)};
}

bool FugueSpan::can_merge(const FugueSpan& right) const {
  const std::int64_t len = rle_len();
  // Spans that carry a second status stay apart: the nodes above count such
  // spans, and a joined pair would be counted twice.
  if (right.id.peer != id.peer || right.status != status || diff_status || right.diff_status)
    return false;
  // Computed in 64 bits so that the end of a run near the largest counter or lamport does not
  // wrap.
  if (std::int64_t{right.id.counter} != std::int64_t{id.counter} + len ||
      std::int64_t{right.id.lamport} != std::int64_t{id.lamport} + len)
    return false;
  // The right span must have been inserted directly after this one's last element. A span of 5
  // starting at counter 10 is only continued by one that starts at 15 and has 14 as its left
  // origin.
  if (!right.origin_left || right.origin_left->peer() != id.peer ||
      counter_of(*right.origin_left) != std::int64_t{id.counter} + len - 1)
    return false;
  if (right.origin_right != origin_right || !content.can_merge(right.content))
    return false;
  if (real_id.has_value() != right.real_id.has_value())
    return false;
  // True identities must run on as well, because the joined span keeps just the first and
  // real_id_at derives the others by offset.
  return !real_id || (right.real_id->peer() == real_id->peer() &&
                      counter_of(*right.real_id) == counter_of(*real_id) + len);
}

void FugueSpan::merge_right(const FugueSpan& right) {
  // Only the content grows: the id, real_id and origin_left of this span already name the start of
  // the joined run.
  content.merge_right(right.content);
}

void FugueSpan::merge_left(const FugueSpan& left) {
  content.merge_left(left.content);
  // The run now begins with the left span, so its identity and left origin are taken over. The
  // right origin is the same in both, as can_merge requires.
  id = left.id;
  real_id = left.real_id;
  origin_left = left.origin_left;
}

FugueSpan FugueSpan::slice(std::size_t from, std::size_t to) const {
  FugueSpan out = *this;
  out.content = content.slice(from, to);
  // A piece from the front keeps the id and the run's own left origin.
  if (from == 0)
    return out;
  const auto k = static_cast<common::Counter>(from);
  out.id.counter += k;
  out.id.lamport += static_cast<common::Lamport>(from);
  if (real_id)
    out.real_id = compact({real_id->peer(), real_id->counter() + k});
  // A later piece hangs on the element just before the cut: for a span starting at counter 10, a
  // cut at 3 gives id 13 with left origin 12. The span's own id is used here, not real_id.
  out.origin_left = compact({id.peer, id.counter + k - 1});
  return out;
}

FugueSpan FugueSpan::split(std::size_t pos) {
  // The rest must be copied out before the truncation, which drops the content it is taken from.
  FugueSpan rest = slice(pos, rle_len());
  truncate(pos);
  return rest;
}

std::string to_debug_string(const Status& status) {
  return std::string("Status { future: ") + (status.future ? "true" : "false") +
         ", delete_times: " + std::to_string(status.delete_times) + " }";
}

std::string to_debug_string(const FugueSpan& span) {
  const auto opt = [](const std::optional<common::CompactId>& id) {
    return id ? common::to_debug_string(*id) : std::string("None");
  };
  return "FugueSpan { id: " + common::to_debug_string(span.id) + ", real_id: " + opt(span.real_id) +
         ", status: " + to_debug_string(span.status) + ", diff_status: " +
         (span.diff_status ? to_debug_string(*span.diff_status) : std::string("None")) +
         ", origin_left: " + opt(span.origin_left) + ", origin_right: " + opt(span.origin_right) +
         ", content: " + to_debug_string(span.content) + " }";
}

}  // namespace dorv::internal::tracker
