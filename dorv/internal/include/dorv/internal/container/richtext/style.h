// Styles of rich text: the style operation shared by a style's two anchors,
// the sets of operations that cover one position (`Styles`), and the styles in
// effect at a place as callers see them (`StyleMeta`).
//
// A style is one `StyleOp`, made once and shared by reference between its
// Start and End anchors, the style range map and the history. Operations
// order by (Lamport time, peer): the last of an ordered set is the most recent
// one, and it decides the key's value where several concurrent operations of
// one key cover a position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/op/list_op.h"

namespace dorv::internal {

struct StyleOp {
  common::Lamport lamport = 0;
  common::PeerID peer = 0;
  common::Counter cnt = 0;
  common::InternalString key;
  common::DorvValue value;
  TextStyleInfoFlag info;

  common::ID id() const { return {peer, cnt}; }
  common::IdLp idlp() const { return {peer, lamport}; }
  std::uint64_t hash() const;

  // Equality covers all six fields; order only (lamport, peer).
  friend bool operator==(const StyleOp& a, const StyleOp& b);
};

using SharedStyleOp = std::shared_ptr<const StyleOp>;

// (lamport, peer) as unsigned numbers.
inline bool style_op_before(const StyleOp& a, const StyleOp& b) {
  return a.idlp() < b.idlp();
}

// The same instance, or all six fields equal.
inline bool same_style_op(const SharedStyleOp& a, const SharedStyleOp& b) {
  return a == b || *a == *b;
}

enum class AnchorType : std::uint8_t { Start = 0, End = 1 };

// The name of a style ("bold", "link", ...).
struct StyleKey {
  common::InternalString key;
  friend bool operator==(const StyleKey&, const StyleKey&) = default;
};

struct StyleKeyHash {
  std::size_t operator()(const StyleKey& k) const { return common::InternalStringHash{}(k.key); }
};

// Every style operation of one key that covers a position, ordered by
// (lamport, peer), one entry per pair.
class StyleValue {
 public:
  bool empty() const { return set_.empty(); }
  std::size_t size() const { return set_.size(); }
  const std::vector<SharedStyleOp>& ops() const { return set_; }
  // The greatest operation; the set must not be empty.
  const SharedStyleOp& last() const { return set_.back(); }

  // Adds `op` unless an operation with its (lamport, peer) is held.
  void insert(SharedStyleOp op);
  // Removes the operation with op's (lamport, peer); whether it was held.
  bool remove(const StyleOp& op);
  bool contains(const StyleOp& op) const;
  // Keeps only the operations whose (lamport, peer) `other` holds too.
  void retain_common(const StyleValue& other);

  friend bool operator==(const StyleValue& a, const StyleValue& b);

 private:
  std::vector<SharedStyleOp> set_;
};

// The style sets of one run of positions. A key is present only with a
// non-empty set.
struct Styles {
  std::unordered_map<StyleKey, StyleValue, StyleKeyHash> styles;

  bool empty() const { return styles.empty(); }
  // Adds `op` to the set of its key.
  void add(const SharedStyleOp& op);
  // Removes `op` from the set of its key (dropping an emptied key); whether
  // it was there.
  bool remove(const StyleOp& op);
  // Styles of both: per key the operations both hold; keys left empty go.
  Styles intersect(const Styles& right) const;

  friend bool operator==(const Styles&, const Styles&) = default;
};

// EMPTY_STYLES: the one shared empty style set, made on first use.
const Styles& empty_styles();

// One style in effect: taken from the operation that set it.
struct StyleMetaItem {
  common::Lamport lamport = 0;
  common::PeerID peer = 0;
  common::DorvValue value;
  friend bool operator==(const StyleMetaItem&, const StyleMetaItem&) = default;
};

// The styles in effect at one place, by key (in key order).
class StyleMeta {
 public:
  StyleMeta() = default;
  // Per key of `styles`, its greatest operation.
  explicit StyleMeta(const Styles& styles);

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  const std::map<common::InternalString, StyleMetaItem>& items() const { return items_; }
  const StyleMetaItem* get(std::string_view key) const;
  void insert(common::InternalString key, StyleMetaItem item);
  // key -> value, as the text handler hands styles to its callers.
  std::map<common::InternalString, common::DorvValue> to_value_map() const;

  friend bool operator==(const StyleMeta&, const StyleMeta&) = default;

 private:
  std::map<common::InternalString, StyleMetaItem> items_;
};

std::string to_debug_string(const StyleOp& op);
std::string to_debug_string(const Styles& styles);

}  // namespace dorv::internal
