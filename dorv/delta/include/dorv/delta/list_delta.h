// The values and attributes of the list delta: list items packed at most
// eight to a replacement (`ArrayVec`), and `ListDeltaMeta`, whose one flag
// marks values that arrive by a move. Generic over the item type, so the
// document's own item type (a value or a container handler) plugs in.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "dorv/base/panic.h"
#include "dorv/delta/delta_rope.h"

namespace dorv::delta {

template <typename T, std::size_t N = 8>
class ArrayVec {
 public:
  static constexpr std::size_t kCapacity = N;

  ArrayVec() = default;
  ArrayVec(std::initializer_list<T> items) : items_(items) { check(items_.size()); }
  explicit ArrayVec(std::vector<T> items) : items_(std::move(items)) { check(items_.size()); }

  std::size_t size() const { return items_.size(); }
  std::size_t rle_len() const { return items_.size(); }
  const std::vector<T>& items() const { return items_; }
  void push(T item) {
    check(items_.size() + 1);
    items_.push_back(std::move(item));
  }

  // Two values join while together they hold at most N items.
  bool can_merge(const ArrayVec& next) const { return items_.size() + next.size() <= N; }
  void merge_right(const ArrayVec& next) {
    check(items_.size() + next.size());
    items_.insert(items_.end(), next.items_.begin(), next.items_.end());
  }
  void merge_left(const ArrayVec& prev) {
    check(items_.size() + prev.size());
    items_.insert(items_.begin(), prev.items_.begin(), prev.items_.end());
  }
  ArrayVec split(std::size_t pos) {
    ArrayVec right(std::vector<T>(items_.begin() + static_cast<std::ptrdiff_t>(pos), items_.end()));
    items_.resize(pos);
    return right;
  }
  ArrayVec slice(std::size_t start, std::size_t end) const {
    return ArrayVec(std::vector<T>(items_.begin() + static_cast<std::ptrdiff_t>(start),
                                   items_.begin() + static_cast<std::ptrdiff_t>(end)));
  }

  friend bool operator==(const ArrayVec&, const ArrayVec&) = default;

 private:
  static void check(std::size_t n) {
    if (n > N)
      base::panic("ArrayVec: " + std::to_string(n) + " items over a capacity of " +
                  std::to_string(N));
  }
  std::vector<T> items_;
};

template <typename T, std::size_t N>
std::string to_debug_string(const ArrayVec<T, N>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += debug_form(v.items()[i]);
  }
  return out + "]";
}

struct ListDeltaMeta {
  bool from_move = false;
  void compose(const ListDeltaMeta& other) { from_move = from_move || other.from_move; }
  friend bool operator==(const ListDeltaMeta&, const ListDeltaMeta&) = default;
};

inline std::string to_debug_string(const ListDeltaMeta& m) {
  return std::string("ListDeltaMeta { from_move: ") + (m.from_move ? "true" : "false") + " }";
}

template <typename T>
using ListDelta = DeltaRope<ArrayVec<T, 8>, ListDeltaMeta>;

// A list delta's items: `values` packed at most eight to a replacement.
template <typename T>
std::vector<typename ListDelta<T>::Item> pack_list_values(std::vector<T> values,
                                                          ListDeltaMeta attr = {}) {
  std::vector<typename ListDelta<T>::Item> out;
  ArrayVec<T, 8> pack;
  for (T& v : values) {
    if (pack.size() == 8) {
      out.push_back(ListDelta<T>::Item::replace(std::move(pack), attr, 0));
      pack = ArrayVec<T, 8>();
    }
    pack.push(std::move(v));
  }
  if (pack.size() > 0)
    out.push_back(ListDelta<T>::Item::replace(std::move(pack), attr, 0));
  return out;
}

}  // namespace dorv::delta
