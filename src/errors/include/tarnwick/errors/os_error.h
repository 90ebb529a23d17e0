// The text of an operating-system error as every module shows it: the
// system's description followed by the number, "No such file or directory
// (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace tarnwick::errors {

std::string os_error_text(int error_number);

// os_error_text for an error of the system or generic category; the error's
// own message for any other category.
std::string error_code_text(const std::error_code& error);

}  // namespace tarnwick::errors
