// Named spans around the engine's long steps (imports, exports, checkouts),
// for the application's trace log: a span tells which step a slow or failing
// operation was in, and what it was asked. Spans carry no behaviour. Each
// span hands an "enter" note with its recorded fields when it opens and an
// "exit" note when it closes to the span sink the application installed;
// without a sink a span costs one check and its fields are never composed.
//
// Notes read "enter NAME{FIELDS}" (the braces empty when nothing is
// recorded) and "exit NAME". The sink follows the rules of the diagnostics
// sink: any thread, possibly under a store's lock, never calling back into
// the engine.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "dorv/base/diagnostics.h"

namespace dorv::base {

// Installs the span sink (an empty function drops spans again) and returns
// the previous one.
DiagnosticSink set_span_sink(DiagnosticSink sink);
bool spans_enabled();

namespace detail {
// Hands one note to the current span sink.
void span_note(std::string_view note);
}  // namespace detail

class TraceSpan {
 public:
  explicit TraceSpan(std::string_view name) : TraceSpan(name, [] { return std::string(); }) {}

  // `fields` composes the recorded fields ("key=value key=value"); it is
  // called only when a sink takes spans.
  template <std::invocable Fields>
  TraceSpan(std::string_view name, Fields&& fields) : name_(name), open_(spans_enabled()) {
    if (open_) {
      enter(std::string(fields()));
    }
  }

  ~TraceSpan();
  TraceSpan(const TraceSpan&) = delete;
  TraceSpan& operator=(const TraceSpan&) = delete;

 private:
  void enter(const std::string& fields) const;

  std::string_view name_;  // a literal: spans are named in the code
  bool open_;
};

}  // namespace dorv::base
