// A test fixture that points the client at a fresh fake service with short
// time limits, and reads back what the service received.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tarnwick/github/settings.h"
#include "tarnwick/testing/scripted_http_server.h"

namespace tarnwick::github::testing {

using json::Json;

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<tarnwick::testing::ScriptedHttpServer>();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_ && server_->running()) << "python3 could not start the fake service";
    Settings test_settings;
    test_settings.api_base = server_->base();
    test_settings.web_base = server_->base();
    test_settings.connect_timeout = std::chrono::seconds(2);
    test_settings.low_speed_time = std::chrono::seconds(1);
    configure(test_settings);
  }

  static tarnwick::testing::ScriptedHttpServer& server() { return *server_; }

  // The value of a request's header, or null when it was not sent.
  static Json header(const Json& request, std::string_view name) {
    for (const auto& pair : request["headers"]) {
      std::string key = pair[0].get<std::string>();
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return pair[1];
    }
    return nullptr;
  }

  // A JSON reply with the given status.
  static Json reply(int status, const Json& body) {
    return {{"status", status},
            {"headers", {{"Content-Type", "application/json"}}},
            {"body", json::dump(body)}};
  }

  static inline std::unique_ptr<tarnwick::testing::ScriptedHttpServer> server_;
};

}  // namespace tarnwick::github::testing
