// `DeltaRope<V, Attr>`: a delta as the items of a B-tree whose nodes cache
// the data and delta lengths of their subtrees, so a position of the new
// sequence is found in logarithmic time and a replacement is composed into
// the middle of a delta without rebuilding it.
//
// Positions given to the rope are data positions (in the sequence after the
// delta). The finder by data length puts a position on the boundary of two
// items on the start of the next item that has data: pure deletions in
// between are passed over unless they are last. Composing a replacement over
// elements the rope itself inserted cancels them; the rest of the deletion
// deletes old elements and is counted on the items.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dorv/base/panic.h"
#include "dorv/btree/btree.h"
#include "dorv/delta/delta_item.h"

namespace dorv::delta {

struct Len {
  std::uint64_t data_len = 0;
  std::uint64_t delta_len = 0;
  friend bool operator==(const Len&, const Len&) = default;
};

struct LenDiff {
  std::int64_t data_len = 0;
  std::int64_t delta_len = 0;
};

inline std::string to_debug_string(const Len& l) {
  return "Len { data_len: " + std::to_string(l.data_len) +
         ", delta_len: " + std::to_string(l.delta_len) + " }";
}

template <typename V, typename Attr>
struct DeltaTreeTrait {
  using Elem = DeltaItem<V, Attr>;
  using Cache = Len;
  using CacheDiff = LenDiff;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem& e) { return {e.data_len(), e.delta_len()}; }
  static void calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children) {
    c = {};
    for (const auto& child : children) {
      c.data_len += child.cache.data_len;
      c.delta_len += child.cache.delta_len;
    }
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    return {static_cast<std::int64_t>(now.data_len - before.data_len),
            static_cast<std::int64_t>(now.delta_len - before.delta_len)};
  }
  static void add_diff(Cache& c, const CacheDiff& d) {
    c.data_len += static_cast<std::uint64_t>(d.data_len);
    c.delta_len += static_cast<std::uint64_t>(d.delta_len);
  }
  static void combine_diffs(CacheDiff& d, const CacheDiff& o) {
    d.data_len = static_cast<std::int64_t>(static_cast<std::uint64_t>(d.data_len) +
                                           static_cast<std::uint64_t>(o.data_len));
    d.delta_len = static_cast<std::int64_t>(static_cast<std::uint64_t>(d.delta_len) +
                                            static_cast<std::uint64_t>(o.delta_len));
  }
  static CacheDiff diff_of_cache(const Cache& c) {
    return {static_cast<std::int64_t>(c.data_len), static_cast<std::int64_t>(c.delta_len)};
  }
};

// The measure of the finder by data length.
struct DataLen {
  static std::uint64_t of_cache(const Len& c) { return c.data_len; }
  template <typename Item>
  static std::uint64_t of_elem(const Item& e) {
    return e.data_len();
  }
};

// `LengthFinder` of the rope: by data length. Its offset inside an item is
// a data offset, which is also the item's own offset (values come first).
using DataLengthFinder = btree::LengthFinder<DataLen>;

template <typename V, typename Attr = NoAttr>
class DeltaRope {
 public:
  using Item = DeltaItem<V, Attr>;
  using Trait = DeltaTreeTrait<V, Attr>;
  using Tree = btree::BTree<Trait>;

  DeltaRope() = default;
  // A rope of `items` in order, neighbours merged, built in one pass.
  static DeltaRope from_items(std::vector<Item> items) {
    DeltaRope rope;
    std::erase_if(items, [](const Item& i) { return i.is_empty(); });
    rope.tree_.insert_many_by_cursor(std::nullopt, std::move(items));
    return rope;
  }

  const Tree& tree() const { return tree_; }
  bool empty() const { return tree_.empty(); }
  // The length of the sequence after the delta.
  std::size_t len() const { return static_cast<std::size_t>(tree_.root_cache().data_len); }
  std::size_t delta_len() const { return static_cast<std::size_t>(tree_.root_cache().delta_len); }

  // The items in order.
  std::vector<Item> items() const {
    std::vector<Item> out;
    auto it = tree_.iter();
    while (auto e = it.next())
      out.push_back(*e);
    return out;
  }
  void iter(const std::function<void(const Item&)>& visit) const {
    auto it = tree_.iter();
    while (auto e = it.next())
      visit(*e);
  }

  // Appending, joined with the last item where the rules allow.
  void push_retain(std::size_t len, Attr attr = {}) {
    if (len == 0)
      return;
    if (absorbed_by_last([&](Item& last) {
          auto* r = last.as_retain();
          if (!r || !(r->attr == attr))
            return false;
          r->len += len;
          return true;
        }))
      return;
    tree_.push(Item::retain(len, std::move(attr)));
  }
  void push_insert(V value, Attr attr = {}) {
    if (value.rle_len() == 0)
      return;
    if (absorbed_by_last([&](Item& last) {
          auto* r = last.as_replace();
          if (!r || !(r->attr == attr) || !r->value.can_merge(value))
            return false;
          r->value.merge_right(value);
          return true;
        }))
      return;
    tree_.push(Item::replace(std::move(value), std::move(attr), 0));
  }
  void push_delete(std::size_t len) {
    if (len == 0)
      return;
    if (absorbed_by_last([&](Item& last) {
          auto* r = last.as_replace();
          if (!r)
            return false;
          r->delete_count += len;
          return true;
        }))
      return;
    tree_.push(Item::replace(V{}, Attr{}, len));
  }
  void push_replace(V value, Attr attr, std::size_t delete_count) {
    if (value.rle_len() == 0 && delete_count == 0)
      return;
    if (absorbed_by_last([&](Item& last) {
          auto* r = last.as_replace();
          if (!r || !(r->attr == attr) || !r->value.can_merge(value))
            return false;
          r->value.merge_right(value);
          r->delete_count += delete_count;
          return true;
        }))
      return;
    tree_.push(Item::replace(std::move(value), std::move(attr), delete_count));
  }

  // Applies one replacement at data position `index`: deletes
  // `delete_count` elements there (cancelling those the rope inserted) and
  // inserts `value`; `index` moves past the value.
  void _compose_replace(std::size_t& index, V value, std::size_t delete_count, Attr attr = {}) {
    if (len() < index)
      push_retain(index - len());
    std::size_t leftover = delete_count;
    if (delete_count > 0 && index < len()) {
      const std::size_t end = std::min(len(), index + delete_count);
      const btree::QueryOutcome from = find(index);
      const btree::QueryOutcome to = find(end);
      if (from.cursor.leaf == to.cursor.leaf) {
        _replace_on_single_leaf(from.cursor.leaf, from.cursor.offset, to.cursor.offset,
                                delete_count, value, attr);
        index += value.rle_len();
        return;
      }
      leftover = _replace_batch_leaves(from.cursor, to.cursor, delete_count);
    }
    const std::size_t vlen = value.rle_len();
    std::optional<Item> item;
    if (vlen > 0)
      item = Item::replace(std::move(value), std::move(attr), leftover);
    else if (leftover > 0)
      item = Item::replace(V{}, Attr{}, leftover);
    if (item) {
      if (tree_.empty())
        tree_.push(std::move(*item));
      else
        tree_.insert_by_path(find(index).cursor, std::move(*item));
    }
    index += vlen;
  }

  // Deletes `len` elements at data position `pos`.
  void delete_range(std::size_t pos, std::size_t len) {
    std::size_t at = pos;
    _compose_replace(at, V{}, len);
  }

  // Inserts `value` at data position `pos` (padded with a retain when past
  // the end).
  void insert_value(std::size_t pos, V value, Attr attr = {}) {
    if (value.rle_len() == 0)
      return;
    if (pos > len())
      push_retain(pos - len());
    Item item = Item::replace(std::move(value), std::move(attr), 0);
    if (pos == len())
      tree_.push(std::move(item));
    else
      tree_.insert_by_path(find(pos).cursor, std::move(item));
  }

  // Composes `attr` into the attributes of the items covering the data
  // range [start, end).
  void update_attr_in_range(std::size_t start, std::size_t end, const Attr& attr) {
    end = std::min(end, len());
    if (start >= end)
      return;
    const btree::QueryOutcome from = find(start);
    const btree::QueryOutcome to = find(end);
    tree_.update(from.cursor, to.cursor, [&attr](Item& e) -> std::optional<LenDiff> {
      e.attr().compose(attr);
      return std::nullopt;
    });
  }

  // Applies `other` after this delta: its retains compose their attributes
  // into what they keep, its replacements are composed where they stand.
  void compose(const DeltaRope& other) {
    std::size_t index = 0;
    other.iter([this, &index](const Item& item) {
      if (const auto* r = item.as_retain()) {
        if (!(r->attr == Attr{}))
          update_attr_in_range(index, index + r->len, r->attr);
        index += r->len;
        return;
      }
      const auto* r = item.as_replace();
      _compose_replace(index, r->value, r->delete_count, r->attr);
    });
  }

  // `items` at `cursor` (none: the rope must be empty and is built from
  // them), merged with each other and with the item before the cursor.
  void insert_many_by_cursor(std::optional<btree::Cursor> cursor, std::vector<Item> items) {
    std::erase_if(items, [](const Item& i) { return i.is_empty(); });
    tree_.insert_many_by_cursor(cursor, std::move(items));
  }

  // The cursor of data position `pos`; the rope must not be empty.
  btree::QueryOutcome find(std::size_t pos) const {
    const std::optional<btree::QueryOutcome> q =
        tree_.query_with_finder_return(DataLengthFinder(pos)).first;
    if (!q)
      base::panic("delta rope: a position in an empty rope");
    return *q;
  }

  friend std::string to_debug_string(const DeltaRope& rope) {
    std::string out = "[";
    bool first = true;
    rope.iter([&](const Item& i) {
      out += first ? "" : ", ";
      out += to_debug_string(i);
      first = false;
    });
    return out + "]";
  }

 private:
  // Runs `absorb` on the last item; whether it took the new content in.
  template <typename F>
  bool absorbed_by_last(F&& absorb) {
    const std::optional<btree::Cursor> last = tree_.end_cursor();
    if (!last)
      return false;
    bool absorbed = false;
    tree_.update_leaf(last->leaf, [&](Item& e) {
      absorbed = absorb(e);
      return btree::ElemChange<Item>{absorbed, std::nullopt, std::nullopt};
    });
    return absorbed;
  }

  // A replacement whose data range [from, to) lies inside one item, with
  // the whole deletion count `d`.
  void _replace_on_single_leaf(btree::LeafIndex leaf, std::size_t from, std::size_t to,
                               std::size_t d, const V& value, const Attr& attr) {
    tree_.update_leaf(leaf, [&](Item& e) {
      btree::ElemChange<Item> change{true, std::nullopt, std::nullopt};
      btree::UpdateSplit<Item> pieces;
      if (e.is_retain()) {
        pieces = e.update_with_split(from, to,
                                     [&](Item& middle) { middle = Item::replace(value, attr, d); });
      } else {
        auto* r = e.as_replace();
        const std::size_t n = r->value.rle_len();
        const std::size_t s = std::min(from, n);
        const std::size_t t = std::min(to, n);
        if (d >= t - s)
          r->delete_count += d - (t - s);
        pieces = e.update_with_split(s, t,
                                     [&](Item& middle) { middle = Item::replace(value, attr, 0); });
      }
      change.first = std::move(pieces.first);
      change.second = std::move(pieces.second);
      return change;
    });
  }

  // Deletes the items between two cursors with a budget of `budget`:
  // inserted values are dropped, retains become deletions. Answers what is
  // left of the budget.
  std::size_t _replace_batch_leaves(btree::Cursor from, btree::Cursor to, std::size_t budget) {
    tree_.update(from, to, [&budget](Item& e) -> std::optional<LenDiff> {
      if (budget == 0)
        return std::nullopt;
      if (auto* r = e.as_replace()) {
        const std::size_t n = r->value.rle_len();
        if (n > budget)
          base::panic("assertion failed: value length <= left_del_len");
        budget -= n;
        r->value = V{};
        r->attr = Attr{};
        const auto d = static_cast<std::int64_t>(n);
        return LenDiff{-d, -d};
      }
      const std::size_t n = e.as_retain()->len;
      if (n > budget)
        base::panic("assertion failed: *len <= *left_del_len");
      budget -= n;
      e = Item::replace(V{}, Attr{}, n);
      return LenDiff{-static_cast<std::int64_t>(n), 0};
    });
    return budget;
  }

  Tree tree_;
};

// Collects items with the joining rules of the pushes, then builds the
// rope in one pass.
template <typename V, typename Attr = NoAttr>
class DeltaRopeBuilder {
 public:
  using Item = DeltaItem<V, Attr>;

  DeltaRopeBuilder& retain(std::size_t len, Attr attr = {}) {
    if (len == 0)
      return *this;
    if (!items_.empty())
      if (auto* r = items_.back().as_retain(); r && r->attr == attr) {
        r->len += len;
        return *this;
      }
    items_.push_back(Item::retain(len, std::move(attr)));
    return *this;
  }
  DeltaRopeBuilder& insert(V value, Attr attr = {}) {
    if (value.rle_len() == 0)
      return *this;
    if (!items_.empty())
      if (auto* r = items_.back().as_replace(); r && r->attr == attr && r->value.can_merge(value)) {
        r->value.merge_right(value);
        return *this;
      }
    items_.push_back(Item::replace(std::move(value), std::move(attr), 0));
    return *this;
  }
  DeltaRopeBuilder& delete_len(std::size_t len) {
    if (len == 0)
      return *this;
    if (!items_.empty())
      if (auto* r = items_.back().as_replace()) {
        r->delete_count += len;
        return *this;
      }
    items_.push_back(Item::replace(V{}, Attr{}, len));
    return *this;
  }
  DeltaRope<V, Attr> build() { return DeltaRope<V, Attr>::from_items(std::move(items_)); }

 private:
  std::vector<Item> items_;
};

}  // namespace dorv::delta
