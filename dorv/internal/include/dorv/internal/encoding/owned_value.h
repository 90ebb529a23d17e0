// `OwnedValue`: one value of a change block's value stream held on its own, as
// the content of an op on a container of a kind this version does not know, so
// that the block encoder can write it back unchanged. Texts, bytes and the
// data of unknown kinds are shared buffers; nested values are document values.
// Indexes (of containers, peers, positions, keys) stay indexes into the tables
// of the block the value was read from.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "dorv/bytes/bytes.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"

namespace dorv::internal {

namespace owned_value {

struct Null {
  friend bool operator==(const Null&, const Null&) = default;
};
struct True {
  friend bool operator==(const True&, const True&) = default;
};
struct False {
  friend bool operator==(const False&, const False&) = default;
};
struct I64 {
  std::int64_t value = 0;
  friend bool operator==(const I64&, const I64&) = default;
};
struct Double {
  double value = 0;
  friend bool operator==(const Double&, const Double&) = default;
};
struct String {
  bytes::BytesSlice text;  // valid UTF-8
  friend bool operator==(const String&, const String&) = default;
};
struct Binary {
  bytes::BytesSlice data;
  friend bool operator==(const Binary&, const Binary&) = default;
};
struct ContainerIndex {
  std::uint64_t index = 0;
  friend bool operator==(const ContainerIndex&, const ContainerIndex&) = default;
};
struct DeleteOne {
  friend bool operator==(const DeleteOne&, const DeleteOne&) = default;
};
struct DeleteRange {
  friend bool operator==(const DeleteRange&, const DeleteRange&) = default;
};
struct SignedDelta {
  std::int32_t value = 0;
  friend bool operator==(const SignedDelta&, const SignedDelta&) = default;
};
struct NestedValue {
  common::DorvValue value;
  friend bool operator==(const NestedValue&, const NestedValue&) = default;
};
struct MarkStart {
  common::InternalString key;
  common::DorvValue value;
  std::uint32_t len = 0;
  std::uint8_t info = 0;
  friend bool operator==(const MarkStart&, const MarkStart&) = default;
};
struct IndexedTreeMove {
  std::uint64_t target_index = 0;
  bool is_parent_null = true;
  std::uint64_t position_index = 0;
  std::optional<std::uint64_t> parent_index;
  friend bool operator==(const IndexedTreeMove&, const IndexedTreeMove&) = default;
};
struct MoveElem {
  std::uint32_t from = 0;
  std::uint64_t elem_peer_index = 0;
  std::uint32_t elem_lamport = 0;
  friend bool operator==(const MoveElem&, const MoveElem&) = default;
};
struct SetElem {
  std::uint64_t elem_peer_index = 0;
  std::uint32_t elem_lamport = 0;
  common::DorvValue value;
  friend bool operator==(const SetElem&, const SetElem&) = default;
};
struct TreeMoveWithIds {
  std::uint64_t subject_peer_index = 0;
  std::int32_t subject_counter = 0;
  std::uint64_t position_index = 0;
  bool is_parent_null = true;
  // Meaningful only when is_parent_null is false.
  std::uint64_t parent_peer_index = 0;
  std::int32_t parent_counter = 0;
  friend bool operator==(const TreeMoveWithIds&, const TreeMoveWithIds&) = default;
};
struct UnknownKind {
  std::uint8_t kind = 0;  // the 7-bit tag, 17-127
  bytes::BytesSlice data;
  friend bool operator==(const UnknownKind&, const UnknownKind&) = default;
};

}  // namespace owned_value

struct OwnedValue {
  using Variant =
      std::variant<owned_value::Null, owned_value::True, owned_value::False, owned_value::I64,
                   owned_value::Double, owned_value::String, owned_value::Binary,
                   owned_value::ContainerIndex, owned_value::DeleteOne, owned_value::DeleteRange,
                   owned_value::SignedDelta, owned_value::NestedValue, owned_value::MarkStart,
                   owned_value::IndexedTreeMove, owned_value::MoveElem, owned_value::SetElem,
                   owned_value::TreeMoveWithIds, owned_value::UnknownKind>;
  Variant v;
  friend bool operator==(const OwnedValue&, const OwnedValue&) = default;
};

}  // namespace dorv::internal
