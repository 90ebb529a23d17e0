// The rich text calculator's history lookups: a style end's start, text that
// the tracker holds only as placeholder content, and the shallow root's text
// as the tracker's seed.
#include "richtext_history.h"

#include <algorithm>
#include <map>

#include "calc_util.h"
#include "dorv/internal/diff_calc/richtext_diff_calc.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {

using diff_calc_detail::fail_malformed;
using tracker::RichtextChunk;
using tracker::Tracker;

namespace {

// Resolves by identity what the tracker or a position alone cannot answer.
// seed_tracker_from_shallow_root fills a fresh tracker with style anchors and with placeholders
// for the root's text; when a placeholder turns up in a diff, push_unknown_text reads its text
// back, from the history cache below the shallow start and from the changes after it. Deletions
// are checked with targets_match and, where position and identity disagree, carried out by
// delete_by_identity. style_for_end_anchor finds a style through its start operation, first in the
// change store and then in the shallow root.
common::Counter shallow_start_of(const OpLog& oplog, common::PeerID peer) {
  return oplog.dag().is_shallow() ? oplog.dag().shallow_root_vv().get(peer).value_or(0) : 0;
}

}  // namespace

namespace richtext_history {

// Compares whole spans instead of single elements. For target counter 20 and length 5, a span from
// 20 with 3 elements followed by one from 23 with 2 or more matches; a gap, another peer or the
// end of the rope does not.
bool targets_match(const Tracker& tracker, common::ID target, std::size_t pos, std::size_t len) {
  std::int64_t counter = target.counter;
  while (len > 0) {
    const auto span = tracker.rope().active_real_span_at(pos);
    if (!span || span->first.peer != target.peer || span->first.counter != counter)
      return false;
    const std::size_t take = std::min<std::size_t>(len, span->second);
    // An empty span would leave `len` unchanged and the loop would not end.
    if (take == 0)
      return false;
    pos += take;
    counter += static_cast<std::int64_t>(take);
    len -= take;
  }
  return true;
}

CalcResult<void> delete_by_identity(Tracker& tracker, common::ID op_id, common::ID target,
                                    std::size_t len, bool reverse) {
  struct Piece {
    common::Counter counter;
    std::size_t pos;
    std::size_t len;
  };
  const std::int64_t lo = target.counter;
  const std::int64_t hi = lo + static_cast<std::int64_t>(len);
  // Pieces are gathered in one walk and deleted afterwards, since a deletion changes the tree
  // under the iterator and the positions being summed.
  std::vector<Piece> pieces;
  std::size_t pos = 0;
  auto walk = tracker.rope().tree().iter();
  while (auto span = walk.next()) {
    const std::size_t n = span->activated_len();
    // A span without active length takes no room in the positions and has nothing left to delete.
    if (n == 0)
      continue;
    // A span's true identities run on from its first element's.
    const common::ID first = span->real_id_at(0);
    if (first.peer == target.peer) {
      // The overlap of the span with the target range. A span of 6 elements from counter 8 against
      // target 10 with length 3 gives 10 to 13, which begins 2 elements into the span.
      const std::int64_t s = std::max<std::int64_t>(first.counter, lo);
      const std::int64_t e =
          std::min<std::int64_t>(first.counter + static_cast<std::int64_t>(n), hi);
      if (s < e) {
        pieces.push_back({static_cast<common::Counter>(s),
                          pos + static_cast<std::size_t>(s - first.counter),
                          static_cast<std::size_t>(e - s)});
      }
    }
    pos += n;
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.counter < b.counter; });
  if (!reverse) {
    std::size_t deleted = 0;
    for (const Piece& p : pieces) {
      // Each piece gets the operation counter that matches its place in the target range: with
      // operation counter 30 and target 10, a piece from 14 is deleted as 34. Elements that are no
      // longer active leave gaps in these counters.
      const common::ID id{op_id.peer, op_id.counter + (p.counter - target.counter)};
      if (auto r =
              tracker.delete_range(id, {target.peer, p.counter}, p.pos - deleted, p.len, false);
          !r)
        return r;
      deleted += p.len;
    }
    return {};
  }
  // A backward deletion goes from the highest counter down. Relying on the same document order,
  // what is already gone lies behind the next piece, so its position needs no shift.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    // Offsets count from the top of the range. Target 10 with length 5 ends at 15: a piece at 14
    // of length 1 gets 15 - 14 - 1 = 0, and a piece at 10 of length 3 gets 15 - 10 - 3 = 2.
    const common::ID id{op_id.peer,
                        op_id.counter + static_cast<common::Counter>(
                                            hi - it->counter - static_cast<std::int64_t>(it->len))};
    if (auto r = tracker.delete_range(id, {target.peer, it->counter}, it->pos, it->len, true); !r)
      return r;
  }
  return {};
}

CalcResult<void> push_unknown_text(RichtextDelta& rope, ContainerIdx idx, OpLog& oplog,
                                   ChangeCursor& changes, common::ID id, std::size_t len) {
  if (id.peer == std::numeric_limits<common::PeerID>::max())
    return fail_malformed();
  const std::int64_t first = id.counter;
  const std::int64_t last = first + static_cast<std::int64_t>(len);
  const std::int64_t shallow_start = shallow_start_of(oplog, id.peer);
  // The range is split at the shallow start. Counters 5 to 12 with a start of 8 take 5 to 8 from
  // the history cache and 8 to 12 from the changes.
  if (first < shallow_start) {
    const common::IdSpan span{id.peer,
                              {static_cast<common::Counter>(first),
                               static_cast<common::Counter>(std::min(last, shallow_start))}};
    // The lock lasts as long as the lambda, so it is not held while the chunks are pushed and the
    // changes are read.
    auto chunks = [&] {
      auto cache = oplog.history_cache().lock();
      return cache->find_text_chunks_in(idx, span);
    }();
    if (!chunks)
      return std::unexpected(std::move(chunks.error()));
    for (RichtextStateChunk& chunk : *chunks)
      rope.push_insert(std::move(chunk));
  }
  const std::int64_t from = std::max(first, shallow_start);
  if (from >= last)
    return {};
  std::int64_t covered = from;
  // The pieces of consecutive operations mostly continue each other: they
  // are joined here, as the rope would join them, and pushed as one.
  std::optional<TextChunk> run;
  auto push_run = [&] {
    if (run)
      rope.push_insert(RichtextStateChunk(std::move(*run)));
    run.reset();
  };
  for (std::int64_t at = from; at < last;) {
    const std::optional<BlockChangeRef> ref =
        changes.get({id.peer, static_cast<common::Counter>(at)});
    // A missing change ends the reading early; the test of `covered` after the loop then reports
    // the shortfall.
    if (!ref)
      break;
    const Change& change = ref->change();
    // Jumps to the end of the whole change, so the next lookup asks for the one that follows it.
    at = change.end_counter();
    for (const Op& op : change.ops) {
      if (op.container != idx || op.end_counter() <= from || op.counter >= last)
        continue;
      // Cuts the operation to the wanted range: one from 10 to 20, asked for 12 to 17, is sliced
      // from 2 to 7. An operation wanted whole is used as it is, without a slice.
      const std::size_t cut_from =
          op.counter < from ? static_cast<std::size_t>(from - op.counter) : 0;
      const std::size_t cut_to =
          static_cast<std::size_t>(std::min<std::int64_t>(last, op.end_counter()) - op.counter);
      std::optional<Op> cut;
      if (cut_from > 0 || cut_to < op.atom_len())
        cut = op.slice(cut_from, cut_to);
      const Op& piece = cut ? *cut : op;
      const InnerListOp* list = piece.content.as_list();
      const auto* insert = list ? list->get<list_op::InsertText>() : nullptr;
      // Placeholder elements stand for text, so another kind of operation within their range
      // contradicts the tracker.
      if (!insert)
        return fail_malformed();
      // Within a change the Lamport time rises with the counter: a change at counter 10 and
      // Lamport time 50 gives a piece at counter 13 the time 53.
      const common::Lamport lamport =
          change.lamport + static_cast<common::Lamport>(piece.counter - change.id.counter);
      auto text = TextChunk::try_make(insert->slice, {id.peer, lamport, piece.counter});
      if (!text)
        return fail_malformed();
      if (run && run->can_merge(*text)) {
        run->merge_right(*text);
      } else {
        push_run();
        run = std::move(*text);
      }
      covered = std::max<std::int64_t>(covered, piece.end_counter());
    }
  }
  push_run();
  // Falling short of the end is an error, because the delta would otherwise hold fewer elements
  // than the tracker counted.
  if (covered < last)
    return fail_malformed();
  return {};
}

}  // namespace richtext_history

// An empty optional means that no start was found and is kept apart from a failed lookup. Both
// callers report it as malformed.
CalcResult<std::optional<TrackedStyle>> RichtextDiffCalculator::style_for_end_anchor(
    OpLog& oplog, const RichOp& rich) {
  const common::Counter end_counter =
      rich.raw_op().counter + static_cast<common::Counter>(rich.start());
  // The start sits one counter below the end, so an end at counter 0 cannot have one.
  if (end_counter <= 0)
    return std::optional<TrackedStyle>();
  const common::ID start_id{rich.peer(), end_counter - 1};
  if (auto ref = oplog.change_store().get_change(start_id)) {
    const Change& change = ref->change();
    // A change that begins above the wanted counter does not contain it; the search then goes on
    // to the shallow root.
    if (start_id.counter >= change.id.counter) {
      if (auto op = ref->get_op_with_counter(start_id.counter)) {
        const InnerListOp* list = op->op().content.as_list();
        const auto* start = list ? list->get<list_op::StyleStart>() : nullptr;
        // The operation must begin at this counter and be a style start. One that merely spans the
        // counter does not count.
        if (!start || op->op().counter != start_id.counter)
          return std::optional<TrackedStyle>();
        const common::Lamport lamport =
            change.lamport + static_cast<common::Lamport>(start_id.counter - change.id.counter);
        return std::optional<TrackedStyle>(TrackedStyle{
            std::make_shared<const StyleOp>(StyleOp{lamport, start_id.peer, start_id.counter,
                                                    start->key, start->value, start->info}),
            start->end});
      }
    }
  }
  auto cache = oplog.history_cache().lock();
  auto found = cache->find_text_style_end_in_shallow_root(rich.raw_op().container, start_id);
  if (!found)
    return std::unexpected(std::move(found.error()));
  if (!*found)
    return std::optional<TrackedStyle>();
  return std::optional<TrackedStyle>(TrackedStyle{std::make_shared<const StyleOp>((*found)->first),
                                                  static_cast<std::uint32_t>((*found)->second)});
}

CalcResult<void> RichtextDiffCalculator::seed_tracker_from_shallow_root(
    ContainerIdx idx, OpLog& oplog, Tracker& tracker, std::vector<TrackedStyle>& styles,
    const VersionVector& vv) {
  // A plain tracker without the initial placeholder content, so that positions count from the
  // start of the root's own content.
  tracker = Tracker();
  styles.clear();
  // The root's state holds the start's own operations, which the history
  // replays after, not the version just before the start.
  const AppDag& dag = oplog.dag();
  VersionVector seed = dag.frontiers_to_vv(dag.shallow_root_frontiers())
                           .value_or(VersionVector::from_im_vv(dag.shallow_root_vv()));
  // If the wanted version lies below the root's, the seed shrinks to it, so the tracker does not
  // claim operations beyond that version.
  if (diff_calc_detail::vv_less(vv, seed))
    seed = vv;

  auto chunks = [&] {
    auto cache = oplog.history_cache().lock();
    return cache->find_text_chunks_in_shallow_root_order(idx);
  }();
  if (!chunks)
    return std::unexpected(std::move(chunks.error()));

  struct Item {
    common::IdFull id;
    RichtextChunk content;
    std::size_t doc_index;
  };
  std::vector<Item> items;
  std::map<common::ID, std::uint32_t> style_index;
  for (const RichtextStateChunk& chunk : *chunks) {
    if (const TextChunk* text = chunk.text()) {
      const common::IdFull id = text->id();
      // Elements at or above the seed version are left out. Text from counter 10 with length 5 and
      // a seed of 12 gives 2 placeholders; a seed of 9 gives -1, which is clamped to 0 and
      // skipped.
      const std::int64_t below = std::int64_t{seed.get_clamped(id.peer)} - id.counter;
      const std::int64_t take = std::clamp<std::int64_t>(below, 0, text->unicode_len());
      if (take > 0)
        items.push_back(
            {id, RichtextChunk::unknown(static_cast<std::uint32_t>(take)), items.size()});
      continue;
    }
    const StyleAnchor& anchor = *chunk.anchor();
    const StyleOp& style = *anchor.style;
    const bool end = anchor.anchor_type == AnchorType::End;
    // The end anchor is the operation after the start, so its counter, and below its Lamport time,
    // is one higher. An anchor can thus be left out while its partner goes in.
    const common::Counter counter = style.cnt + (end ? 1 : 0);
    if (counter >= seed.get_clamped(style.peer))
      continue;
    // Both anchors of a style share one entry in `styles`; the first of them to appear creates it.
    auto [it, fresh] =
        style_index.try_emplace(style.id(), static_cast<std::uint32_t>(styles.size()));
    if (fresh)
      styles.push_back({anchor.style, 0});
    items.push_back({{style.peer, style.lamport + (end ? 1u : 0u), counter},
                     RichtextChunk::style_anchor(it->second, anchor.anchor_type),
                     items.size()});
  }
  // Inserted by id, each at the length of what precedes it in document
  // order among the items already in (a Fenwick tree over document order).
  std::vector<std::size_t> fenwick(items.size() + 1, 0);
  // Indexes are shifted by one because 0 ends the downward walk in `before`. i & (~i + 1) is the
  // lowest set bit: adding it climbs to the next sum that covers the item, and subtracting it
  // steps to the range in front.
  auto add = [&](std::size_t i, std::size_t n) {
    for (++i; i < fenwick.size(); i += i & (~i + 1))
      fenwick[i] += n;
  };
  auto before = [&](std::size_t i) {
    std::size_t sum = 0;
    for (; i > 0; i -= i & (~i + 1))
      sum += fenwick[i];
    return sum;
  };
  std::vector<Item> by_id = items;
  std::sort(by_id.begin(), by_id.end(), [](const Item& a, const Item& b) {
    return common::ID{a.id.peer, a.id.counter} < common::ID{b.id.peer, b.id.counter};
  });
  for (const Item& item : by_id) {
    // Suppose one peer's items in document order have counter 7 (length 3), counter 2 (length 4)
    // and counter 9 (length 1). They go in as 2, 7, 9: the first at 0, the second at 0 in front of
    // it, and the third at 3 + 4 = 7.
    tracker._insert_inner(before(item.doc_index), item.content, item.id, false);
    add(item.doc_index, item.content.len());
  }
  // Set once the content is in, so that the tracker's version matches what it holds before
  // operations are replayed on top.
  tracker.set_versions(seed);
  return {};
}

}  // namespace dorv::internal
