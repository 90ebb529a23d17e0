// Spawning, reading and killing a crash test's child.
#include "tarnwick/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace tarnwick::testing {

// Starts argv[0], which must be a path since PATH is not searched, with its standard output on a
// pipe that the returned object reads. argv must not be empty.
std::expected<ChildProcess, std::string> ChildProcess::spawn(const std::vector<std::string>& argv) {
  // posix_spawn wants writable char pointers, hence the copy; args must not change once the
  // pointers are taken.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& arg : args)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int pipe_ends[2];
  // Close-on-exec keeps both ends out of the child; the copy made by dup2 on standard output does
  // not carry the flag.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int spawned = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return std::unexpected(std::string("spawn ") + argv[0] + ": " + std::strerror(spawned));
  }
  return ChildProcess(pid, pipe_ends[0]);
}

// The source is left with -1 in both members, so its destructor neither kills nor closes anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::exchange(other.output_, -1)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0)
    kill_and_wait();
  if (output_ >= 0)
    ::close(output_);
}

// Blocks until count bytes have arrived; a smaller result means the output ended or a read failed.
std::size_t ChildProcess::read_output(std::size_t count) {
  std::string buffer(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(output_, buffer.data() + got, count - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Returns the raw wait status, to be read with macros such as WIFSIGNALED.
int ChildProcess::kill_and_wait() {
  if (pid_ <= 0)
    return 0;  // reaped already: there is no process of ours to signal
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may be given to another process, so it is forgotten here.
  pid_ = -1;
  return status;
}

}  // namespace tarnwick::testing
