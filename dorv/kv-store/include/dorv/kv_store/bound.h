// Scan bounds: included(key), excluded(key) or unbounded.
#pragma once

#include <vector>

#include "dorv/kv_store/shared_bytes.h"

namespace dorv::kv {

// Owns a copy of the key bytes, so it can outlive the view it was made from. Test `kind`, not the
// key, for unboundedness: an included key may also be empty.
struct Bound {
  enum class Kind { Included, Excluded, Unbounded };

  static Bound included(ByteView key) { return {Kind::Included, {key.begin(), key.end()}}; }
  static Bound excluded(ByteView key) { return {Kind::Excluded, {key.begin(), key.end()}}; }
  static Bound unbounded() { return {Kind::Unbounded, {}}; }

  bool is_unbounded() const { return kind == Kind::Unbounded; }

  Kind kind = Kind::Unbounded;
  std::vector<std::uint8_t> key;
};

}  // namespace dorv::kv
