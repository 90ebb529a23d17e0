// Collects the engine's diagnostics for one test: installs a sink on
// construction and puts the previous one back when it goes.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/base/diagnostics.h"

namespace dorv::testing {

class DiagnosticCapture {
 public:
  DiagnosticCapture()
      : previous_(base::set_diagnostic_sink([this](std::string_view note) {
          std::lock_guard lock(mutex_);
          notes_.emplace_back(note);
        })) {}
  ~DiagnosticCapture() { base::set_diagnostic_sink(std::move(previous_)); }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  // The notes so far, and forgets them.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> notes_;
  base::DiagnosticSink previous_;
};

}  // namespace dorv::testing
