// The children of an internal node: at most 12 `Child` entries held inside
// the node. Every misuse is a broken invariant of the tree and stops the
// program with a message that names the rejected child or the bad position.
#pragma once

#include <cstddef>
#include <string>

#include "dorv/base/panic.h"
#include "dorv/btree/detail/debug.h"
#include "dorv/btree/detail/fixed_vec.h"

namespace dorv::btree {

template <typename Cache>
struct Child;

namespace detail {

template <typename Cache>
class ChildVec {
 public:
  using Entry = Child<Cache>;
  static constexpr std::size_t kCapacity = 12;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool full() const { return items_.full(); }
  Entry& operator[](std::size_t i) { return items_[at(i)]; }
  const Entry& operator[](std::size_t i) const { return items_[at(i)]; }
  Entry& front() { return (*this)[0]; }
  const Entry& front() const { return (*this)[0]; }
  Entry& back() { return (*this)[size() - 1]; }
  const Entry& back() const { return (*this)[size() - 1]; }
  Entry* begin() { return items_.begin(); }
  Entry* end() { return items_.end(); }
  const Entry* begin() const { return items_.begin(); }
  const Entry* end() const { return items_.end(); }
  std::span<Entry> span() { return items_.span(); }
  std::span<const Entry> span() const { return items_.span(); }

  void push(Entry child) {
    if (items_.full())
      rejected(child);
    items_.push_back(std::move(child));
  }

  void insert(std::size_t i, Entry child) {
    if (i > size())
      base::panic("child insertion at " + std::to_string(i) + " past the end of " +
                  std::to_string(size()) + " children");
    if (items_.full())
      rejected(child);
    items_.insert(i, std::move(child));
  }

  Entry remove(std::size_t i) {
    if (i >= size())
      base::panic("child removal at " + std::to_string(i) + " with " + std::to_string(size()) +
                  " children");
    return items_.remove(i);
  }

  // Removes the children at [start, end): one in place, more by moving the
  // rest down once.
  void delete_range(std::size_t start, std::size_t end) {
    if (start == end)
      return;
    if (start > end)
      bad_range(start, end);
    if (end - start == 1) {
      remove(start);
      return;
    }
    if (end > size())
      bad_range(start, end);
    items_.erase(start, end);
  }

  // Removes the first `end` children.
  void delete_range_up_to(std::size_t end) {
    if (end == 0)
      return;
    if (end == 1) {
      remove(0);
      return;
    }
    if (end > size())
      bad_range(0, end);
    items_.erase(0, end);
  }

  // Keeps the first `start` children.
  void delete_range_from(std::size_t start) {
    if (start == size())
      return;
    if (start > size())
      bad_range(start, size());
    if (size() - start == 1) {
      remove(start);
      return;
    }
    items_.erase(start, size());
  }

  // Keeps, in order, the children for which `live` holds.
  template <typename Pred>
  void retain(Pred&& live) {
    items_.retain(std::forward<Pred>(live));
  }

  void clear() { items_.clear(); }

 private:
  std::size_t at(std::size_t i) const {
    if (i >= size())
      outside(i, size());
    return i;
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void outside(std::size_t i, std::size_t size) {
    base::panic("child position " + std::to_string(i) + " outside " + std::to_string(size) +
                " children");
  }
  [[noreturn]] static void rejected(const Entry& child) {
    base::panic("a node's children are full (12); rejected " + to_debug_string(child));
  }
  [[noreturn]] void bad_range(std::size_t start, std::size_t end) const {
    base::panic("child range " + std::to_string(start) + ".." + std::to_string(end) + " outside " +
                std::to_string(size()) + " children");
  }

  FixedVec<Entry, kCapacity> items_;
};

}  // namespace detail
}  // namespace dorv::btree
