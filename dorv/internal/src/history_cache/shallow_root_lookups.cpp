// The content of lists and texts at a shallow root, for the elements no
// change of the history holds.
#include <algorithm>

#include "dorv/internal/history_cache/container_history_cache.h"

namespace dorv::internal {

namespace {

// The counters a span covers, ascending: [lo, hi).
std::pair<std::int64_t, std::int64_t> ascending(const common::CounterSpan& c) {
  // A backward span includes its start and excludes its end, so both bounds move up by one: start
  // 7 and end 3 cover 7 down to 4, which gives [4, 8).
  return c.is_forward() ? std::pair<std::int64_t, std::int64_t>{c.start, c.end}
                        : std::pair<std::int64_t, std::int64_t>{std::int64_t{c.end} + 1,
                                                                std::int64_t{c.start} + 1};
}

// The id of an anchor: its style's operation for a start, the one after it
// for an end.
common::ID anchor_id(const StyleAnchor& anchor) {
  const common::Counter extra = anchor.anchor_type == AnchorType::End ? 1 : 0;
  return {anchor.style->peer, anchor.style->cnt + extra};
}

// The sort key for chunks: a text chunk's first character or the id of the anchor. A chunk that is
// not text must be an anchor, since the pointer is not tested.
common::Counter first_counter(const RichtextStateChunk& chunk) {
  return chunk.is_text() ? chunk.text()->id().counter : anchor_id(*chunk.anchor()).counter;
}

}  // namespace

std::expected<std::optional<ShallowRootContent>, common::DorvError>
ContainerHistoryCache::shallow_content(ContainerIdx container) {
  // Having no shallow root is not an error; the lookups below turn it into an empty result.
  if (!shallow_root_)
    return std::nullopt;
  return shallow_root_->get(container);
}

std::expected<std::vector<SliceWithId>, common::DorvError>
ContainerHistoryCache::find_list_chunks_in(ContainerIdx container, common::IdSpan span) {
  auto content = shallow_content(container);
  if (!content)
    return std::unexpected(std::move(content.error()));
  std::vector<SliceWithId> out;
  // The pointer leads into the local `content`, which has to stay alive while the items are read.
  // Content of another kind gives an empty result.
  const auto* list = *content ? std::get_if<ShallowRootContent::List>(&(*content)->v) : nullptr;
  if (!list)
    return out;
  const auto [lo, hi] = ascending(span.counter);
  for (const ShallowListItem& item : list->items) {
    if (item.id.peer == span.peer && lo <= item.id.counter && item.id.counter < hi)
      out.push_back(SliceWithId{item.value, item.id, item.elem});
  }
  // The result ascends by counter even for a backward span, and not in list order.
  std::stable_sort(out.begin(), out.end(), [](const SliceWithId& a, const SliceWithId& b) {
    return a.id.counter < b.id.counter;
  });
  return out;
}

std::expected<std::vector<RichtextStateChunk>, common::DorvError>
ContainerHistoryCache::find_text_chunks_in(ContainerIdx container, common::IdSpan span) {
  auto chunks = find_text_chunks_in_shallow_root_order(container);
  if (!chunks)
    return chunks;
  const auto [lo, hi] = ascending(span.counter);
  std::vector<RichtextStateChunk> out;
  for (const RichtextStateChunk& chunk : *chunks) {
    // An anchor has a single id, so it is taken whole or not at all; only text is cut to the span.
    if (const StyleAnchor* anchor = chunk.anchor()) {
      const common::ID id = anchor_id(*anchor);
      if (id.peer == span.peer && lo <= id.counter && id.counter < hi)
        out.push_back(chunk);
      continue;
    }
    const TextChunk& text = *chunk.text();
    const std::int64_t start = text.id().counter;
    // Each character takes one counter, so the overlap becomes offsets into the chunk. A chunk of
    // 5 characters at counter 10 and a span of [12, 20) give 12 to 15, which is slice(2, 5). The
    // test for `from < to` drops chunks outside the span before an offset could turn negative.
    const std::int64_t from = std::max(lo, start);
    const std::int64_t to = std::min(hi, start + text.unicode_len());
    if (text.id().peer == span.peer && from < to)
      out.emplace_back(
          text.slice(static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - start)));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const RichtextStateChunk& a, const RichtextStateChunk& b) {
                     return first_counter(a) < first_counter(b);
                   });
  return out;
}

std::expected<std::vector<RichtextStateChunk>, common::DorvError>
ContainerHistoryCache::find_text_chunks_in_shallow_root_order(ContainerIdx container) {
  auto content = shallow_content(container);
  if (!content)
    return std::unexpected(std::move(content.error()));
  const auto* text = *content ? std::get_if<ShallowRootContent::Text>(&(*content)->v) : nullptr;
  if (!text)
    return std::vector<RichtextStateChunk>{};
  // Copies the chunks, because `content` ends with this call. They keep the order of the root,
  // which the entity count in find_text_style_end_in_shallow_root depends on.
  return text->chunks;
}

std::expected<std::optional<std::pair<StyleOp, std::size_t>>, common::DorvError>
ContainerHistoryCache::find_text_style_end_in_shallow_root(ContainerIdx container, common::ID id) {
  auto chunks = find_text_chunks_in_shallow_root_order(container);
  if (!chunks)
    return std::unexpected(std::move(chunks.error()));
  std::size_t entities = 0;
  for (const RichtextStateChunk& chunk : *chunks) {
    const StyleAnchor* anchor = chunk.anchor();
    // `id` is that of the style's operation, so it is compared with the plain `cnt`, not with the
    // end anchor's id, which is one higher.
    if (anchor && anchor->anchor_type == AnchorType::End && anchor->style->peer == id.peer &&
        anchor->style->cnt == id.counter)
      return std::pair{*anchor->style, entities == 0 ? std::size_t{0} : entities - 1};
    entities += chunk.entity_len();
  }
  return std::nullopt;
}

}  // namespace dorv::internal
