// `FugueSpan`: one element of the sequence tracker's rope, a run of
// consecutive elements inserted by consecutive atoms of one operation (its
// element k has counter and Lamport time `id` + k), with the neighbours the
// run was inserted between (`origin_left`, `origin_right`) and its
// visibility in the version the rope shows (`status`) and, while a
// difference is being taken, in a second version (`diff_status`).
//
// A span is what the rope's B-tree holds in a leaf: it joins a span that
// continues it (same peer, consecutive ids, the right one anchored on the
// left one's last element, same right origin and status, no second status,
// contents that join) and it is cut anywhere inside its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dorv/btree/element.h"
#include "dorv/common/ids.h"
#include "dorv/internal/container/richtext/tracker/richtext_chunk.h"

namespace dorv::internal::tracker {

// The peer of the placeholder that stands for content present before the
// replayed history; it never appears in a version.
inline constexpr common::PeerID kPlaceholderPeer = 0xFFFF'FFFF'FFFF'FFFFULL;

// The visibility of one element: an element is active when the operation
// that inserted it is in the version (`future` false) and no delete or move
// of the version removed it (`delete_times` 0).
struct Status {
  bool future = false;
  std::int16_t delete_times = 0;

  bool is_activated() const { return !future && delete_times == 0; }
  friend bool operator==(const Status&, const Status&) = default;
};

struct FugueSpan {
  common::IdFull id;
  // The true identity of the first element. Placeholder spans have none
  // until the first deletion that reaches them names them.
  std::optional<common::CompactId> real_id;
  Status status;
  std::optional<Status> diff_status;
  // The element just left of the insertion point when the run was inserted
  // (none at the start), and the first element right of it that was not in
  // the future (none at the end).
  std::optional<common::CompactId> origin_left;
  std::optional<common::CompactId> origin_right;
  RichtextChunk content;

  std::size_t rle_len() const { return content.len(); }
  bool is_activated() const { return status.is_activated(); }
  std::uint32_t activated_len() const { return is_activated() ? content.len() : 0; }
  // The rope's identity of element `offset`.
  common::ID id_at(std::size_t offset) const {
    return {id.peer, id.counter + static_cast<common::Counter>(offset)};
  }
  // The true identity of element `offset`: `real_id` when the span has one,
  // else `id`.
  common::ID real_id_at(std::size_t offset) const;
  common::IdSpan id_span() const {
    return {id.peer, {id.counter, id.counter + static_cast<common::Counter>(rle_len())}};
  }

  // Whether `right` continues this span.
  bool can_merge(const FugueSpan& right) const;
  void merge_right(const FugueSpan& right);
  void merge_left(const FugueSpan& left);
  // Elements from .. to as a span of their own: identities advanced by
  // `from`, the left origin the element before the cut when from > 0.
  FugueSpan slice(std::size_t from, std::size_t to) const;
  // Keeps elements 0 .. pos and answers the rest.
  FugueSpan split(std::size_t pos);

  // Applies `f` to elements from .. to: this span keeps the leftmost piece,
  // and the pieces after it are answered in order.
  template <class F>
  btree::UpdateSplit<FugueSpan> update_with_split(std::size_t from, std::size_t to, F&& f);

 private:
  void truncate(std::size_t len) { content = content.slice(0, len); }
};

template <class F>
btree::UpdateSplit<FugueSpan> FugueSpan::update_with_split(std::size_t from, std::size_t to,
                                                           F&& f) {
  const std::size_t len = rle_len();
  if (from == to)
    return {};
  if (from == 0 && to == len) {
    f(*this);
    return {};
  }
  if (from == 0) {
    FugueSpan right = slice(to, len);
    truncate(to);
    f(*this);
    return {std::move(right), std::nullopt};
  }
  FugueSpan middle = slice(from, to);
  std::optional<FugueSpan> right;
  if (to < len)
    right = slice(to, len);
  truncate(from);
  f(middle);
  return {std::move(middle), std::move(right)};
}

std::string to_debug_string(const Status& status);
std::string to_debug_string(const FugueSpan& span);

}  // namespace dorv::internal::tracker
