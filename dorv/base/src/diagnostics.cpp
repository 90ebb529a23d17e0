// The process-wide sinks of diagnostics, informational notes and trace spans. The sink is kept
// behind a shared handle so a note is delivered outside the lock: a sink that installs another
// sink, or is slow, blocks no other thread's notes.
#include "dorv/base/diagnostics.h"

#include "dorv/base/trace_span.h"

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

SinkSlot& info_slot() {
  static SinkSlot* slot = new SinkSlot();  // lives for the whole process
  return *slot;
}

SinkSlot& span_slot() {
  static SinkSlot* slot = new SinkSlot();  // lives for the whole process
  return *slot;
}

DiagnosticSink install(SinkSlot& slot, DiagnosticSink sink) {
  auto next = sink ? std::make_shared<const DiagnosticSink>(std::move(sink)) : nullptr;
  std::shared_ptr<const DiagnosticSink> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.sink, std::move(next));
  }
  return previous ? *previous : DiagnosticSink();
}

std::shared_ptr<const DiagnosticSink> current(SinkSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.sink;
}

}  // namespace

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) {
  return install(slot(), std::move(sink));
}

void diagnose(std::string_view note) {
  if (const auto sink = current(slot())) {
    (*sink)(note);
  }
}

DiagnosticSink set_info_sink(DiagnosticSink sink) {
  return install(info_slot(), std::move(sink));
}

bool info_enabled() {
  return current(info_slot()) != nullptr;
}

void info(std::string_view note) {
  if (const auto sink = current(info_slot())) {
    (*sink)(note);
  }
}

DiagnosticSink set_span_sink(DiagnosticSink sink) {
  return install(span_slot(), std::move(sink));
}

bool spans_enabled() {
  return current(span_slot()) != nullptr;
}

namespace detail {

void span_note(std::string_view note) {
  if (const auto sink = current(span_slot())) {
    (*sink)(note);
  }
}

}  // namespace detail

}  // namespace dorv::base
