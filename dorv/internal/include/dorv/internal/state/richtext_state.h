// The text container's state: its rich text (characters and style anchors,
// the tree of container/richtext) behind a lazy loader, so a text read from
// a snapshot is only a flat list of elements until it is first changed.
//
// Snapshot bytes, in order:
//  1. the whole plain text: LEB128 byte length, UTF-8 bytes (the value part);
//  2. peer table: LEB128 count, each peer as 8 bytes little-endian, in order
//     of first use by the spans;
//  3. LEB128 3, the fields of the record below;
//  4. spans, one row per element in document order: LEB128 4 (columns), then
//     four delta-RLE columns, each a LEB128 byte length and its bytes: peer
//     index (unsigned), counter (signed 32-bit), Lamport time minus counter
//     (signed 32-bit), length (signed 32-bit: the character count of text, 0
//     for a style's Start anchor, -1 for its End anchor). A style's End anchor
//     carries the style's counter + 1 (a style takes two counters) and the
//     same Lamport time minus the style's counter;
//  5. style keys: LEB128 count, each a LEB128 length and UTF-8, in order of
//     first use by the marks;
//  6. marks, one per Start anchor in order: LEB128 count, then each as LEB128
//     3, the key's index (LEB128), the style value in serialized form and the
//     info byte.
// The spans carry no text: a reader cuts the text of part 1 by the lengths of
// the text spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/configure/style_config.h"
#include "dorv/internal/container/richtext/richtext_state.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"
#include "dorv/internal/state/state_context.h"
#include "dorv/internal/sync/lock.h"
#include "dorv/internal/utils/lazy_load.h"

namespace dorv::internal::state {

// The elements of a text in order, not yet in a tree, with the style ranges
// their anchors enclose.
class RichtextStateLoader {
 public:
  struct StyleRange {
    SharedStyleOp style;
    std::size_t start = 0;  // the Start anchor's entity index
    std::size_t end = 0;    // one past the End anchor's
  };

  void push(RichtextStateChunk elem);
  // The tree of the elements in one pass, then their style ranges.
  internal::RichtextState into_state() &&;

  const std::vector<RichtextStateChunk>& elements() const { return elements_; }
  std::size_t entity_index() const { return entity_index_; }
  bool has_styles() const { return !style_ranges_.empty() || !start_anchor_pos_.empty(); }

 private:
  std::vector<RichtextStateChunk> elements_;
  std::unordered_map<common::ID, std::size_t, common::IdHash> start_anchor_pos_;
  std::vector<StyleRange> style_ranges_;
  std::size_t entity_index_ = 0;
};

class RichtextState {
 public:
  using StyleConfigHandle = std::shared_ptr<sync::RwLock<StyleConfigMap>>;

  RichtextState(ContainerIdx idx, StyleConfigHandle config)
      : RichtextState(idx, std::move(config), RichtextStateLoader{}) {}

  ContainerIdx container_idx() const { return idx_; }
  const StyleConfigHandle& config() const { return config_; }
  bool is_loaded() const { return state_.is_loaded(); }
  // The rich text, built first when it is still a loader.
  internal::RichtextState& get_mut() { return state_.get_mut(); }
  // The length in entities (characters and anchors).
  std::size_t len_entity() const;
  // The length in a unit: UTF-8 bytes, Unicode scalars (also for events),
  // UTF-16 code units or entities.
  std::size_t len(PosType kind) const;

  // The container state operations. A difference must pass validate_diff
  // before it is applied.
  std::expected<void, common::DorvError> validate_diff(const InternalDiff& diff) const;
  void apply_diff(const InternalDiff& diff);
  LocalOpOutcome apply_local_op(const RawOp& raw, const Op& op);
  common::DorvValue get_value() const;
  bool is_state_empty() const { return len_entity() == 0; }

  // Snapshot bytes.
  void encode_snapshot_fast(std::vector<std::uint8_t>& out) const;
  static std::expected<std::pair<common::DorvValue, bytes::ByteView>, common::DorvError>
  decode_value(bytes::ByteView bytes);
  // `value` is the text of the value part, `rest` the bytes after it.
  static std::expected<RichtextState, common::DorvError> decode_snapshot_fast(
      ContainerIdx idx, const common::DorvValue& value, bytes::ByteView rest,
      const StateDecodeContext& ctx);

 private:
  friend struct RichtextStateTestAccess;

  RichtextState(ContainerIdx idx, StyleConfigHandle config, RichtextStateLoader loader)
      : idx_(idx), config_(std::move(config)), state_(std::move(loader)) {}

  // Whether rebuilding the tree in one pass beats `ops` searches in a tree
  // of `nodes` nodes and leaves: at least 256 operations, at most 32
  // entities of difference per operation, and a search cost ops * bits(n)
  // of at least four times the rebuild's n + ops.
  static bool rebuild_pays_off(std::uint64_t ops, std::uint64_t diff_len, std::uint64_t nodes);

  // The three ways of applying a difference, tried in this order.
  bool try_append_to_loader(const RichtextDelta& delta);
  // Whether the built tree is rebuilt for this difference: no style in the
  // text or the difference, and a rebuild that pays off.
  bool rebuild_chosen(const RichtextDelta& delta) const;
  // Builds the tree anew from its elements and the difference.
  void rebuild(const RichtextDelta& delta);
  void apply_incrementally(const RichtextDelta& delta);

  template <typename F>
  void for_each_element(F&& f) const;

  ContainerIdx idx_;
  StyleConfigHandle config_;
  LazyLoad<RichtextStateLoader, internal::RichtextState> state_;
};

template <typename F>
void RichtextState::for_each_element(F&& f) const {
  if (const RichtextStateLoader* loader = state_.src()) {
    for (const RichtextStateChunk& e : loader->elements())
      f(e);
    return;
  }
  auto it = state_.dst()->tree().iter();
  while (auto e = it.next())
    f(*e);
}

}  // namespace dorv::internal::state
