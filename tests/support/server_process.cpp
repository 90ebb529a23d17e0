// The test servers' child processes.
#include "tarnwick/testing/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace tarnwick::testing {

// The source is left with -1, -1 and null, so its destructor's stop() finds nothing to close or
// kill.
ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_child_(std::exchange(other.to_child_, -1)),
      from_child_(std::exchange(other.from_child_, nullptr)) {}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended first, since its pid and pipes would be lost once
    // overwritten. The self-check above keeps an object from stopping its own child.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    to_child_ = std::exchange(other.to_child_, -1);
    from_child_ = std::exchange(other.from_child_, nullptr);
  }
  return *this;
}

ServerProcess::~ServerProcess() {
  stop();
}

// Success means only that the fork worked. A program that cannot be run shows up as a child that
// exits with 127: read_line() then returns an empty string, which ScriptedHttpServer turns into
// port 0, meaning not running.
std::expected<ServerProcess, std::string> ServerProcess::spawn(const std::vector<std::string>& argv,
                                                               bool piped) {
  int input[2] = {-1, -1}, output[2] = {-1, -1};
  if (piped && (::pipe(input) != 0 || ::pipe(output) != 0))
    return std::unexpected("pipe failed");
  ServerProcess process;
  process.pid_ = ::fork();
  if (process.pid_ < 0)
    return std::unexpected("fork failed");
  if (process.pid_ == 0) {
    // A server never outlives the test program, even one that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!piped) {
      // Nor does it hold the program's output open.
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::close(null);
    }
    // The originals are closed after the copies are made; a child still holding input[1] would not
    // see end of file when the parent closes its end.
    if (piped) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::close(input[0]);
      ::close(input[1]);
      ::close(output[0]);
      ::close(output[1]);
    }
    // execvp wants an array of pointers ending in null. The pointers refer to the strings of argv,
    // which stay alive until the exec replaces the process.
    std::vector<char*> args;
    for (const auto& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // The parent keeps one end of each pipe. With output[1] still open here, read_line() would hang
  // instead of seeing end of file after the child exits.
  if (piped) {
    ::close(input[0]);
    ::close(output[1]);
    process.to_child_ = input[1];
    process.from_child_ = ::fdopen(output[0], "r");
  }
  return process;
}

// With WNOHANG, 0 means the child has not ended yet. A call that finds it ended also reaps it, and
// later calls get -1, which is false as well.
bool ServerProcess::running() const {
  return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

// Closing the pipes first gives a child that reads its input an end of file before the signal. The
// wait has no time limit, so a child that ignores SIGTERM blocks here. Every member is reset, so a
// second call does nothing.
void ServerProcess::stop() {
  if (to_child_ >= 0)
    ::close(std::exchange(to_child_, -1));
  if (from_child_ != nullptr)
    std::fclose(std::exchange(from_child_, nullptr));
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::string ServerProcess::read_line() {
  std::string line;
  char buffer[4096];
  // A line longer than the buffer arrives in pieces: 5000 characters come as 4095 and then 905.
  // The newline stays in the result; a result without one means the output ended.
  while (from_child_ != nullptr && std::fgets(buffer, sizeof buffer, from_child_)) {
    line += buffer;
    if (line.ends_with('\n'))
      break;
  }
  return line;
}

std::string ServerProcess::exchange(const std::string& line) {
  const std::string sent = line + "\n";
  // A short or failed write gives an empty string, as does an object without pipes, whose
  // descriptor is -1. The line itself must hold no newline, or the child would see two requests
  // and the replies would fall out of step.
  if (::write(to_child_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
    return {};
  return read_line();
}

}  // namespace tarnwick::testing
