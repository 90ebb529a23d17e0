// FsError: the error of every operation on vault files and on the
// application's own files. Four kinds, each with one text detail.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "tarnwick/errors/kind_error.h"

namespace tarnwick::fs {

struct FsErrorKinds {
  enum class Kind { vault_unavailable, not_found, invalid_path, io };
  static constexpr std::string_view json_name = "FsError";
  static constexpr std::string_view kind_names[] = {"vaultUnavailable", "notFound", "invalidPath",
                                                    "io"};
};

class FsError : public errors::KindError<FsErrorKinds> {
 public:
  using KindError::KindError;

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

  // "vault unavailable: …", "not found: …", "invalid path: …", "io error: …"
  std::string display() const;
};

}  // namespace tarnwick::fs
