// `RichtextChunk`: what one run of the sequence tracker's elements holds, in
// two 32-bit words. A `start` below 0xFFFFFFFC is a range `start`..`end` of
// the document's shared storage (characters of the shared text for rich
// text, values of the shared value list for lists); the four values above
// mark the special contents:
//
//   start 0xFFFFFFFF   Unknown(n): n elements the tracker holds no content or
//                      identity for; `end` is n
//   start 0xFFFFFFFE   the start anchor of style `end`
//   start 0xFFFFFFFD   the end anchor of style `end`
//   start 0xFFFFFFFC   a move anchor (the new place of a moved element);
//                      `end` is 0xFFFFFFFC too
//
// Anchors are one element each and are never cut or joined; text ranges and
// unknown runs are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "dorv/internal/container/richtext/style.h"

namespace dorv::internal::tracker {

struct RichtextChunkValue {
  struct Text {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct StyleAnchor {
    std::uint32_t id = 0;  // the style's index in the rich text calculator's list
    AnchorType anchor_type = AnchorType::Start;
    friend bool operator==(const StyleAnchor&, const StyleAnchor&) = default;
  };
  struct Unknown {
    std::uint32_t len = 0;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  struct MoveAnchor {
    friend bool operator==(const MoveAnchor&, const MoveAnchor&) = default;
  };
  using Variant = std::variant<Text, StyleAnchor, Unknown, MoveAnchor>;
};

class RichtextChunk {
 public:
  // An empty text range.
  RichtextChunk() = default;

  static constexpr std::uint32_t kUnknown = 0xFFFF'FFFF;
  static constexpr std::uint32_t kStartAnchor = 0xFFFF'FFFE;
  static constexpr std::uint32_t kEndAnchor = 0xFFFF'FFFD;
  static constexpr std::uint32_t kMoveAnchor = 0xFFFF'FFFC;

  // `start` must lie below 0xFFFFFFFC and not after `end`.
  static RichtextChunk text(std::uint32_t start, std::uint32_t end);
  static RichtextChunk unknown(std::uint32_t len) { return {kUnknown, len}; }
  static RichtextChunk style_anchor(std::uint32_t id, AnchorType type) {
    return {type == AnchorType::Start ? kStartAnchor : kEndAnchor, id};
  }
  static RichtextChunk move_anchor() { return {kMoveAnchor, kMoveAnchor}; }

  std::uint32_t start() const { return start_; }
  std::uint32_t end() const { return end_; }
  RichtextChunkValue::Variant value() const;
  bool is_text() const { return start_ < kMoveAnchor; }
  bool is_unknown() const { return start_ == kUnknown; }
  bool is_move_anchor() const { return start_ == kMoveAnchor; }
  bool is_anchor() const { return start_ >= kMoveAnchor && start_ != kUnknown; }

  std::uint32_t len() const {
    if (is_text())
      return end_ - start_;
    return is_unknown() ? end_ : 1;
  }

  // Text ranges that touch and unknown runs join; anchors never do.
  bool can_merge(const RichtextChunk& next) const;
  void merge_right(const RichtextChunk& next);
  void merge_left(const RichtextChunk& prev);
  // Elements from .. to; an anchor only as a whole.
  RichtextChunk slice(std::size_t from, std::size_t to) const;

  friend bool operator==(const RichtextChunk&, const RichtextChunk&) = default;

 private:
  RichtextChunk(std::uint32_t start, std::uint32_t end) : start_(start), end_(end) {}

  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
};

// "Text(3..5)", "StyleAnchor { id: 2, anchor_type: Start }", "Unknown(4)",
// "MoveAnchor".
std::string to_debug_string(const RichtextChunk& chunk);

}  // namespace dorv::internal::tracker
