// The process-wide diagnostics sink. The sink is kept behind a shared handle
// so a note is delivered outside the lock: a sink that installs another sink,
// or is slow, blocks no other thread's notes.
#include "dorv/base/diagnostics.h"

#include <memory>
#include <mutex>
#include <utility>

namespace dorv::base {
namespace {

struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<const DiagnosticSink> sink;
};

SinkSlot& slot() {
  static SinkSlot* slot = new SinkSlot();  // lives for the whole process
  return *slot;
}

}  // namespace

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) {
  auto next = sink ? std::make_shared<const DiagnosticSink>(std::move(sink)) : nullptr;
  std::shared_ptr<const DiagnosticSink> previous;
  {
    std::lock_guard lock(slot().mutex);
    previous = std::exchange(slot().sink, std::move(next));
  }
  return previous ? *previous : DiagnosticSink();
}

void diagnose(std::string_view note) {
  std::shared_ptr<const DiagnosticSink> sink;
  {
    std::lock_guard lock(slot().mutex);
    sink = slot().sink;
  }
  if (sink) {
    (*sink)(note);
  }
}

}  // namespace dorv::base
