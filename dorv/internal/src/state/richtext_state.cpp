/*
 * Holds a text either as a flat list of chunks in a loader or as a tree, and reads from whichever
 * is present. Positions are entity indexes, in which a style anchor takes a place just as a
 * character does. A difference is first tried as a plain append to the loader; otherwise the state
 * moves to its tree form and the difference is applied by building a new tree or by editing the
 * old one step by step. Local operations go to the tree directly. validate_diff makes a dry run
 * and returns errors, whereas the applying methods panic on a difference that does not fit, and
 * apply_diff does not call it.
 */
#include "dorv/internal/state/richtext_state.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

#include "dorv/base/panic.h"
#include "local_ops.h"

namespace dorv::internal::state {

namespace {

const RichtextDelta& delta_of(const InternalDiff& diff) {
  const auto* raw = diff.get<InternalDiff::RichtextRaw>();
  if (!raw)
    base::panic("broken invariant: a text state was given a difference of another kind");
  return raw->delta;
}

bool is_anchor(const RichtextStateChunk& e) {
  return e.is_style();
}

bool is_start_anchor(const RichtextStateChunk& e) {
  return e.anchor() && e.anchor()->anchor_type == AnchorType::Start;
}

// Stops at the largest value, so that a huge product still compares as huge in rebuild_pays_off
// instead of wrapping to a small one.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

common::DorvError refuse(const std::string& message) {
  return common::DorvError::Unknown{common::format_internal_error_message(message)};
}

}  // namespace

// Records a style's range when its End arrives, so the Start must have been pushed before. The
// range is half-open and takes in both anchors: Start at 0, "ab" at 1 and 2, End at 3 gives 0 to
// 4.
void RichtextStateLoader::push(RichtextStateChunk elem) {
  if (const StyleAnchor* anchor = elem.anchor()) {
    if (anchor->anchor_type == AnchorType::Start) {
      start_anchor_pos_.insert_or_assign(anchor->style->id(), entity_index_);
    } else {
      const auto it = start_anchor_pos_.find(anchor->style->id());
      if (it == start_anchor_pos_.end())
        base::panic("Style start not found");
      style_ranges_.push_back({anchor->style, it->second, entity_index_ + 1});
      start_anchor_pos_.erase(it);
    }
  }
  // Advanced only after the anchor is handled, since the code above needs the position of this
  // element, not of the next.
  entity_index_ += elem.entity_len();
  elements_.push_back(std::move(elem));
}

// Builds the tree from the chunks first, because the ranges are given in entity positions of the
// finished text. A Start that never got its End has no range and is not annotated. The elements
// are moved out, so the loader is spent afterwards.
internal::RichtextState RichtextStateLoader::into_state() && {
  internal::RichtextState state = internal::RichtextState::from_chunks(std::move(elements_));
  for (const StyleRange& range : style_ranges_)
    state.annotate_style_range(range.start, range.end, range.style);
  return state;
}

// The loader's running index equals its total length, so no walk is needed.
std::size_t RichtextState::len_entity() const {
  if (const RichtextStateLoader* loader = state_.src())
    return loader->entity_index();
  return state_.dst()->len_entity();
}

// The tree answers by itself; in loader form the chunks are summed one by one, so the cost grows
// with their number. Unicode and Event lengths are the same here.
std::size_t RichtextState::len(PosType kind) const {
  if (state_.dst())
    return state_.dst()->len(kind);
  std::size_t n = 0;
  for_each_element([&](const RichtextStateChunk& e) {
    switch (kind) {
      case PosType::Bytes:
        n += e.bytes_len();
        break;
      case PosType::Utf16:
        n += e.utf16_len();
        break;
      case PosType::Unicode:
      case PosType::Event:
        n += e.unicode_len();
        break;
      case PosType::Entity:
        n += e.entity_len();
        break;
    }
  });
  return n;
}

// Follows the difference without changing the state. `index` and `len` describe the text as edited
// so far, `old_pos` the text as it stands. With 5 entities, retain 2, delete 2 and insert 3 give
// index 5, len 6 and old_pos 4; a further retain of 2 would reach 7 and is refused.
std::expected<void, common::DorvError> RichtextState::validate_diff(
    const InternalDiff& diff) const {
  const RichtextDelta& delta = delta_of(diff);
  // `old_pos` counts the entities of the current text passed so far; the
  // deleted ones are kept to check the styles the difference closes.
  struct Deleted {
    std::size_t start;
    std::size_t end;
  };
  std::vector<Deleted> deleted;
  std::vector<const StyleOp*> opened;
  std::size_t len = len_entity();
  std::size_t index = 0;
  std::size_t old_pos = 0;
  std::optional<common::DorvError> failure;
  delta.iter([&](const RichtextDeltaItem& item) {
    // Later items are skipped after a failure, so the first error is the one returned.
    if (failure)
      return;
    if (const auto* r = item.as_retain()) {
      index += r->len;
      old_pos += r->len;
      if (len < index)
        failure = refuse("text diff retains " + std::to_string(index) +
                         " entities but state only has " + std::to_string(len));
      return;
    }
    const auto& rep = *item.as_replace();
    if (rep.delete_count > 0) {
      // Must come before the subtraction below, as `len` is unsigned and would wrap.
      if (len < index + rep.delete_count) {
        failure = refuse("text diff deletes " + std::to_string(rep.delete_count) + " at " +
                         std::to_string(index) + " but state only has " + std::to_string(len));
        return;
      }
      len -= rep.delete_count;
      deleted.push_back({old_pos, old_pos + rep.delete_count});
      old_pos += rep.delete_count;
    }
    if (const StyleAnchor* anchor = rep.value.anchor()) {
      if (anchor->anchor_type == AnchorType::Start) {
        // Remembered so that an End later in the same difference needs no search of the current
        // text.
        opened.push_back(anchor->style.get());
      } else if (std::none_of(opened.begin(), opened.end(),
                              [&](const StyleOp* s) { return *s == *anchor->style; })) {
        // The Start must already be in the text, before this place and not
        // deleted by this difference.
        std::optional<std::size_t> start;
        std::size_t at = 0;
        for_each_element([&](const RichtextStateChunk& e) {
          if (!start && is_start_anchor(e) && *e.anchor()->style == *anchor->style)
            start = at;
          at += e.entity_len();
        });
        const bool removed =
            start && std::any_of(deleted.begin(), deleted.end(), [&](const Deleted& d) {
              return d.start <= *start && *start < d.end;
            });
        // A Start at or after `old_pos` would stand behind the End being inserted: with old_pos 3,
        // a Start at 4 does not count.
        if (!start || *start >= old_pos || removed) {
          failure = refuse("text diff closes a style that it does not open");
          return;
        }
      }
    }
    const std::size_t n = rep.value.entity_len();
    // Inserted entities count at once, because later retains and deletes are measured in the
    // edited text.
    index += n;
    len += n;
  });
  if (failure)
    return std::unexpected(std::move(*failure));
  return {};
}

// Tries the cheapest way first. get_mut must run before rebuild_chosen, which reads the tree
// without checking that there is one.
void RichtextState::apply_diff(const InternalDiff& diff) {
  const RichtextDelta& delta = delta_of(diff);
  if (try_append_to_loader(delta))
    return;
  get_mut();
  if (rebuild_chosen(delta))
    rebuild(delta);
  else
    apply_incrementally(delta);
}

// Goes over the difference twice: the first pass only checks, the second pushes. A refusal
// therefore leaves the loader untouched for the tree path. Deletions, anchors and a loader that
// has styles all rule this way out.
bool RichtextState::try_append_to_loader(const RichtextDelta& delta) {
  RichtextStateLoader* loader = state_.src_mut();
  if (!loader || loader->has_styles())
    return false;
  std::size_t end = loader->entity_index();
  std::size_t pos = 0;
  bool appends = true;
  delta.iter([&](const RichtextDeltaItem& item) {
    if (!appends)
      return;
    if (const auto* r = item.as_retain()) {
      pos += r->len;
      appends = pos <= end;
      return;
    }
    const auto& rep = *item.as_replace();
    if (rep.delete_count > 0 || is_anchor(rep.value)) {
      appends = false;
      return;
    }
    const std::size_t n = rep.value.entity_len();
    if (n == 0)
      return;
    // An insert must land exactly at the end, which then moves along. With 10 entities, retain 10
    // and insert 3 is accepted and the end becomes 13; retain 4 and insert 3 is not.
    appends = pos == end;
    pos += n;
    end += n;
  });
  if (!appends)
    return false;
  delta.iter([&](const RichtextDeltaItem& item) {
    const auto* rep = item.as_replace();
    if (rep && rep->value.entity_len() > 0)
      loader->push(rep->value);
  });
  return true;
}

// Weighs many single edits against one pass over the whole text. For 1000 ops, a length of 8000
// and 1000 nodes, the average is 8 and 1000 * 10 bits = 10000 exceeds 4 * 2000 = 8000, so it
// rebuilds. With 10000 nodes, 14000 falls short of 44000. Testing `ops` first also keeps the
// division from meeting a zero.
bool RichtextState::rebuild_pays_off(std::uint64_t ops, std::uint64_t diff_len,
                                     std::uint64_t nodes) {
  const std::uint64_t n = std::max<std::uint64_t>(nodes, 1);
  const std::uint64_t bits = static_cast<std::uint64_t>(std::bit_width(n));
  return ops >= 256 && std::max<std::uint64_t>(1, diff_len) / ops <= 32 &&
         saturating_mul(ops, bits) >= saturating_mul(4, saturating_add(n, ops));
}

// Styles in the text or anchors in the difference rule out a rebuild, because rebuild makes the
// tree from bare chunks and annotates no style ranges.
bool RichtextState::rebuild_chosen(const RichtextDelta& delta) const {
  const internal::RichtextState& text = *state_.dst();
  if (text.style_ranges() && text.style_ranges()->has_style())
    return false;
  std::uint64_t ops = 0;
  bool has_anchor = false;
  delta.iter([&](const RichtextDeltaItem& item) {
    const auto* rep = item.as_replace();
    if (!rep)
      return;
    // A replace that both deletes and inserts counts as two, matching the two tree edits it would
    // take in apply_incrementally.
    ops += rep->delete_count > 0 ? 1 : 0;
    ops += rep->value.entity_len() > 0 ? 1 : 0;
    has_anchor = has_anchor || is_anchor(rep->value);
  });
  const std::uint64_t nodes = text.tree().nodes().size() + text.tree().leaves().size();
  return !has_anchor && rebuild_pays_off(ops, delta.delta_len(), nodes);
}

// Merges the old chunks and the difference in one forward pass into a new list. The old tree stays
// in place until the list is complete.
void RichtextState::rebuild(const RichtextDelta& delta) {
  const internal::RichtextState& text = *state_.dst();
  std::vector<RichtextStateChunk> source;
  source.reserve(text.tree().leaves().size());
  text.iter([&source](const RichtextStateChunk& e) { source.push_back(e); });
  std::vector<RichtextStateChunk> out;
  out.reserve(source.size() + delta.tree().leaves().size());
  std::size_t at = 0;      // the next source element
  std::size_t offset = 0;  // entities of it already passed
  // Passes n entities of the source, copying them when `keep`.
  auto pass = [&](std::size_t n, bool keep, const char* overrun) {
    while (n > 0) {
      if (at >= source.size())
        base::panic(overrun);
      const RichtextStateChunk& e = source[at];
      // A step ends at the chunk's edge or when `n` is used up, whichever comes first. For a chunk
      // of 5 entities, retain 2 copies 0 to 2 and delete 1 skips one, leaving 3 to 5 for what
      // follows.
      const std::size_t take = std::min(n, e.entity_len() - offset);
      if (keep)
        out.push_back(offset == 0 && take == e.entity_len() ? e : e.slice(offset, offset + take));
      offset += take;
      n -= take;
      if (offset == e.entity_len()) {
        ++at;
        offset = 0;
      }
    }
  };
  delta.iter([&](const RichtextDeltaItem& item) {
    if (const auto* r = item.as_retain()) {
      pass(r->len, true, "Delta retain exceeds source length");
      return;
    }
    const auto& rep = *item.as_replace();
    pass(rep.delete_count, false, "Delta delete exceeds source length");
    if (rep.value.entity_len() > 0)
      out.push_back(rep.value);
  });
  // A difference need not retain up to the end, so the rest of the source is kept: first what
  // remains of a partly passed chunk, then the whole ones.
  if (at < source.size()) {
    if (offset > 0)
      out.push_back(source[at].slice(offset, source[at].entity_len()));
    else
      out.push_back(std::move(source[at]));
    for (++at; at < source.size(); ++at)
      out.push_back(std::move(source[at]));
  }
  state_.set(internal::RichtextState::from_chunks(std::move(out)));
}

// `h` is the place in the text as edited so far. A deletion leaves it alone, since what follows
// slides into the gap: in "abcde", retain 1, delete 2 and insert "X" drains at 1, inserts at 1 and
// moves on to 2.
void RichtextState::apply_incrementally(const RichtextDelta& delta) {
  internal::RichtextState& text = *state_.dst_mut();
  // These positions stay valid because later items only edit at or behind `h`, which lies past
  // every recorded Start.
  std::unordered_map<const StyleOp*, std::size_t> starts;
  std::size_t h = 0;
  delta.iter([&](const RichtextDeltaItem& item) {
    if (const auto* r = item.as_retain()) {
      h += r->len;
      return;
    }
    const auto& rep = *item.as_replace();
    if (rep.delete_count > 0)
      text.drain_by_entity_index(h, rep.delete_count);
    const std::size_t n = rep.value.entity_len();
    if (n == 0)
      return;
    text.insert_elem_at_entity_index(h, rep.value);
    if (const StyleAnchor* anchor = rep.value.anchor()) {
      if (anchor->anchor_type == AnchorType::Start) {
        starts.insert_or_assign(anchor->style.get(), h);
      } else {
        std::optional<std::size_t> start;
        if (const auto it = starts.find(anchor->style.get()); it != starts.end())
          start = it->second;
        // The Start may have been in the text already, or be held in another StyleOp object, so
        // the tree is searched by equal content instead of by pointer.
        if (!start) {
          std::size_t at = 0;
          auto walk = text.tree().iter();
          while (auto e = walk.next()) {
            if (is_start_anchor(*e) && *e->anchor()->style == *anchor->style) {
              start = at;
              break;
            }
            at += e->entity_len();
          }
        }
        if (!start || *start > h)
          base::panic("broken invariant: a text difference closes a style it does not open");
        // The End was just inserted at `h`, so h + 1 brings it into the range, as in the loader.
        text.annotate_style_range(*start, h + 1, anchor->style);
      }
    }
    h += n;
  });
}

// Works on the tree form, which get_mut provides. A StyleStart carries both ends of its range and
// is applied in full here; StyleEnd and Set are accepted but change nothing.
LocalOpOutcome RichtextState::apply_local_op(const RawOp& raw, const Op& op) {
  const InnerListOp* list = op.content.as_list();
  if (!list)
    base::panic("broken invariant: a text state was given an operation of another kind");
  internal::RichtextState& text = get_mut();
  if (const auto* ins = list->get<list_op::InsertText>()) {
    text.insert_at_entity_index(ins->pos, ins->slice, raw.id_full());
  } else if (const auto* del = list->get<DeleteSpanWithId>()) {
    const auto [start, end] = deleted_range(del->span);
    text.drain_by_entity_index(start, end - start);
  } else if (const auto* style = list->get<list_op::StyleStart>()) {
    text.mark_with_entity_index(
        style->start, style->end,
        std::make_shared<const StyleOp>(StyleOp{raw.lamport, raw.id.peer, raw.id.counter,
                                                style->key, style->value, style->info}));
  } else if (!list->get<list_op::StyleEnd>() && !list->get<list_op::Set>()) {
    base::panic("internal error: entered unreachable code");
  }
  return {};
}

// Joins the text chunks and passes over the anchors, so the result holds characters only. In
// loader form the byte lengths are added up first to reserve the string once.
common::DorvValue RichtextState::get_value() const {
  if (const RichtextStateLoader* loader = state_.src()) {
    std::size_t bytes = 0;
    for (const RichtextStateChunk& e : loader->elements())
      bytes += e.bytes_len();
    std::string text;
    text.reserve(bytes);
    for (const RichtextStateChunk& e : loader->elements()) {
      if (const TextChunk* t = e.text())
        text += t->as_str();
    }
    return common::DorvValue(std::move(text));
  }
  return common::DorvValue(state_.dst()->to_string());
}

}  // namespace dorv::internal::state
