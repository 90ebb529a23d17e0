// SyncStateError: the error of the sync state store. Two kinds, each with a
// text: "invalidId" (an id cannot name a file) and "io" (a file operation
// failed; the system's error text). Crosses the wire as {"kind", "detail"}.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "tarnwick/errors/kind_error.h"

namespace tarnwick::sync::state_store {

struct SyncStateErrorKinds {
  enum class Kind { invalid_id, io };
  static constexpr std::string_view json_name = "SyncStateError";
  static constexpr std::string_view kind_names[] = {"invalidId", "io"};
};

class SyncStateError : public errors::KindError<SyncStateErrorKinds> {
 public:
  using KindError::KindError;

  static SyncStateError invalid_id(std::string detail) {
    return {Kind::invalid_id, std::move(detail)};
  }
  static SyncStateError io(std::string detail) { return {Kind::io, std::move(detail)}; }
  // "io" with "{description} (os error {number})".
  static SyncStateError from_errno(int error_number);
  static SyncStateError from(const std::error_code& error);
};

}  // namespace tarnwick::sync::state_store
