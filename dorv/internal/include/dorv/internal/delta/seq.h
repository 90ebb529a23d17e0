// `Delta<V>`: the difference of a sequence as the list of its items, read
// from the start of the old sequence: keep the next `retain` elements, insert
// the elements of `insert`, delete the next `delete` elements. The list diffs
// of the diff calculation are `Delta<SliceWithId>` (runs of op-log values with
// their ids); the slot list of a movable-list diff is `Delta<IdFullVec>` (the
// ids of the slots it inserts).
//
// `push` appends an item, joining it with the end of the list: a deletion
// joins a deletion before it, a retain a retain before it, and an insertion
// goes before a deletion it follows (deleting then inserting at one place is
// the same as inserting then deleting), so the list never holds a deletion
// directly before an insertion. Two insertions of `SliceWithId` join when the
// second continues the first in the value list, in its peer, counter and
// Lamport time; slot insertions never join.
#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/op/slice_with_id.h"

namespace dorv::internal {

// The ids of the slots one insertion of a movable-list diff makes.
using IdFullVec = std::vector<common::IdFull>;

template <typename V>
class DeltaItem {
 public:
  struct Retain {
    std::size_t retain = 0;
    friend bool operator==(const Retain&, const Retain&) = default;
  };
  struct Insert {
    V insert;
    friend bool operator==(const Insert&, const Insert&) = default;
  };
  struct Delete {
    std::size_t delete_count = 0;
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  using Variant = std::variant<Retain, Insert, Delete>;

  static DeltaItem retain(std::size_t n) { return DeltaItem(Retain{n}); }
  static DeltaItem insert(V value) { return DeltaItem(Insert{std::move(value)}); }
  static DeltaItem delete_n(std::size_t n) { return DeltaItem(Delete{n}); }

  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }
  const Retain* as_retain() const { return std::get_if<Retain>(&v_); }
  const Insert* as_insert() const { return std::get_if<Insert>(&v_); }
  Insert* as_insert() { return std::get_if<Insert>(&v_); }
  const Delete* as_delete() const { return std::get_if<Delete>(&v_); }

  friend bool operator==(const DeltaItem&, const DeltaItem&) = default;

 private:
  explicit DeltaItem(Variant v) : v_(std::move(v)) {}
  Variant v_;
};

template <typename V>
class Delta {
 public:
  using Item = DeltaItem<V>;

  bool empty() const { return vec.empty(); }
  void push(Item item);

  std::vector<Item> vec;
};

namespace seq_detail {

// Joins `next` into `last` when the second continues the first.
bool try_join_insert(SliceWithId& last, const SliceWithId& next);
inline bool try_join_insert(IdFullVec&, const IdFullVec&) {
  return false;
}

}  // namespace seq_detail

template <typename V>
void Delta<V>::push(Item item) {
  if (vec.empty()) {
    vec.push_back(std::move(item));
    return;
  }
  if (const auto* d = item.as_delete()) {
    if (auto* last = std::get_if<typename Item::Delete>(&vec.back().variant())) {
      last->delete_count += d->delete_count;
      return;
    }
  } else if (const auto* r = item.as_retain()) {
    if (auto* last = std::get_if<typename Item::Retain>(&vec.back().variant())) {
      last->retain += r->retain;
      return;
    }
  } else if (vec.back().as_delete()) {
    // The insertion goes before the deletion, which stays last.
    if (vec.size() == 1) {
      vec.insert(vec.begin(), std::move(item));
      return;
    }
    auto* before = vec[vec.size() - 2].as_insert();
    if (before && seq_detail::try_join_insert(before->insert, item.as_insert()->insert))
      return;
    vec.insert(vec.end() - 1, std::move(item));
    return;
  } else if (auto* last = vec.back().as_insert()) {
    if (seq_detail::try_join_insert(last->insert, item.as_insert()->insert))
      return;
  }
  vec.push_back(std::move(item));
}

}  // namespace dorv::internal
