// A rich text state with a typist: text typed by one peer, from one shared
// buffer, with consecutive ids, so that consecutive typing can merge; and
// style operations with chosen expansion flags.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dorv/internal/container/richtext/richtext_state.h"

namespace dorv::internal::test {

inline SharedStyleOp make_style(common::Lamport lamport, std::uint8_t flags,
                                common::DorvValue value = true, std::string_view key = "bold",
                                common::PeerID peer = 99) {
  return std::make_shared<const StyleOp>(StyleOp{lamport, peer,
                                                 static_cast<common::Counter>(lamport), key,
                                                 std::move(value), TextStyleInfoFlag{flags}});
}

class Typist {
 public:
  // The buffer has room enough that typed text never moves to a new
  // allocation (text of two allocations never merges).
  explicit Typist(common::PeerID peer = 1) : peer_(peer) { buffer_.reserve(1 << 20); }

  // The next id of this peer for `text`, and its bytes in the shared buffer.
  std::pair<bytes::BytesSlice, common::IdFull> next(std::string_view text) {
    const std::size_t from = buffer_.size();
    buffer_.push_slice(bytes::view_of(text));
    const common::IdFull id{peer_, lamport_, counter_};
    const auto n = static_cast<std::uint32_t>(count_unicode_chars(bytes::view_of(text)));
    lamport_ += n;
    counter_ += static_cast<common::Counter>(n);
    return {buffer_.slice(from, buffer_.size()), id};
  }

  // Types `text` where text typed at `pos` (in `kind`) goes; answers the
  // entity index it went to.
  std::size_t type(RichtextState& state, std::size_t pos, std::string_view text,
                   PosType kind = PosType::Unicode) {
    const std::size_t at = state.get_entity_index_for_text_insert(pos, kind).first;
    auto [bytes, id] = next(text);
    state.insert_at_entity_index(at, std::move(bytes), id);
    return at;
  }

  // Puts `text` at entity index `at` directly.
  void insert(RichtextState& state, std::size_t at, std::string_view text) {
    auto [bytes, id] = next(text);
    state.insert_at_entity_index(at, std::move(bytes), id);
  }

  // Skips ids, so the next text does not continue the last.
  void skip(std::int32_t n) {
    counter_ += n;
    lamport_ += static_cast<std::uint32_t>(n);
  }

  common::PeerID peer() const { return peer_; }

 private:
  common::PeerID peer_;
  common::Lamport lamport_ = 0;
  common::Counter counter_ = 0;
  bytes::AppendOnlyBytes buffer_;
};

}  // namespace dorv::internal::test
