// What the tree's benchmarks measure: heap bytes in use and nanoseconds per
// operation, and the unit-count tree parameter they share.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "dorv/btree/btree.h"

namespace dorv::btree::bench {

// Bytes held by malloc, small blocks and large mapped ones alike.
inline std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

template <typename F>
double ns_per_op(std::size_t ops, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(ops);
}

// The smallest of `rounds` results of `f`.
template <typename F>
double best_of(int rounds, F&& f) {
  double best = f();
  for (int i = 1; i < rounds; ++i)
    best = std::min(best, f());
  return best;
}

// One line of figures: the tree's, its peer's, and their ratio.
inline void row(const char* what, double ns, double peer_ns, const char* peer) {
  std::printf("%-34s %8.1f ns/op   %-26s %8.1f ns/op   ratio %.2f\n", what, ns, peer, peer_ns,
              ns / peer_ns);
}

// Heap bytes per `unit` (an element, a character ...) of the tree and its
// peer.
inline void bytes_row(const char* what, double bytes, double peer_bytes, const char* peer,
                      const char* unit = "elem") {
  std::printf("%-34s %8.1f bytes/%-5s %-21s %8.1f bytes/%-5s ratio %.2f\n", what, bytes, unit, peer,
              peer_bytes, unit, bytes / peer_bytes);
}

// An element of length 1 that never merges, carrying a value to read back.
struct Item {
  std::uint32_t value = 0;
  std::size_t rle_len() const { return 1; }
};

inline std::string to_debug_string(const Item& i) {
  return "Item(" + std::to_string(i.value) + ")";
}

// Counts elements; caches kept by differences.
struct CountTrait {
  using Elem = Item;
  using Cache = std::int64_t;
  using CacheDiff = std::int64_t;
  static constexpr bool USES_DIFF = true;
  static Cache get_elem_cache(const Elem&) { return 1; }
  static void calc_cache_internal(Cache& c, std::span<const Child<Cache>> children) {
    c = 0;
    for (const auto& child : children)
      c += child.cache;
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) { return now - before; }
  static void add_diff(Cache& c, const CacheDiff& d) { c += d; }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) { d += other; }
  static CacheDiff diff_of_cache(const Cache& c) { return c; }
};

}  // namespace dorv::btree::bench
