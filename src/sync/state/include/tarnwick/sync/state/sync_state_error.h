// SyncStateError: the error of the sync state store. Two kinds, each with a
// text: "invalidId" (an id cannot name a file) and "io" (a file operation
// failed; the system's error text). Crosses the wire as {"kind", "detail"}.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "tarnwick/json/json.h"

namespace tarnwick::sync::state_store {

class SyncStateError {
 public:
  enum class Kind { invalid_id, io };

  static constexpr std::string_view json_name = "SyncStateError";

  SyncStateError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static SyncStateError invalid_id(std::string detail) {
    return {Kind::invalid_id, std::move(detail)};
  }
  static SyncStateError io(std::string detail) { return {Kind::io, std::move(detail)}; }
  // "io" with "{description} (os error {number})".
  static SyncStateError from_errno(int error_number);
  static SyncStateError from(const std::error_code& error);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  // {"kind": "invalidId" | "io", "detail": "…"}
  json::Json to_json() const;

  friend bool operator==(const SyncStateError&, const SyncStateError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

std::string_view kind_name(SyncStateError::Kind kind);

}  // namespace tarnwick::sync::state_store
