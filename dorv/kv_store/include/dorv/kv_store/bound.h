// Scan bounds: included(key), excluded(key) or unbounded.
#pragma once

#include <cstdint>
#include <vector>

#include "dorv/bytes/bytes.h"

namespace dorv::kv_store {

struct Bound {
  enum class Kind { included, excluded, unbounded };

  // The key is copied, so the bound may outlive the view it was made from.
  static Bound included(bytes::ByteView key) { return {Kind::included, {key.begin(), key.end()}}; }
  static Bound excluded(bytes::ByteView key) { return {Kind::excluded, {key.begin(), key.end()}}; }
  static Bound unbounded() { return {Kind::unbounded, {}}; }

  bool is_unbounded() const { return kind == Kind::unbounded; }

  Kind kind = Kind::unbounded;
  // Empty for an unbounded bound, but an included or excluded key may be empty too, so test kind
  // and not this.
  std::vector<std::uint8_t> key;
};

}  // namespace dorv::kv_store
