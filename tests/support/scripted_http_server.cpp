// The scripted service's process, asked over its standard input and output.
#include "tarnwick/testing/scripted_http_server.h"

#include <cstdlib>
#include <utility>

namespace tarnwick::testing {

ScriptedHttpServer::ScriptedHttpServer() {
  // A proxy set in the environment must not stand between the clients under
  // test and 127.0.0.1.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  auto process = ServerProcess::spawn({"python3", TARNWICK_SCRIPTED_HTTP_SERVER}, true);
  if (!process)
    return;
  process_ = std::move(*process);
  port_ = std::atoi(process_.read_line().c_str());
}

std::string ScriptedHttpServer::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

json::Json ScriptedHttpServer::exchange(const json::Json& command) {
  auto parsed = json::parse_strict(process_.exchange(json::dump(command)));
  return parsed ? *parsed : json::Json(nullptr);
}

void ScriptedHttpServer::script(const json::Json& replies) {
  exchange({{"script", replies}});
}

json::Json ScriptedHttpServer::requests() {
  return exchange({{"requests", true}})["requests"];
}

}  // namespace tarnwick::testing
