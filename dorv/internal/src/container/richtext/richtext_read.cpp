// Reading the rich text state: building it in one pass, its text, its walks
// and the entity ranges of a deletion.
#include "dorv/base/panic.h"
#include "dorv/internal/container/richtext/richtext_state.h"

namespace dorv::internal {

void TextEntityRanges::push_back(TextEntityRange r) {
  // The first kInline ranges stay inside the object and later ones go to `spill_`; `size_` counts
  // both.
  if (size_ < kInline)
    inline_[size_] = r;
  else
    spill_.push_back(r);
  ++size_;
}

std::vector<TextEntityRange> TextEntityRanges::to_vector() const {
  std::vector<TextEntityRange> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i)
    out.push_back((*this)[i]);
  return out;
}

RichtextState RichtextState::from_chunks(std::vector<RichtextStateChunk> elems) {
  RichtextState state;
  // Empty chunks are dropped first; if none remain, the tree stays empty, a case the other methods
  // test for.
  std::erase_if(elems, [](const RichtextStateChunk& e) { return e.entity_len() == 0; });
  if (!elems.empty())
    state.tree_ = RichtextTree::from_iter(std::move(elems));
  return state;
}

std::string RichtextState::to_string() const {
  std::string out;
  out.reserve(len(PosType::Bytes));
  iter([&out](const RichtextStateChunk& e) {
    if (const TextChunk* t = e.text())
      out += t->as_str();
  });
  return out;
}

std::string to_string(const RichtextState& state) {
  return state.to_string();
}

void RichtextState::iter(const std::function<void(const RichtextStateChunk&)>& visit) const {
  auto it = tree_.iter();
  while (auto e = it.next())
    visit(*e);
}

void RichtextState::iter_with_styles(
    const std::function<void(std::string_view, const Styles&)>& visit) const {
  // The runs of the style map that carry styles, in order, beside the
  // elements: each text chunk is cut where a run starts or ends.
  struct Run {
    std::uint64_t start;
    std::uint64_t end;
    const Styles* styles;
  };
  std::vector<Run> runs;
  if (style_ranges_)
    style_ranges_->iter([&runs](std::uint64_t s, std::uint64_t e, const Styles& styles) {
      // Keeps the address of each Styles rather than a copy, so the style map must not change
      // until the walk ends.
      runs.push_back({s, e, &styles});
    });
  // Only moves forward: elements and runs both come in rising entity order, so one pass over each
  // is enough.
  std::size_t next_run = 0;
  std::uint64_t entity = 0;
  iter([&](const RichtextStateChunk& e) {
    const TextChunk* t = e.text();
    if (!t) {
      // An anchor has no text but takes up one entity, and the runs' positions count it too.
      ++entity;
      return;
    }
    std::size_t done = 0;
    // Each turn emits one piece with uniform styles. A chunk over entities 0..10 with a single run
    // over 3..6 gives 0..3 with empty styles, 3..6 with the run's styles, and 6..10 with empty
    // styles again.
    while (done < t->unicode_len()) {
      const std::uint64_t at = entity + done;
      while (next_run < runs.size() && runs[next_run].end <= at)
        ++next_run;
      std::uint64_t piece_end = entity + t->unicode_len();
      const Styles* styles = &empty_styles();
      if (next_run < runs.size()) {
        const Run& r = runs[next_run];
        if (r.start <= at) {
          styles = r.styles;
          piece_end = std::min(piece_end, r.end);
        } else {
          piece_end = std::min(piece_end, r.start);
        }
      }
      const std::size_t to = static_cast<std::size_t>(piece_end - entity);
      // Pieces are measured in Unicode scalars, but the string view is cut in bytes.
      const std::size_t from_byte = t->unicode_to_utf8_offset(done);
      const std::size_t to_byte = t->unicode_to_utf8_offset(to);
      visit(t->as_str().substr(from_byte, to_byte - from_byte), *styles);
      done = to;
    }
    entity += t->unicode_len();
  });
}

TextEntityRanges RichtextState::get_text_entity_ranges(std::size_t pos, std::size_t len,
                                                       PosType kind) const {
  TextEntityRanges out;
  // A request that reaches past the end gives no ranges at all; it is neither shortened nor stops
  // the program.
  if (len == 0 || tree_.empty() || pos + len > this->len(kind))
    return out;
  const Found start = query(pos, kind);
  const Found end = query(pos + len, kind);
  auto pieces = tree_.iter_range(start.cursor, end.cursor, false);
  // The entity index where the current element starts.
  std::size_t elem_entity = start.entity_index - start.cursor.offset;
  while (auto piece = pieces.next()) {
    const RichtextStateChunk& e = piece->leaf->elem;
    if (const TextChunk* t = e.text(); t && piece->to > piece->from) {
      const std::size_t n = piece->to - piece->from;
      const TextEntityRange r{
          common::ID{t->id().peer, t->id().counter + static_cast<common::Counter>(piece->from)},
          elem_entity + piece->from, elem_entity + piece->to, n};
      if (!out.empty()) {
        TextEntityRange& last = out.back();
        // Joins pieces that touch both in entity position and in id. Entities 4..6 from counter 10
        // and 6..9 from counter 12 of the same peer become 4..9 with length 5. An anchor between
        // two pieces takes an entity of its own, so they stay apart and no range covers an anchor.
        if (last.entity_end == r.entity_start && last.id_start.peer == r.id_start.peer &&
            last.id_start.counter + static_cast<common::Counter>(last.len) == r.id_start.counter) {
          last.entity_end = r.entity_end;
          last.len += r.len;
          // Needed here because `continue` skips the same step at the end of the loop.
          elem_entity += e.entity_len();
          continue;
        }
      }
      out.push_back(r);
    }
    elem_entity += e.entity_len();
  }
  return out;
}

}  // namespace dorv::internal
