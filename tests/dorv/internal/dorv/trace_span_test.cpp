// The document's trace spans: which spans an import, an export and a
// checkout run inside, nested in which order, and what each records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diagnostic_capture.h"
#include "import_fixture.h"

namespace dorv::internal {
namespace {

using encoding::ExportMode;
using test::Bytes;

// Records the notes that trace spans leave when they are entered and left, and compares the
// complete list with the expected one. Because the whole list is compared, an extra, missing or
// differently nested span fails the test just as a wrong field does. Documents and blobs are
// prepared outside the captured step, so that their own spans stay out of the list.
constexpr common::PeerID kA = 101;
constexpr common::PeerID kB = 202;

using Notes = std::vector<std::string>;

// The capture lives for the length of this call, so what step does falls inside it and earlier
// work does not. take() is read after step has returned, when the exit notes are there too.
Notes spans_of(const std::function<void()>& step) {
  testing::DiagnosticCapture spans(testing::DiagnosticCapture::Notes::spans);
  step();
  return spans.take();
}

TEST(DorvDocTraceSpans, ImportsRunInsideTheSpansOfTheirRoute) {
  const DorvDoc source = test::edited_doc(kA);
  const Bytes updates = test::export_of(source, ExportMode::updates({}));
  // Without its 22-byte header the body can be wrapped again under an older mode further down.
  const Bytes updates_body(updates.begin() + 22, updates.end());
  const DorvDoc doc = test::new_doc(kB);

  // An enter note shows the span's fields in braces, empty if it has none; an exit note shows the
  // name alone.
  EXPECT_EQ(
      spans_of([&] { test::import_ok(doc, updates); }),
      (Notes{"enter _import_with{}", "enter import_changes_and_apply_delta_to_state_if_needed{}",
             "exit import_changes_and_apply_delta_to_state_if_needed", "exit _import_with"}));
  // A refused older mode still runs inside its spans.
  EXPECT_EQ(spans_of([&] {
              // The older mode takes another route, whose span records the receiving document's
              // peer. That span's name ends in a space, which is why its exit note does too.
              test::import_error(doc,
                                 test::md5_blob(encoding::EncodeMode::OutdatedRle, updates_body));
            }),
            (Notes{"enter _import_with{}", "enter Import updates {peer=202}",
                   "enter update_oplog_and_apply_delta_to_state_if_needed{}",
                   "exit update_oplog_and_apply_delta_to_state_if_needed", "exit Import updates ",
                   "exit _import_with"}));
}

TEST(DorvDocTraceSpans, ExportsRecordTheirModeAndCheckoutsWhatTheyWereAsked) {
  const DorvDoc doc = test::edited_doc(kA);
  const Frontiers latest = doc->oplog->lock()->frontiers();
  // The expected notes are built from the same debug text, so this test does not depend on how
  // frontiers are printed.
  const std::string at = to_debug_string(latest);

  EXPECT_EQ(spans_of([&] { test::snapshot_of(doc); }),
            (Notes{"enter export{mode=Snapshot}", "exit export"}));
  // The trimming export moves the state to its start and back: two checkouts
  // inside its spans (the start being the latest version here, both go there).
  const ExportMode shallow{ExportMode::ShallowSnapshot{latest}};
  // Both options are false for the checkouts made by the export itself, unlike the direct call
  // below, which passes true for both.
  const std::string quiet_checkout = "enter _checkout_without_emitting{frontiers=" + at +
                                     " to_shrink_frontiers=false to_commit_then_renew=false}";
  EXPECT_EQ(
      spans_of([&] { test::export_of(doc, shallow); }),
      (Notes{"enter export{mode=ShallowSnapshot(" + at + ")}", "enter export_shallow_snapshot{}",
             quiet_checkout, "exit _checkout_without_emitting", quiet_checkout,
             "exit _checkout_without_emitting", "exit export_shallow_snapshot", "exit export"}));

  const common::InternalString origin("checkout");
  EXPECT_EQ(spans_of([&] {
              // The barrier is entered here because _checkout_without_emitting is called directly.
              doc->with_barrier([&] { return doc._checkout_without_emitting(latest, true, true); });
            }),
            (Notes{"enter _checkout_without_emitting{frontiers=" + at +
                       " to_shrink_frontiers=true to_commit_then_renew=true}",
                   "exit _checkout_without_emitting"}));
  EXPECT_EQ(spans_of([&] {
              // The span records the peer and the flag as label; the origin and the trigger kind
              // do not appear in it. No inner checkout span is expected, as the document already
              // shows its latest version.
              doc->with_barrier([&] {
                return doc._checkout_to_latest_without_commit_with_event(true, origin,
                                                                         TriggerKind::checkout);
              });
            }),
            (Notes{"enter CheckoutToLatest{peer=101 label=true}", "exit CheckoutToLatest"}));
}

}  // namespace
}  // namespace dorv::internal
