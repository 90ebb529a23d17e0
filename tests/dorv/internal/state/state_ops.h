// Local operations for the container-state tests: a peer that makes raw ops
// (and their stored forms) with consecutive ids, and the container handles
// of each kind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/columnar/serializer.h"
#include "dorv/common/error.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/container/richtext/text_chunk.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"

namespace dorv::internal::state::test {

inline ContainerIdx idx_of(common::ContainerType type, std::uint32_t slot = 1) {
  return ContainerIdx::from_slot(slot, type);
}

// A delta-RLE column of 10^12 zeros in 1,000 runs: a few kilobytes that
// stand for more rows than memory holds.
inline std::vector<std::uint8_t> huge_run_column() {
  columnar::ColumnarEncoder out;
  for (int i = 0; i < 1000; ++i) {
    out.put_zigzag(1'000'000'000);
    out.put_zigzag128(0);
  }
  return std::move(out).into_bytes();
}

// A pair of a raw op and its stored form.
struct LocalOp {
  RawOp raw;
  Op op;
};

// The text of a decoding or checking refusal, or the message of any other
// error.
inline std::string error_text(const common::DorvError& e) {
  if (const auto* d = e.get<common::DorvError::DecodeError>())
    return d->text;
  if (const auto* u = e.get<common::DorvError::Unknown>())
    return u->text;
  return e.message();
}

template <typename State>
std::vector<std::uint8_t> encode(const State& s) {
  std::vector<std::uint8_t> out;
  s.encode_snapshot_fast(out);
  return out;
}

template <typename State>
auto apply(State& state, const LocalOp& op) {
  return state.apply_local_op(op.raw, op.op);
}

class Editor {
 public:
  explicit Editor(ContainerIdx container, common::PeerID peer = 7)
      : container_(container), peer_(peer) {}

  common::PeerID peer() const { return peer_; }
  common::IdFull next_id() const { return {peer_, lamport_, counter_}; }
  // Jumps the Lamport time ahead, as when changes of other peers were seen.
  void see(common::Lamport lamport) { lamport_ = std::max(lamport_, lamport); }

  LocalOp insert(std::uint64_t pos, std::vector<common::DorvValue> values) {
    const auto n = static_cast<std::uint32_t>(values.size());
    return make(raw_op::Insert{std::move(values), pos}, InnerListOp(list_op::Insert{{0, n}, pos}),
                n);
  }
  LocalOp del(std::int64_t pos, std::int64_t signed_len) {
    const DeleteSpanWithId span{{peer_, 0}, DeleteSpan{pos, signed_len}};
    return make(span, InnerListOp(span), static_cast<std::uint32_t>(span.atom_len()));
  }
  LocalOp move(std::uint32_t from, common::IdLp elem, std::uint32_t to) {
    const list_op::Move mv{from, elem, to};
    return make(mv, InnerListOp(mv), 1);
  }
  LocalOp set(common::IdLp elem, common::DorvValue value) {
    const list_op::Set s{elem, std::move(value)};
    return make(s, InnerListOp(s), 1);
  }
  // Text typed at entity index `pos`, its bytes in the editor's own buffer
  // (so that text typed on continues the chunk before it).
  LocalOp insert_text(std::uint32_t pos, std::string_view text) {
    const std::size_t from = text_.size();
    text_.push_slice(bytes::view_of(text));
    const auto n = static_cast<std::uint32_t>(count_unicode_chars(bytes::view_of(text)));
    list_op::InsertText stored{text_.slice(from, text_.size()), 0, n, pos};
    return make(raw_op::Insert{raw_op::Text{std::string(text), n}, pos}, InnerListOp(stored), n);
  }
  // A style over entities [start, end); a style takes two counters.
  LocalOp style(std::uint32_t start, std::uint32_t end, std::string key, common::DorvValue value,
                std::uint8_t info) {
    const list_op::StyleStart st{start, end, common::InternalString(key), std::move(value),
                                 TextStyleInfoFlag{info}};
    return make(st, InnerListOp(st), 2);
  }
  LocalOp map_set(std::string key, std::optional<common::DorvValue> value) {
    const MapSet set{common::InternalString(key), std::move(value)};
    LocalOp op{RawOp{{peer_, counter_}, lamport_, container_, set}, Op(counter_, container_, set)};
    advance(1);
    return op;
  }

 private:
  LocalOp make(raw_op::ListOp raw, InnerListOp stored, std::uint32_t atoms) {
    LocalOp op{RawOp{{peer_, counter_}, lamport_, container_, std::move(raw)},
               Op(counter_, container_, std::move(stored))};
    advance(atoms);
    return op;
  }
  void advance(std::uint32_t atoms) {
    counter_ += static_cast<common::Counter>(atoms);
    lamport_ += atoms;
  }

  ContainerIdx container_;
  common::PeerID peer_;
  bytes::AppendOnlyBytes text_ = [] {
    bytes::AppendOnlyBytes b;
    b.reserve(1 << 20);
    return b;
  }();
  common::Counter counter_ = 0;
  common::Lamport lamport_ = 0;
};

}  // namespace dorv::internal::state::test
