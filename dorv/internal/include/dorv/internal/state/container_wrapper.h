// `ContainerWrapper`: one container of the container store, held either as
// its stored record (only the header read; the value part decoded when a
// value, a map key or a text length is asked for) or as its decoded `State`.
//
// Container-state record, the value stored under the container's id in byte
// form:
// - kind: 1 byte, the type's byte code (Map 0, List 1, Text 2, Tree 3,
//   MovableList 4; an unknown kind its own code);
// - depth: unsigned LEB128 (a root has 1);
// - parent present: 1 byte, 0 (a root) or 1;
// - parent: when present, the parent's id in the compact serialized form
//   (whose type byte numbers Text 0, Map 1, List 2, MovableList 3, Tree 4);
// - the kind's snapshot bytes to the end: value part, then state part
//   (nothing for an unknown kind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/configure/configure.h"
#include "dorv/internal/state/map_state.h"
#include "dorv/internal/state/state.h"

namespace dorv::internal::state {

// The value part of a record, decoded.
class LazyDecodedValue {
 public:
  // A list, a movable list, or the null of an unknown kind.
  struct PlainValue {
    common::DorvValue value;
  };
  // A text, with its lengths counted once.
  struct TextValue {
    std::size_t unicode_len = 0;
    std::size_t utf16_len = 0;
    common::DorvValue value;
  };
  // A map's entries in key order; the map value is built when first asked
  // for and kept.
  struct EntryTable {
    MapValueTable entries;
    std::optional<common::DorvValue> full;
  };
  using Variant = std::variant<PlainValue, TextValue, EntryTable>;

  LazyDecodedValue(Variant v) : v_(std::move(v)) {}  // NOLINT: each form is a value

  const Variant& variant() const { return v_; }
  // The value; an entry table's map built once.
  common::DorvValue to_dorv_value();
  // The same without keeping what it built.
  common::DorvValue to_dorv_value_ephemeral() const;

 private:
  Variant v_;
};

// The record side of a wrapper: its bytes (shared, never changed), where the
// snapshot bytes and the state part start, and the decoded value part.
struct LazyContainerData {
  bytes::BytesSlice bytes;
  std::size_t snapshot_offset = 0;
  std::optional<std::size_t> state_offset;
  std::optional<LazyDecodedValue> value;
};

class ContainerWrapper {
 public:
  // A wrapper of a state; its kind, parent and depth come from the arena
  // (the kind from the container's id, so an unknown kind keeps its whole
  // code). Not flushed.
  static ContainerWrapper make(State state, const SharedArena& arena);
  // A wrapper of a stored record, only its header read: flushed.
  // "Decode container state failed" for an empty record, a depth that does
  // not read, a record ending after the depth, a parent-present byte other
  // than 0 or 1, a kind code of 128 or more, a parent id that does not read.
  static std::expected<ContainerWrapper, common::DorvError> try_new_from_bytes(
      bytes::BytesSlice record);

  const common::ContainerType& kind() const { return kind_; }
  std::uint64_t depth() const { return depth_; }
  const std::optional<common::ContainerID>& parent() const { return parent_; }
  bool flushed() const { return flushed_; }
  void set_flushed(bool flushed) { flushed_ = flushed; }
  bool is_lazy() const { return std::holds_alternative<LazyContainerData>(data_); }
  // Whether a lazy wrapper has its value part decoded; true once decoded.
  bool has_value() const;
  // The decoded state, none while lazy.
  State* state() { return std::get_if<State>(&data_); }
  const State* state() const { return std::get_if<State>(&data_); }

  // The record: a lazy wrapper's bytes as read (it must be flushed), else
  // the header and the state's snapshot bytes.
  std::vector<std::uint8_t> encode() const;

  // The stages. Each answers the kind's decoding error and then leaves the
  // wrapper as it was. A tree's value part is its whole state.
  std::expected<void, common::DorvError> decode_value(ContainerIdx idx, const Configure& configure,
                                                      common::PeerID peer);
  std::expected<void, common::DorvError> decode_state(ContainerIdx idx, const Configure& configure,
                                                      common::PeerID peer);

  // The value, keeping what was decoded for it; the ephemeral form keeps
  // nothing.
  std::expected<common::DorvValue, common::DorvError> try_get_value(ContainerIdx idx,
                                                                    const Configure& configure,
                                                                    common::PeerID peer);
  std::expected<common::DorvValue, common::DorvError> try_get_value_ephemeral(
      ContainerIdx idx, const Configure& configure, common::PeerID peer) const;
  // The value a map holds at `key` (none for an absent or deleted key, and
  // for a container that is not a map), read from the value part while the
  // map is still a record.
  std::expected<std::optional<common::DorvValue>, common::DorvError> map_get(
      ContainerIdx idx, const Configure& configure, common::PeerID peer, std::string_view key);
  // A text's length in a unit (none for a container that is not a text).
  std::expected<std::optional<std::size_t>, common::DorvError> text_utf8_len(
      ContainerIdx idx, const Configure& configure, common::PeerID peer);
  std::expected<std::optional<std::size_t>, common::DorvError> text_utf16_len(
      ContainerIdx idx, const Configure& configure, common::PeerID peer);
  std::expected<std::optional<std::size_t>, common::DorvError> text_unicode_len(
      ContainerIdx idx, const Configure& configure, common::PeerID peer);

  // The value when it is known without decoding: the state's, or a lazy
  // wrapper's decoded value part (an entry table's map built and kept).
  std::optional<common::DorvValue> known_value();

 private:
  ContainerWrapper(common::ContainerType kind, std::uint64_t depth,
                   std::optional<common::ContainerID> parent,
                   std::variant<State, LazyContainerData> data, bool flushed)
      : kind_(kind),
        depth_(depth),
        parent_(std::move(parent)),
        data_(std::move(data)),
        flushed_(flushed) {}

  enum class TextUnit { utf8, utf16, unicode };
  std::expected<std::optional<std::size_t>, common::DorvError> text_len(ContainerIdx idx,
                                                                        const Configure& configure,
                                                                        common::PeerID peer,
                                                                        TextUnit unit);

  common::ContainerType kind_;
  std::uint64_t depth_;
  std::optional<common::ContainerID> parent_;
  std::variant<State, LazyContainerData> data_;
  bool flushed_;
};

}  // namespace dorv::internal::state
