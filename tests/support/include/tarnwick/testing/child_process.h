// A child process for crash tests: started with its standard output in a
// pipe the test reads, killed at a moment the test chooses.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace tarnwick::testing {

class ChildProcess {
 public:
  // Runs the program `argv[0]` with the arguments `argv`.
  static std::expected<ChildProcess, std::string> spawn(const std::vector<std::string>& argv);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  // A child still running is killed and reaped.
  ~ChildProcess();

  // Reads `count` bytes of the child's output; fewer once it has ended.
  std::size_t read_output(std::size_t count);

  // Kills the child with SIGKILL and waits for it; its wait status (0 when
  // it was reaped before).
  int kill_and_wait();

 private:
  ChildProcess(pid_t pid, int output) : pid_(pid), output_(output) {}

  pid_t pid_;
  int output_;
};

}  // namespace tarnwick::testing
