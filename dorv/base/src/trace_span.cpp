// The notes a span hands the span sink (diagnostics.cpp keeps the sink).
#include "dorv/base/trace_span.h"

namespace dorv::base {

void TraceSpan::enter(const std::string& fields) const {
  detail::span_note("enter " + std::string(name_) + "{" + fields + "}");
}

TraceSpan::~TraceSpan() {
  if (open_) {
    detail::span_note("exit " + std::string(name_));
  }
}

}  // namespace dorv::base
