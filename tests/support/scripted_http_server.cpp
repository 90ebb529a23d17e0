// The scripted service's process: started with two pipes, ended by closing its
// input, which makes it leave.
#include "tarnwick/testing/scripted_http_server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tarnwick::testing {

ScriptedHttpServer::ScriptedHttpServer() {
  // A proxy set in the environment must not stand between the clients under
  // test and 127.0.0.1.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  int input[2], output[2];
  if (::pipe(input) != 0 || ::pipe(output) != 0)
    return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    ::close(input[0]);
    ::close(input[1]);
    ::close(output[0]);
    ::close(output[1]);
    ::execlp("python3", "python3", TARNWICK_SCRIPTED_HTTP_SERVER, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  to_server_ = input[1];
  from_server_ = ::fdopen(output[0], "r");
  char line[64] = {};
  if (from_server_ != nullptr && std::fgets(line, sizeof line, from_server_))
    port_ = std::atoi(line);
}

ScriptedHttpServer::~ScriptedHttpServer() {
  if (to_server_ >= 0)
    ::close(to_server_);
  if (from_server_ != nullptr)
    std::fclose(from_server_);
  if (pid_ > 0)
    ::waitpid(pid_, nullptr, 0);
}

std::string ScriptedHttpServer::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

json::Json ScriptedHttpServer::exchange(const json::Json& command) {
  const std::string line = json::dump(command) + "\n";
  if (::write(to_server_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return nullptr;
  std::string answer;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, from_server_)) {
    answer += buffer;
    if (!answer.empty() && answer.back() == '\n')
      break;
  }
  auto parsed = json::parse_strict(answer);
  return parsed ? *parsed : json::Json(nullptr);
}

void ScriptedHttpServer::script(const json::Json& replies) {
  exchange({{"script", replies}});
}

json::Json ScriptedHttpServer::requests() {
  return exchange({{"requests", true}})["requests"];
}

}  // namespace tarnwick::testing
