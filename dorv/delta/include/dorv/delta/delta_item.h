// `DeltaItem<V, Attr>`: one item of a delta read from the start of the old
// sequence: keep the next `len` elements (`Retain`), or insert the elements of
// `value` and delete the next `delete_count` old elements (`Replace`). Within
// one replacement the inserted elements come first and the deletions after
// them, so an offset below the value's length lies in the value.
//
// An item measures two lengths: its delta length (what it spans of the
// delta: the retained length, or the value's length plus the deletions) and
// its data length (what it contributes to the new sequence: the retained
// length, or the value's length). An item whose delta length is 0 is empty
// and is never stored.
//
// The value type V gives, as members: `rle_len` (its length), `can_merge` /
// `merge_right` / `merge_left` (whether and how a following value joins),
// `split` and `slice`; a default V is the empty value of a pure deletion.
// The attribute type gives equality, a default (no attributes) and
// `compose`, which merges another set of attributes into it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "dorv/base/panic.h"
#include "dorv/btree/element.h"

namespace dorv::delta {

// The attributes of a delta without attributes.
struct NoAttr {
  void compose(const NoAttr&) {}
  friend bool operator==(const NoAttr&, const NoAttr&) = default;
};

inline std::string to_debug_string(const NoAttr&) {
  return "()";
}

// The diagnostic text of a value or attribute, found beside its type.
template <typename T>
std::string debug_form(const T& value) {
  return to_debug_string(value);
}

template <typename V, typename Attr>
class DeltaItem {
 public:
  struct Retain {
    std::size_t len = 0;
    Attr attr{};
  };
  struct Replace {
    V value{};
    Attr attr{};
    std::size_t delete_count = 0;
  };

  DeltaItem() : v_(Retain{}) {}
  static DeltaItem retain(std::size_t len, Attr attr = {}) {
    return DeltaItem(Retain{len, std::move(attr)});
  }
  static DeltaItem replace(V value, Attr attr = {}, std::size_t delete_count = 0) {
    return DeltaItem(Replace{std::move(value), std::move(attr), delete_count});
  }

  bool is_retain() const { return std::holds_alternative<Retain>(v_); }
  bool is_replace() const { return !is_retain(); }
  const Retain* as_retain() const { return std::get_if<Retain>(&v_); }
  Retain* as_retain() { return std::get_if<Retain>(&v_); }
  const Replace* as_replace() const { return std::get_if<Replace>(&v_); }
  Replace* as_replace() { return std::get_if<Replace>(&v_); }
  const Attr& attr() const { return is_retain() ? as_retain()->attr : as_replace()->attr; }
  Attr& attr() { return is_retain() ? as_retain()->attr : as_replace()->attr; }

  std::size_t data_len() const {
    return is_retain() ? as_retain()->len : value_len(as_replace()->value);
  }
  std::size_t delta_len() const {
    return is_retain() ? as_retain()->len
                       : value_len(as_replace()->value) + as_replace()->delete_count;
  }
  bool is_empty() const { return delta_len() == 0; }

  // The B-tree element interface: lengths are delta lengths.
  std::size_t rle_len() const { return delta_len(); }

  bool can_merge(const DeltaItem& next) const {
    if (const Retain* a = as_retain()) {
      const Retain* b = next.as_retain();
      return b && a->attr == b->attr;
    }
    const Replace* a = as_replace();
    const Replace* b = next.as_replace();
    return b && a->attr == b->attr && a->value.can_merge(b->value);
  }
  void merge_right(const DeltaItem& next) {
    if (Retain* a = as_retain()) {
      const Retain* b = next.as_retain();
      if (!b)
        base::panic("internal error: entered unreachable code: merging a retain with a replace");
      a->len += b->len;
      return;
    }
    const Replace* b = next.as_replace();
    if (!b)
      base::panic("internal error: entered unreachable code: merging a replace with a retain");
    Replace* a = as_replace();
    a->value.merge_right(b->value);
    a->delete_count += b->delete_count;
  }
  void merge_left(const DeltaItem& prev) {
    if (Retain* a = as_retain()) {
      const Retain* b = prev.as_retain();
      if (!b)
        base::panic("internal error: entered unreachable code: merging a retain with a replace");
      a->len += b->len;
      return;
    }
    const Replace* b = prev.as_replace();
    if (!b)
      base::panic("internal error: entered unreachable code: merging a replace with a retain");
    Replace* a = as_replace();
    a->value.merge_left(b->value);
    a->delete_count += b->delete_count;
  }

  // Keeps [0, pos) of the delta length and answers the rest. A split inside
  // the value cuts the value and gives the rest all deletions; a split in
  // the deletions keeps the whole value.
  DeltaItem split(std::size_t pos) {
    if (Retain* r = as_retain()) {
      DeltaItem right = retain(r->len - pos, r->attr);
      r->len = pos;
      return right;
    }
    Replace* r = as_replace();
    const std::size_t vlen = value_len(r->value);
    if (pos < vlen) {
      if (pos == 0) {
        DeltaItem right = *this;
        *r = Replace{V{}, r->attr, 0};
        return right;
      }
      DeltaItem right = replace(r->value.split(pos), r->attr, r->delete_count);
      r->delete_count = 0;
      return right;
    }
    DeltaItem right = replace(V{}, r->attr, vlen + r->delete_count - pos);
    r->delete_count = pos - vlen;
    return right;
  }
  DeltaItem slice(std::size_t start, std::size_t end) const {
    DeltaItem copy = *this;
    if (end < copy.delta_len())
      copy.split(end);
    return start > 0 ? copy.split(start) : copy;
  }

  // `f` applied to the delta range [start, end) of this item: cut at both
  // ends, `f` on the middle piece, then the pieces joined back where they
  // merge. The item keeps the first piece; the at most two others follow.
  template <typename F>
  btree::UpdateSplit<DeltaItem> update_with_split(std::size_t start, std::size_t end, F&& f) {
    btree::UpdateSplit<DeltaItem> out;
    if (start == 0 && end >= delta_len()) {
      f(*this);
      return out;
    }
    std::optional<DeltaItem> right;
    if (end < delta_len())
      right = split(end);
    if (start == 0) {
      f(*this);
      if (is_empty())
        return {std::move(right), std::nullopt};
      if (right && can_merge(*right)) {
        merge_right(*right);
        right.reset();
      }
      return {std::move(right), std::nullopt};
    }
    std::optional<DeltaItem> middle = split(start);
    f(*middle);
    if (middle->is_empty())
      middle.reset();
    if (middle && right && middle->can_merge(*right)) {
      middle->merge_right(*right);
      right.reset();
    }
    if (middle) {
      if (can_merge(*middle)) {
        merge_right(*middle);
        middle.reset();
      }
    } else if (right && can_merge(*right)) {
      merge_right(*right);
      right.reset();
    }
    if (!middle)
      return {std::move(right), std::nullopt};
    return {std::move(middle), std::move(right)};
  }

  friend std::string to_debug_string(const DeltaItem& item) {
    if (const Retain* r = item.as_retain())
      return "Retain { len: " + std::to_string(r->len) + ", attr: " + debug_form(r->attr) + " }";
    const Replace* r = item.as_replace();
    return "Replace { value: " + debug_form(r->value) + ", attr: " + debug_form(r->attr) +
           ", delete: " + std::to_string(r->delete_count) + " }";
  }

 private:
  explicit DeltaItem(Retain r) : v_(std::move(r)) {}
  explicit DeltaItem(Replace r) : v_(std::move(r)) {}
  static std::size_t value_len(const V& v) { return static_cast<std::size_t>(v.rle_len()); }

  std::variant<Retain, Replace> v_;
};

}  // namespace dorv::delta
