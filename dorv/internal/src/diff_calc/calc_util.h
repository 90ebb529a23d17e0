// What the calculators share: the error of an operation only a malformed
// change can hold, and the version questions the sequence calculators ask.
#pragma once

#include <string>

#include "dorv/common/error.h"
#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal::diff_calc_detail {

// The engine's error for history that no well-formed change makes.
inline common::DorvError malformed() {
  return common::DorvError::DecodeDataCorruptionError{};
}

template <class T = void>
std::expected<T, common::DorvError> fail_malformed() {
  return std::unexpected(malformed());
}

// The larger counter of each peer.
inline VersionVector vv_union(const VersionVector& a, const VersionVector& b) {
  VersionVector out = a;
  for (const auto& [peer, counter] : b) {
    if (counter > 0)
      out.insert(peer, std::max(out.get_clamped(peer), counter));
  }
  return out;
}

// Every peer's counter in `a` is at most its counter in `b`.
inline bool vv_within(const VersionVector& a, const VersionVector& b) {
  for (const auto& [peer, counter] : a) {
    if (counter > b.get_clamped(peer))
      return false;
  }
  return true;
}

inline bool vv_less(const VersionVector& a, const VersionVector& b) {
  return a.partial_cmp(b) == std::partial_ordering::less;
}

}  // namespace dorv::internal::diff_calc_detail
