// Positions in a long sequence, beside a chunked rope in the same run:
// 1,000,000 insertions of unit elements at random positions (`insert` by a
// `LengthFinder`), then 1,000,000 seeks to random positions by the same
// finder, each reading the element found. The rope (vector of 512-element
// chunks) does the same operations with the same positions; both end with
// the same sequence and read the same values, which is checked. Prints
// nanoseconds per operation and heap bytes per element.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "chunked_rope.h"
#include "dorv/btree/btree.h"
#include "measure.h"

namespace {

using namespace dorv::btree;
using namespace dorv::btree::bench;

using Tree = BTree<CountTrait>;
using ByLength = LengthFinder<CacheIsLength>;
constexpr std::size_t kCount = 1'000'000;

}  // namespace

int main() {
  // The i-th insertion goes before one of the i + 1 positions of a sequence
  // of i elements; the seeks name positions of the full sequence.
  std::mt19937_64 rng(39);
  std::vector<std::uint32_t> insert_at(kCount);
  for (std::size_t i = 0; i < kCount; ++i)
    insert_at[i] = static_cast<std::uint32_t>(rng() % (i + 1));
  std::vector<std::uint32_t> seek_at(kCount);
  for (std::uint32_t& p : seek_at)
    p = static_cast<std::uint32_t>(rng() % kCount);

  const std::size_t heap_before_tree = heap_in_use();
  auto tree = std::make_unique<Tree>();
  const double tree_insert_ns = ns_per_op(kCount, [&] {
    for (std::uint32_t i = 0; i < kCount; ++i)
      tree->insert(ByLength(insert_at[i]), Item{i});
  });
  const double tree_bytes = static_cast<double>(heap_in_use() - heap_before_tree) / kCount;

  const std::size_t heap_before_rope = heap_in_use();
  auto rope = std::make_unique<ChunkedRope<std::uint32_t>>();
  const double rope_insert_ns = ns_per_op(kCount, [&] {
    for (std::uint32_t i = 0; i < kCount; ++i)
      rope->insert(insert_at[i], i);
  });
  const double rope_bytes = static_cast<double>(heap_in_use() - heap_before_rope) / kCount;

  std::uint64_t tree_sum = 0;
  const double tree_seek_ns = ns_per_op(kCount, [&] {
    for (const std::uint32_t p : seek_at) {
      const std::optional<QueryOutcome> found = tree->query_with_finder_return(ByLength(p)).first;
      tree_sum += tree->get_elem(found->cursor.leaf)->value;
    }
  });
  std::uint64_t rope_sum = 0;
  const double rope_seek_ns = ns_per_op(kCount, [&] {
    for (const std::uint32_t p : seek_at)
      rope_sum += rope->at(p);
  });

  // Both hold one sequence.
  std::vector<std::uint32_t> from_tree;
  from_tree.reserve(kCount);
  auto it = tree->iter();
  while (const auto e = it.next())
    from_tree.push_back(e->value);
  std::vector<std::uint32_t> from_rope;
  from_rope.reserve(kCount);
  rope->for_each([&](std::uint32_t v) { from_rope.push_back(v); });
  const bool same = from_tree == from_rope && tree_sum == rope_sum;

  std::printf("%zu elements, %zu seeks (checksum %llu)\n", kCount, kCount,
              static_cast<unsigned long long>(tree_sum));
  row("insert by LengthFinder", tree_insert_ns, rope_insert_ns, "chunked rope insert");
  row("seek by LengthFinder", tree_seek_ns, rope_seek_ns, "chunked rope seek");
  bytes_row("tree after inserts", tree_bytes, rope_bytes, "chunked rope");
  std::printf("tree and rope agree: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
