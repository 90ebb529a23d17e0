// FsError's texts and conversion from system errors.
#include "tarnwick/fs/fs_error.h"

#include <cerrno>

#include "tarnwick/errors/os_error.h"

namespace tarnwick::fs {

FsError FsError::from_errno(int error_number) {
  // Only ENOENT becomes not_found; EACCES, for example, is io, with its number kept in the text.
  return {error_number == ENOENT ? Kind::not_found : Kind::io, errors::os_error_text(error_number)};
}

FsError FsError::from(const std::error_code& error) {
  // Only in these two categories is the value an errno number. Another category's value could
  // equal ENOENT by chance, so its message is used instead.
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return from_errno(error.value());
  return io(error.message());
}

std::string FsError::display() const {
  switch (kind()) {
    case Kind::vault_unavailable:
      return "vault unavailable: " + detail();
    case Kind::not_found:
      return "not found: " + detail();
    case Kind::invalid_path:
      return "invalid path: " + detail();
    case Kind::io:
      return "io error: " + detail();
  }
  // Reached only if the kind holds none of the enumerators above.
  return detail();
}

}  // namespace tarnwick::fs
