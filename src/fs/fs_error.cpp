// FsError's texts, JSON form and conversion from system errors.
#include "tarnwick/fs/fs_error.h"

#include <cerrno>
#include <cstring>

namespace tarnwick::fs {

std::string_view kind_name(FsError::Kind kind) {
  switch (kind) {
    case FsError::Kind::vault_unavailable:
      return "vaultUnavailable";
    case FsError::Kind::not_found:
      return "notFound";
    case FsError::Kind::invalid_path:
      return "invalidPath";
    case FsError::Kind::io:
      return "io";
  }
  return "io";
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the message, not necessarily in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

FsError FsError::from_errno(int error_number) {
  return {error_number == ENOENT ? Kind::not_found : Kind::io, os_error_text(error_number)};
}

FsError FsError::from(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return from_errno(error.value());
  return io(error.message());
}

std::string FsError::display() const {
  switch (kind_) {
    case Kind::vault_unavailable:
      return "vault unavailable: " + detail_;
    case Kind::not_found:
      return "not found: " + detail_;
    case Kind::invalid_path:
      return "invalid path: " + detail_;
    case Kind::io:
      return "io error: " + detail_;
  }
  return detail_;
}

json::Json FsError::to_json() const {
  json::Json object = json::Json::object();
  object["kind"] = kind_name(kind_);
  object["detail"] = detail_;
  return object;
}

}  // namespace tarnwick::fs
