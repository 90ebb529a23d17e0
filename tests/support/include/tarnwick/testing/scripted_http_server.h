// Runs scripted_http_server.py on 127.0.0.1 for one test suite: scripts its
// replies and reads back the requests it received.
#pragma once

#include <string>

#include "tarnwick/json/json.h"
#include "tarnwick/testing/server_process.h"

namespace tarnwick::testing {

class ScriptedHttpServer {
 public:
  ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string base() const;

  // Replaces the replies, keyed "GET /user", and forgets earlier requests.
  void script(const json::Json& replies);
  // The requests received since the last script, oldest first.
  json::Json requests();

 private:
  json::Json exchange(const json::Json& command);

  ServerProcess process_;
  int port_ = 0;
};

}  // namespace tarnwick::testing
