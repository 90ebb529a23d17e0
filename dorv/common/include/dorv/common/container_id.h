// Container types and container identifiers.
//
// `ContainerType` has two code tables: the byte code used in identifier bytes
// and markers (Map 0, List 1, Text 2, Tree 3, MovableList 4) and the
// serializer code of the compact form (Text 0, Map 1, List 2, MovableList 3,
// Tree 4); any other code below 128 reads as Unknown(code). Codes of 128 or
// more are refused wherever a type is made or read: bit 7 of the byte form's
// first byte is the root flag, so such a type could not be written.
//
// Byte form of `ContainerID` (keys of container state):
// - Normal: 13 bytes: the type's byte code, the peer as a little-endian u64,
//   the counter as a little-endian i32.
// - Root: 0x80 | byte code, the name's byte length as unsigned LEB128, the
//   name's UTF-8 bytes.
// Compact serialized form: variant index as LEB128 (0 Root, 1 Normal); Root:
// the name (LEB128 length and bytes) and the serializer code byte; Normal: the
// peer as LEB128, the counter as zigzag LEB128, the serializer code byte.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/wire.h"

namespace dorv::common {

class DorvValue;

class ContainerType {
 public:
  enum class Kind : std::uint8_t { text, map, list, movable_list, tree, unknown };

  constexpr ContainerType() = default;
  static constexpr ContainerType text() { return ContainerType(Kind::text, 0); }
  static constexpr ContainerType map() { return ContainerType(Kind::map, 0); }
  static constexpr ContainerType list() { return ContainerType(Kind::list, 0); }
  static constexpr ContainerType movable_list() { return ContainerType(Kind::movable_list, 0); }
  static constexpr ContainerType tree() { return ContainerType(Kind::tree, 0); }
  // A kind this version does not know; `ArgErr` for a code of 128 or more.
  static std::expected<ContainerType, DorvError> unknown(std::uint8_t k);

  // The type of a code read from bytes; `DecodeError` for a code of 128 or more.
  static std::expected<ContainerType, DorvError> from_byte_code(std::uint8_t code);
  static std::expected<ContainerType, DorvError> from_serializer_code(std::uint8_t code);
  // The first code that no type has.
  static constexpr std::uint8_t kCodeLimit = 128;
  std::uint8_t to_byte_code() const;
  std::uint8_t to_serializer_code() const;

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_unknown() const { return kind_ == Kind::unknown; }
  constexpr std::uint8_t unknown_code() const { return unknown_; }
  // The value of an empty container: Text an empty String, Map an empty Map,
  // List, MovableList and Tree an empty List. Unknown has none (stops the
  // program); callers never ask for it.
  DorvValue default_value() const;

  friend constexpr bool operator==(const ContainerType&, const ContainerType&) = default;

 private:
  constexpr ContainerType(Kind kind, std::uint8_t unknown) : kind_(kind), unknown_(unknown) {}
  Kind kind_ = Kind::text;
  std::uint8_t unknown_ = 0;
};

std::string to_string(ContainerType t);  // "Text", ..., "Unknown(9)"
inline std::string to_debug_string(ContainerType t) {
  return to_string(t);
}

class ContainerID {
 public:
  struct Root {
    InternalString name;
    ContainerType container_type;
    friend bool operator==(const Root&, const Root&) = default;
  };
  struct Normal {
    PeerID peer;
    Counter counter;
    ContainerType container_type;
    friend bool operator==(const Normal&, const Normal&) = default;
  };

  ContainerID(Root root) : v_(std::move(root)) {}
  ContainerID(Normal normal) : v_(normal) {}
  static ContainerID new_root(std::string_view name, ContainerType t) {
    return Root{InternalString(name), t};
  }
  static ContainerID new_normal(ID id, ContainerType t) { return Normal{id.peer, id.counter, t}; }

  bool is_root() const { return std::holds_alternative<Root>(v_); }
  bool is_normal() const { return std::holds_alternative<Normal>(v_); }
  const Root* as_root() const { return std::get_if<Root>(&v_); }
  const Normal* as_normal() const { return std::get_if<Normal>(&v_); }
  ContainerType container_type() const;

  std::vector<std::uint8_t> to_bytes() const;
  // The inverse of to_bytes; `DecodeError("Decode container id failed")` for
  // anything else.
  static std::expected<ContainerID, DorvError> try_from_bytes(bytes::ByteView bytes);

  void write_to(std::vector<std::uint8_t>& out) const;
  static WireResult<ContainerID> read_from(WireReader& in);

  // Mergeable child containers (see mergeable.h): root identifiers whose
  // reserved name is derived from the parent map and the key. A parent that
  // is not a map stops the program.
  static ContainerID new_mergeable(const ContainerID& parent, std::string_view key,
                                   ContainerType child_type);
  bool is_mergeable() const;
  // The parent map's identifier and the key, for a mergeable child.
  std::optional<std::pair<ContainerID, std::string>> parse_mergeable() const;

  friend bool operator==(const ContainerID&, const ContainerID&) = default;

 private:
  std::variant<Root, Normal> v_;
};

std::string to_string(const ContainerID& id);        // cid:root-{name}:{type} / cid:{id}:{type}
std::string to_debug_string(const ContainerID& id);  // Root("name" Text) / Normal(Map 5@17)

struct ContainerIDHash {
  std::size_t operator()(const ContainerID& id) const;
};

}  // namespace dorv::common
