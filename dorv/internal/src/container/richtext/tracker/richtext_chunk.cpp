/*
 * Packs the content of a tracker element into two numbers. Below the reserved values, start_ and
 * end_ are a text range; a reserved start_ marks an unknown stretch, a style anchor or a move
 * anchor and decides how end_ is read. Code that handles a chunk must therefore check its kind
 * before doing arithmetic on either number.
 */
#include "dorv/internal/container/richtext/tracker/richtext_chunk.h"

#include "dorv/base/panic.h"

namespace dorv::internal::tracker {

RichtextChunk RichtextChunk::text(std::uint32_t start, std::uint32_t end) {
  // A start in the reserved values would be read back as another kind of content. An empty range
  // passes.
  if (start >= kMoveAnchor || end < start)
    base::panic("a text range " + std::to_string(start) + ".." + std::to_string(end) +
                " of the tracker runs backwards or reaches the special contents");
  return {start, end};
}

RichtextChunkValue::Variant RichtextChunk::value() const {
  switch (start_) {
    case kUnknown:
      // For unknown content end_ holds the length, and for the style anchors below it holds their
      // id.
      return RichtextChunkValue::Unknown{end_};
    case kStartAnchor:
      return RichtextChunkValue::StyleAnchor{end_, AnchorType::Start};
    case kEndAnchor:
      return RichtextChunkValue::StyleAnchor{end_, AnchorType::End};
    case kMoveAnchor:
      return RichtextChunkValue::MoveAnchor{};
    default:
      return RichtextChunkValue::Text{start_, end_};
  }
}

bool RichtextChunk::can_merge(const RichtextChunk& next) const {
  // Text joins only where one range ends and the next begins. Unknown stretches have no position
  // and join freely, while anchors do not join at all.
  if (is_text() && next.is_text())
    return end_ == next.start_;
  return is_unknown() && next.is_unknown();
}

void RichtextChunk::merge_right(const RichtextChunk& next) {
  if (is_text() && next.is_text() && end_ == next.start_) {
    end_ = next.end_;
    return;
  }
  if (is_unknown() && next.is_unknown()) {
    // Lengths add up here, unlike the text case, which takes over the end: 4 and 2 unknown
    // elements give 6, while text 3..7 and 7..9 gives 3..9.
    end_ += next.end_;
    return;
  }
  base::panic("merging tracker contents that do not join: " + to_debug_string(*this) + " and " +
              to_debug_string(next));
}

void RichtextChunk::merge_left(const RichtextChunk& prev) {
  if (is_text() && prev.is_text() && prev.end_ == start_) {
    start_ = prev.start_;
    return;
  }
  if (is_unknown() && prev.is_unknown()) {
    // The length grows although the other chunk comes before this one, since start_ holds the mark
    // and must stay.
    end_ += prev.end_;
    return;
  }
  base::panic("merging tracker contents that do not join: " + to_debug_string(prev) + " and " +
              to_debug_string(*this));
}

RichtextChunk RichtextChunk::slice(std::size_t from, std::size_t to) const {
  if (from > to || to > len())
    base::panic("range: " + std::to_string(from) + ".." + std::to_string(to) +
                ", self: " + to_debug_string(*this));
  if (is_text())
    return {start_ + static_cast<std::uint32_t>(from), start_ + static_cast<std::uint32_t>(to)};
  if (is_unknown())
    return unknown(static_cast<std::uint32_t>(to - from));
  // An anchor is one indivisible element, so even an empty slice of it panics, whereas text and
  // unknown content allow one.
  if (to - from != 1)
    base::panic("an anchor of the tracker is sliced as " + std::to_string(from) + ".." +
                std::to_string(to));
  return *this;
}

std::string to_debug_string(const RichtextChunk& chunk) {
  switch (chunk.start()) {
    case RichtextChunk::kUnknown:
      return "Unknown(" + std::to_string(chunk.end()) + ")";
    case RichtextChunk::kStartAnchor:
      return "StyleAnchor { id: " + std::to_string(chunk.end()) + ", anchor_type: Start }";
    case RichtextChunk::kEndAnchor:
      return "StyleAnchor { id: " + std::to_string(chunk.end()) + ", anchor_type: End }";
    case RichtextChunk::kMoveAnchor:
      return "MoveAnchor";
    default:
      return "Text(" + std::to_string(chunk.start()) + ".." + std::to_string(chunk.end()) + ")";
  }
}

}  // namespace dorv::internal::tracker
