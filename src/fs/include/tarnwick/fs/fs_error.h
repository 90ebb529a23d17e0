// FsError: the error of every operation on vault files and on the
// application's own files. Four kinds, each with one text detail.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "tarnwick/json/json.h"

namespace tarnwick::fs {

class FsError {
 public:
  enum class Kind { vault_unavailable, not_found, invalid_path, io };

  static constexpr std::string_view json_name = "FsError";

  FsError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static FsError vault_unavailable(std::string detail) {
    return {Kind::vault_unavailable, std::move(detail)};
  }
  static FsError not_found(std::string detail) { return {Kind::not_found, std::move(detail)}; }
  static FsError invalid_path(std::string detail) {
    return {Kind::invalid_path, std::move(detail)};
  }
  static FsError io(std::string detail) { return {Kind::io, std::move(detail)}; }

  // An operating-system error: ENOENT is notFound, everything else io; the
  // detail is "{description} (os error {number})".
  static FsError from_errno(int error_number);
  static FsError from(const std::error_code& error);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  // "vault unavailable: …", "not found: …", "invalid path: …", "io error: …"
  std::string display() const;
  // {"kind": "notFound", "detail": "…"}, in that order.
  json::Json to_json() const;

  friend bool operator==(const FsError&, const FsError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

std::string_view kind_name(FsError::Kind kind);

// The system's description of an error number followed by the number:
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace tarnwick::fs
