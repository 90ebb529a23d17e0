// A test server's child process: started with or without pipes to its
// standard input and output, asked one line at a time, and stopped by its
// pid, never outliving the test program.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <expected>
#include <string>
#include <vector>

namespace tarnwick::testing {

// A child process killed (SIGTERM, then reaped) when dropped.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ~ServerProcess();

  // Runs argv; with `piped`, the child's standard input and output are
  // pipes for exchange() and read_line().
  static std::expected<ServerProcess, std::string> spawn(const std::vector<std::string>& argv,
                                                         bool piped = false);
  pid_t pid() const { return pid_; }
  bool running() const;
  void stop();

  // With pipes: writes one line and reads one line back.
  std::string exchange(const std::string& line);
  // With pipes: reads one line of the child's output.
  std::string read_line();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  std::FILE* from_child_ = nullptr;
};

}  // namespace tarnwick::testing
