// Operating-system error texts.
#include "tarnwick/errors/os_error.h"

#include <cstring>

namespace tarnwick::errors {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the message, not necessarily in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string error_code_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os_error_text(error.value());
  return error.message();
}

}  // namespace tarnwick::errors
