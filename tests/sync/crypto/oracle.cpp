// Running the Python oracle and reading its one line of JSON.
#include "oracle.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace tarnwick::sync::crypto::testing {
namespace {

// Hands a request to the Python oracle as one shell argument, gathers everything it prints and
// returns the parsed JSON, with hex helpers for the bytes inside. Quoting wraps the text in single
// quotes and turns each inner quote into '\'', which closes the quotes, adds an escaped one and
// opens them again.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Starts one process per call and waits for it. Failure to start, a bad exit or unreadable output
// throws, so a broken setup is not mistaken for an answer.
json::Json ask_oracle(const json::Json& request) {
  const std::string command = std::string(TARNWICK_PYTHON) + " " + TARNWICK_CRYPTO_ORACLE + " " +
                              shell_quoted(json::dump(request));
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    throw std::runtime_error("the oracle cannot start");
  std::string output;
  std::array<char, 4096> buffer{};
  // A count of zero ends the loop, at the end of output or on a read error.
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // The exit code has meaning only after a normal exit, so WIFEXITED comes first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the oracle failed on " + json::dump(request));
  auto parsed = json::parse_strict(output);
  if (!parsed)
    throw std::runtime_error("the oracle answered " + output);
  return *parsed;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    // The high half comes first: 0xc3 gives "c3".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<std::uint8_t> unhex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace tarnwick::sync::crypto::testing
