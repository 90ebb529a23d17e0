// A window shell stand-in for the bridge: tasks for the main thread run at
// once on the calling thread, scripts are recorded per window.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/platform/bridge/page_bridge.h"

namespace tarnwick::platform::bridge::testing {

class FakePageHost final : public PageHost {
 public:
  void run_on_main(std::function<void()> task) override { task(); }
  void run_script(std::string_view label, const std::string& script) override {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(std::string(label), script);
  }
  std::vector<std::pair<std::string, std::string>> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> scripts_;
};

}  // namespace tarnwick::platform::bridge::testing
