// The rich text calculator: text and style operations replayed into a
// sequence tracker (CRDT mode) or applied straight to the output rope
// (linear mode).
#include "dorv/internal/diff_calc/richtext_diff_calc.h"

#include <limits>

#include "calc_util.h"
#include "dorv/internal/oplog/oplog.h"
#include "richtext_history.h"

namespace dorv::internal {

using diff_calc_detail::fail_malformed;
using tracker::RichtextChunk;
using tracker::Tracker;

namespace {

// Turns one container's list operations into a rich text delta; a round runs start_tracking,
// apply_change for the operations, calculate_diff and then finish_this_round. In linear mode
// neighbouring edits gather in a pending run, which flush_linear_run writes to the delta before an
// edit that does not fit it and before the result is taken. In CRDT mode apply_crdt_op_to_tracker
// fills the kept tracker, and calculate_diff asks it for the difference between two versions and
// translates the items through push_tracker_delta_item. Style anchors in the tracker carry an
// index into a styles vector, so tracker and vector have to be reset, rebuilt and replaced
// together.
struct OpIdentity {
  common::ID id;
  common::Lamport lamport;
  common::IdFull full() const { return {id.peer, lamport, id.counter}; }
};

// A rich op may begin `start()` elements into its raw op, so counter and Lamport time shift by the
// same amount: raw counter 40, rich.lamport() 90 and start 3 give counter 43 and Lamport time 93.
OpIdentity identity_of(const RichOp& rich) {
  const auto start = static_cast<common::Counter>(rich.start());
  return {{rich.peer(), rich.raw_op().counter + start},
          rich.lamport() + static_cast<common::Lamport>(start)};
}

// The lowest position and length of a deletion run; none for a run below 0.
std::optional<std::pair<std::size_t, std::size_t>> deletion_range(const DeleteSpan& span) {
  const std::int64_t n = span.signed_len < 0 ? -span.signed_len : span.signed_len;
  // For a negative length `pos` is the highest element: pos 5 with signed_len -3 covers 5, 4 and
  // 3, so the lowest is 5 - 3 + 1 = 3 and the length is 3.
  const std::int64_t p = span.signed_len > 0 ? span.pos : span.pos + span.signed_len + 1;
  // Has to be tested before the cast to size_t, where a negative position would wrap to a huge
  // one. Callers report the empty result as malformed.
  if (p < 0)
    return std::nullopt;
  return std::pair{static_cast<std::size_t>(p), static_cast<std::size_t>(n)};
}

// The operation's own peer and counter go into the style, because a style end is later paired with
// its start through them.
SharedStyleOp style_of(const list_op::StyleStart& start, const OpIdentity& at) {
  return std::make_shared<const StyleOp>(
      StyleOp{at.lamport, at.id.peer, at.id.counter, start.key, start.value, start.info});
}

}  // namespace

RichtextDiffCalculator::RichtextDiffCalculator()
    : mode_(std::make_unique<std::variant<Crdt, Linear>>(Crdt{})) {}

// Linear state is replaced on each start, so nothing pending from an earlier round reaches the new
// delta. CRDT state is created anew just when the mode changes, which lets the tracker be reused
// between rounds.
CalcResult<void> RichtextDiffCalculator::start_tracking(OpLog&, const VersionVector& vv,
                                                        DiffMode mode) {
  if (mode == DiffMode::linear) {
    *mode_ = Linear{};
    return {};
  }
  if (!std::holds_alternative<Crdt>(*mode_))
    *mode_ = Crdt{};
  Crdt& crdt = std::get<Crdt>(*mode_);
  // A true result drops the style list and the seeded flag together: old anchor indexes and an old
  // seeding must not be taken for those of the tracker now being filled.
  if (crdt.kept.start_replay(vv)) {
    crdt.styles.clear();
    crdt.seeded = false;
  }
  return {};
}

// Linear mode takes the operations in the order given and does not look at `vv`. CRDT mode passes
// it to the kept tracker's prepare, which decides whether the operation goes in.
CalcResult<void> RichtextDiffCalculator::apply_change(OpLog& oplog, const RichOp& op,
                                                      const VersionVector* vv) {
  if (auto* linear = std::get_if<Linear>(mode_.get()))
    return apply_linear(oplog, *linear, op);
  Crdt& crdt = std::get<Crdt>(*mode_);
  // Seeding has to come before the first operation, since it empties the tracker and the style
  // list. The flag keeps it from running again over operations already replayed, and start_vv()
  // limits how much of the root is taken.
  if (!crdt.seeded && oplog.dag().is_shallow()) {
    if (auto r = seed_tracker_from_shallow_root(op.raw_op().container, oplog, crdt.kept.get(),
                                                crdt.styles, crdt.kept.start_vv());
        !r)
      return r;
    crdt.seeded = true;
  }
  // An operation that prepare turns down is skipped and counts as success.
  if (!crdt.kept.prepare(op, vv))
    return {};
  return apply_crdt_op_to_tracker(oplog, crdt.kept.get(), crdt.styles, op);
}

// Serves both apply_change and build_full_crdt_tracker, hence the tracker and styles as
// parameters. The tracker must already stand at the version the operation was made against,
// because the positions are read relative to its active elements.
CalcResult<void> RichtextDiffCalculator::apply_crdt_op_to_tracker(OpLog& oplog, Tracker& tracker,
                                                                  std::vector<TrackedStyle>& styles,
                                                                  const RichOp& rich) {
  const OpView op = rich.op();
  const InnerListOp* list = op->content.as_list();
  if (!list)
    return fail_malformed();
  const OpIdentity at = identity_of(rich);
  const bool shallow = oplog.dag().is_shallow();
  const std::size_t active = tracker.rope().len();
  // With a shallow history an insertion recorded past the active length is put at the end. With a
  // full history the position goes through unchanged.
  auto clamp = [&](std::size_t pos) { return shallow && pos > active ? active : pos; };

  if (const auto* insert = list->get<list_op::InsertText>()) {
    // Summed in 64 bits, so that a large start plus a length cannot wrap around and slip under the
    // limit.
    const std::uint64_t end = std::uint64_t{insert->unicode_start} + insert->unicode_len;
    if (end >= RichtextChunk::kMoveAnchor)
      return fail_malformed();
    return tracker.insert(
        at.full(), clamp(insert->pos),
        RichtextChunk::text(insert->unicode_start, static_cast<std::uint32_t>(end)));
  }
  if (const auto* del = list->get<DeleteSpanWithId>()) {
    const auto range = deletion_range(del->span);
    if (!range)
      return fail_malformed();
    const bool reverse = del->span.signed_len < 0;
    // With a full history the position is enough. With a shallow one it is used when targets_match
    // finds the named elements there; otherwise the elements are looked up by identity, wherever
    // they now stand.
    if (!shallow || range->second == 0 ||
        richtext_history::targets_match(tracker, del->id_start, range->first, range->second))
      return tracker.delete_range(at.id, del->id_start, range->first, range->second, reverse);
    return richtext_history::delete_by_identity(tracker, at.id, del->id_start, range->second,
                                                reverse);
  }
  if (const auto* start = list->get<list_op::StyleStart>()) {
    // The style is pushed before the anchor is made, so size() - 1 is its index. Later styles are
    // appended behind it, which keeps the indexes stored in the tracker valid.
    styles.push_back({style_of(*start, at), start->end});
    return tracker.insert(at.full(), clamp(start->start),
                          RichtextChunk::style_anchor(static_cast<std::uint32_t>(styles.size() - 1),
                                                      AnchorType::Start));
  }
  if (list->get<list_op::StyleEnd>()) {
    for (std::size_t k = styles.size(); k-- > 0;) {
      const StyleOp& style = *styles[k].op;
      // A style end carries the counter right after its start, from the same peer: a start at 7
      // pairs with an end at 8. The sum is widened to 64 bits so that + 1 cannot overflow.
      if (style.peer == at.id.peer && std::int64_t{style.cnt} + 1 == at.id.counter) {
        // The start anchor itself takes up one element. With start 2 and end 5, the start anchor
        // goes in at 2, what stood at 5 moves to 6, and the end anchor belongs at 5 + 1 = 6. The
        // minimum keeps it within the active length.
        return tracker.insert(
            at.full(), std::min<std::size_t>(active, std::size_t{styles[k].end} + 1),
            RichtextChunk::style_anchor(static_cast<std::uint32_t>(k), AnchorType::End));
      }
    }
    // None of the tracked styles is the start, so it is read from history and appended under a new
    // index. An empty result means that no start exists for this end.
    auto found = style_for_end_anchor(oplog, rich);
    if (!found)
      return std::unexpected(std::move(found.error()));
    if (!*found)
      return fail_malformed();
    styles.push_back(std::move(**found));
    return tracker.insert(at.full(),
                          std::min<std::size_t>(active, std::size_t{styles.back().end} + 1),
                          RichtextChunk::style_anchor(static_cast<std::uint32_t>(styles.size() - 1),
                                                      AnchorType::End));
  }
  return fail_malformed();
}

CalcResult<void> RichtextDiffCalculator::apply_linear(OpLog& oplog, Linear& linear,
                                                      const RichOp& rich) {
  const OpView op = rich.op();
  const InnerListOp* list = op->content.as_list();
  if (!list)
    return fail_malformed();
  const OpIdentity at = identity_of(rich);
  if (const auto* insert = list->get<list_op::InsertText>()) {
    const std::uint64_t end = std::uint64_t{insert->unicode_start} + insert->unicode_len;
    // The end just has to fit 32 bits here; the tighter limit of the CRDT path concerns tracker
    // chunks, and none is made.
    if (end > std::numeric_limits<std::uint32_t>::max())
      return fail_malformed();
    return insert_linear(
        oplog, linear, insert->pos,
        TypedRun{insert->unicode_start, static_cast<std::uint32_t>(end), at.full()});
  }
  if (const auto* del = list->get<DeleteSpanWithId>()) {
    const auto range = deletion_range(del->span);
    if (!range)
      return fail_malformed();
    return delete_linear(oplog, linear, range->first, range->second);
  }
  // Style anchors are written straight to the delta, so the pending run has to go first. Otherwise
  // the anchor's position would be applied to a rope that still lacks that edit.
  if (auto r = flush_linear_run(oplog, linear); !r)
    return r;
  if (const auto* start = list->get<list_op::StyleStart>()) {
    // Remembered for the matching end, which then needs no lookup in history.
    linear.last_style_start = TrackedStyle{style_of(*start, at), start->end};
    linear.diff.insert_value(start->start, RichtextStateChunk::new_style(
                                               linear.last_style_start->op, AnchorType::Start));
    return {};
  }
  if (list->get<list_op::StyleEnd>()) {
    std::optional<TrackedStyle> style = std::move(linear.last_style_start);
    // A moved-from optional still counts as filled, so it is reset by hand; the next style end
    // would otherwise find a hollow style here instead of searching history.
    linear.last_style_start.reset();
    if (!style) {
      auto found = style_for_end_anchor(oplog, rich);
      if (!found)
        return std::unexpected(std::move(found.error()));
      style = std::move(*found);
    }
    // The remembered start and the one from history pass the same test: same peer, and a counter
    // exactly one below the end's.
    if (!style || style->op->peer != at.id.peer ||
        std::int64_t{style->op->cnt} + 1 != at.id.counter)
      return fail_malformed();
    linear.diff.insert_value(std::size_t{style->end} + 1,
                             RichtextStateChunk::new_style(style->op, AnchorType::End));
    return {};
  }
  return fail_malformed();
}

CalcResult<void> RichtextDiffCalculator::insert_linear(OpLog& oplog, Linear& linear,
                                                       std::size_t pos, TypedRun text) {
  // Typing on at the run's end, its text next in the storage and its
  // identities continuing: the chunks the two would make merge into one.
  if (linear.run && linear.run->typed) {
    const TypedRun& typed = *linear.run->typed;
    // A run at position 10 with storage 100 to 104 and counter 50 is continued by text at position
    // 14 with storage from 104, counter 54 and a Lamport time 4 higher. If one of these differs,
    // the run is flushed and a new one begins.
    if (pos == linear.run->pos + typed.len() && typed.unicode_end == text.unicode_start &&
        typed.id.peer == text.id.peer && typed.id.lamport + typed.len() == text.id.lamport &&
        typed.id.counter + static_cast<common::Counter>(typed.len()) == text.id.counter) {
      linear.run->typed->unicode_end = text.unicode_end;
      return {};
    }
  }
  // A pending deletion also ends here: it came first, so it has to reach the rope before the
  // position of the new text means anything.
  if (auto r = flush_linear_run(oplog, linear); !r)
    return r;
  linear.run = LinearRun{pos, text, 0};
  return {};
}

// The pending run is either typed text or a deletion. A deletion that fits it changes the run in
// memory; one that does not flushes it and becomes the new run. A zero length leaves the run
// untouched.
CalcResult<void> RichtextDiffCalculator::delete_linear(OpLog& oplog, Linear& linear,
                                                       std::size_t pos, std::size_t len) {
  if (len == 0)
    return {};
  if (linear.run && linear.run->typed) {
    // Backspace over the end of what was just typed: it is never written.
    const std::size_t typed_from = linear.run->pos;
    const std::size_t typed_to = typed_from + linear.run->typed->len();
    // The deletion must end exactly where the typed text ends. Text at 10 to 15 with a deletion at
    // 13 of length 2 keeps its first 3 elements; a cut in the middle is not absorbed and becomes a
    // deletion of its own.
    if (pos >= typed_from && pos + len == typed_to) {
      if (pos == typed_from) {
        linear.run.reset();
      } else {
        TypedRun& typed = *linear.run->typed;
        typed.unicode_end = typed.unicode_start + static_cast<std::uint32_t>(pos - typed_from);
      }
      return {};
    }
  } else if (linear.run && pos <= linear.run->pos && linear.run->pos <= pos + len) {
    // A deletion that touches the place of the run's: one deletion from its
    // start, as long as both.
    linear.run->pos = pos;
    // The new position is counted in the text that already lacks the first deletion. With 2
    // elements gone at 5, deleting 4 from 3 takes 3 and 4 and two more behind the gap: 6 elements
    // from 3 in all.
    linear.run->deleted += len;
    return {};
  }
  if (auto r = flush_linear_run(oplog, linear); !r)
    return r;
  linear.run = LinearRun{pos, std::nullopt, len};
  return {};
}

CalcResult<void> RichtextDiffCalculator::flush_linear_run(OpLog& oplog, Linear& linear) {
  if (!linear.run)
    return {};
  // Taken out before it is written, so the pending state is empty even when making the chunk
  // fails.
  LinearRun run = std::move(*linear.run);
  linear.run.reset();
  if (!run.typed) {
    linear.diff.delete_range(run.pos, run.deleted);
    return {};
  }
  // The arena is read here and not at each insertion, so joined typing costs one slice and one
  // chunk, and text removed again by backspace is not read at all.
  auto chunk = TextChunk::try_make(
      oplog.arena().slice_by_unicode({run.typed->unicode_start, run.typed->unicode_end}),
      run.typed->id);
  if (!chunk)
    return fail_malformed();
  linear.diff.insert_value(run.pos, RichtextStateChunk(std::move(*chunk)));
  return {};
}

// Clears what belongs to a single linear round, so it has to follow calculate_diff, or the result
// is lost. In CRDT mode nothing is dropped: the tracker stays for the next round.
void RichtextDiffCalculator::finish_this_round() {
  if (auto* linear = std::get_if<Linear>(mode_.get())) {
    linear->diff = RichtextDelta();
    linear->last_style_start.reset();
    linear->run.reset();
  }
}

CalcResult<std::pair<InternalDiff, DiffMode>> RichtextDiffCalculator::calculate_diff(
    ContainerIdx idx, OpLog& oplog, const DiffCalcVersionInfo& info, const OnNewContainer&) {
  if (auto* linear = std::get_if<Linear>(mode_.get())) {
    // The last edits of the round may still sit in the run and would be missing from the result
    // without this.
    if (auto r = flush_linear_run(oplog, *linear); !r)
      return std::unexpected(std::move(r.error()));
    RichtextDelta out = std::move(linear->diff);
    // Assigned afresh, because a moved-from delta should not be built upon.
    linear->diff = RichtextDelta();
    return std::pair<InternalDiff, DiffMode>{InternalDiff::RichtextRaw{std::move(out)},
                                             DiffMode::linear};
  }
  Crdt& crdt = std::get<Crdt>(*mode_);
  crdt.kept.replayed_to(info.from_vv, info.to_vv);
  // The kept tracker answers a move in any direction between versions it
  // holds; only a shallow history, whose tracker is seeded from the root's
  // text, is rebuilt every time.
  if (oplog.dag().is_shallow() || !crdt.kept.answers(info.from_vv, info.to_vv)) {
    // The rebuilt tracker must hold the operations of both sides. If one version has peer 1 up to
    // 5 and the other has peer 2 up to 3, it is replayed up to both.
    const VersionVector both = diff_calc_detail::vv_union(info.from_vv, info.to_vv);
    auto rebuilt = build_full_crdt_tracker(idx, oplog, both);
    if (!rebuilt)
      return std::unexpected(std::move(rebuilt.error()));
    crdt.kept.replace(std::move(rebuilt->first), both);
    crdt.styles = std::move(rebuilt->second);
  }
  RichtextDelta rope;
  ChangeCursor changes(oplog.change_store());
  for (const tracker::CrdtRopeDelta& item : crdt.kept.get().diff(info.from_vv, info.to_vv)) {
    if (auto r = push_tracker_delta_item(rope, idx, oplog, changes, crdt.styles, item); !r)
      return std::unexpected(std::move(r.error()));
  }
  return std::pair<InternalDiff, DiffMode>{InternalDiff::RichtextRaw{std::move(rope)},
                                           DiffMode::checkout};
}

CalcResult<std::pair<std::unique_ptr<Tracker>, std::vector<TrackedStyle>>>
RichtextDiffCalculator::build_full_crdt_tracker(ContainerIdx idx, OpLog& oplog,
                                                const VersionVector& vv) {
  // Starts out with placeholder content; for a shallow history the seeding below replaces this
  // tracker with one that holds the root's content.
  auto tracker = std::make_unique<Tracker>(Tracker::new_with_unknown());
  std::vector<TrackedStyle> styles;
  if (oplog.dag().is_shallow()) {
    if (auto r = seed_tracker_from_shallow_root(idx, oplog, *tracker, styles, vv); !r)
      return std::unexpected(std::move(r.error()));
  }
  auto replayed = replay_container_ops_from_empty(
      idx, oplog, vv, [&](const VersionVector& at, const RichOp& op) -> CalcResult<void> {
        // Moves the tracker to the version the operation was made against, so that its positions
        // select the elements its author saw. Applying first would place concurrent edits wrongly.
        tracker->_checkout(at, false);
        return apply_crdt_op_to_tracker(oplog, *tracker, styles, op);
      });
  if (!replayed)
    return std::unexpected(std::move(replayed.error()));
  return std::pair{std::move(tracker), std::move(styles)};
}

// Retains and deletions pass through as lengths, with zero lengths dropped. Insertions need their
// content found first: placeholders in history, text in the arena, anchors in `styles`.
CalcResult<void> RichtextDiffCalculator::push_tracker_delta_item(
    RichtextDelta& rope, ContainerIdx idx, OpLog& oplog, ChangeCursor& changes,
    const std::vector<TrackedStyle>& styles, const tracker::CrdtRopeDelta& item) {
  if (const auto* retain = std::get_if<tracker::CrdtRopeRetain>(&item)) {
    if (retain->len > 0)
      rope.push_retain(retain->len);
    return {};
  }
  if (const auto* del = std::get_if<tracker::CrdtRopeDeleteItem>(&item)) {
    if (del->len > 0)
      rope.push_delete(del->len);
    return {};
  }
  const auto& insert = std::get<tracker::CrdtRopeInsert>(item);
  const RichtextChunk& chunk = insert.chunk;
  if (chunk.is_unknown())
    return richtext_history::push_unknown_text(rope, idx, oplog, changes, insert.id, chunk.len());
  if (chunk.is_move_anchor())
    return fail_malformed();
  if (chunk.is_text()) {
    // The output chunk carries a full identity, so text without a Lamport time cannot be
    // expressed.
    if (!insert.lamport)
      return fail_malformed();
    auto text = TextChunk::try_make(oplog.arena().slice_by_unicode({chunk.start(), chunk.end()}),
                                    {insert.id.peer, *insert.lamport, insert.id.counter});
    if (!text)
      return fail_malformed();
    rope.push_insert(RichtextStateChunk(std::move(*text)));
    return {};
  }
  const auto anchor = std::get<tracker::RichtextChunkValue::StyleAnchor>(chunk.value());
  // An index beyond the vector means that tracker and styles are out of step; the test keeps this
  // from becoming an out-of-bounds read.
  if (anchor.id >= styles.size())
    return fail_malformed();
  rope.push_insert(RichtextStateChunk::new_style(styles[anchor.id].op, anchor.anchor_type));
  return {};
}

}  // namespace dorv::internal
