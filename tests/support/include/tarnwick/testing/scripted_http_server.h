// Runs scripted_http_server.py on 127.0.0.1 for one test suite: scripts its
// replies and reads back the requests it received.
#pragma once

#include <sys/types.h>
#include <string>

#include "tarnwick/json/json.h"

namespace tarnwick::testing {

class ScriptedHttpServer {
 public:
  ScriptedHttpServer();
  ~ScriptedHttpServer();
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

  pid_t pid_ = -1;
  int to_server_ = -1;
  std::FILE* from_server_ = nullptr;
  int port_ = 0;
};

}  // namespace tarnwick::testing
