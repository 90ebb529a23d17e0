// Trace spans: an "enter" note with the recorded fields and an "exit" note,
// nested spans closing in reverse order; without a sink nothing is composed.
#include "dorv/base/trace_span.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diagnostic_capture.h"

namespace dorv::base {
namespace {

using Notes = std::vector<std::string>;

TEST(DorvTraceSpans, SpansNestAndRecordTheirFields) {
  testing::DiagnosticCapture damage;
  testing::DiagnosticCapture spans(testing::DiagnosticCapture::Notes::spans);
  EXPECT_TRUE(spans_enabled());
  {
    const TraceSpan outer("export", [] { return std::string("mode=Snapshot"); });
    const TraceSpan inner("export_shallow_snapshot");
  }
  EXPECT_EQ(spans.take(), (Notes{"enter export{mode=Snapshot}", "enter export_shallow_snapshot{}",
                                 "exit export_shallow_snapshot", "exit export"}));
  EXPECT_TRUE(damage.take().empty());
}

TEST(DorvTraceSpans, WithoutASinkTheFieldsAreNeverComposed) {
  const DiagnosticSink previous = set_span_sink({});
  EXPECT_FALSE(spans_enabled());
  int composed = 0;
  {
    const TraceSpan span("CheckoutToLatest", [&] {
      ++composed;
      return std::string("peer=1");
    });
  }
  EXPECT_EQ(composed, 0);
  set_span_sink(previous);
}

// A span opened while no sink took spans stays quiet when one is installed
// before it closes: no "exit" without its "enter".
TEST(DorvTraceSpans, ASpanOpenedWithoutASinkNeverReportsItsExit) {
  const DiagnosticSink previous = set_span_sink({});
  std::optional<TraceSpan> span;
  span.emplace("_import_with");
  {
    testing::DiagnosticCapture spans(testing::DiagnosticCapture::Notes::spans);
    span.reset();
    EXPECT_TRUE(spans.take().empty());
  }
  set_span_sink(previous);
}

}  // namespace
}  // namespace dorv::base
