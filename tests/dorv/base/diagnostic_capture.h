// Collects the engine's diagnostics (or its informational notes, or its
// trace spans' notes) for one test: installs a sink on construction and puts the previous one back
// when it goes.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/base/diagnostics.h"
#include "dorv/base/trace_span.h"

namespace dorv::testing {

class DiagnosticCapture {
 public:
  enum class Notes { damage, info, spans };

  explicit DiagnosticCapture(Notes which = Notes::damage)
      : which_(which), previous_(install(which, [this](std::string_view note) {
          std::lock_guard lock(mutex_);
          notes_.emplace_back(note);
        })) {}
  ~DiagnosticCapture() { install(which_, std::move(previous_)); }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  // The notes so far, and forgets them.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
  }

 private:
  static base::DiagnosticSink install(Notes which, base::DiagnosticSink sink) {
    switch (which) {
      case Notes::damage:
        return base::set_diagnostic_sink(std::move(sink));
      case Notes::info:
        return base::set_info_sink(std::move(sink));
      case Notes::spans:
        return base::set_span_sink(std::move(sink));
    }
    return {};
  }

  Notes which_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
  base::DiagnosticSink previous_;
};

}  // namespace dorv::testing
