// The tree's basic costs beside the standard containers, in one run:
// appending 1,000,000 elements that never merge, building the same in one
// pass, removing them all in random order through their cursors, and
// walking them with `next_elem`; `std::vector::push_back` and `std::map`
// insertion, erasure and iteration of the same keys for comparison. Prints
// nanoseconds per operation and heap bytes per element.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "dorv/btree/btree.h"
#include "measure.h"

namespace {

using namespace dorv::btree;
using namespace dorv::btree::bench;

using Tree = BTree<CountTrait>;
constexpr std::size_t kCount = 1'000'000;

}  // namespace

int main() {
  std::vector<std::uint32_t> order(kCount);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937_64(7));

  // Appending.
  std::vector<Cursor> cursors;
  cursors.reserve(kCount);
  const std::size_t heap_before_tree = heap_in_use();
  auto tree = std::make_unique<Tree>();
  const double push_ns = ns_per_op(kCount, [&] {
    for (std::uint32_t i = 0; i < kCount; ++i)
      cursors.push_back(tree->push(Item{i}));
  });
  const double tree_bytes =
      static_cast<double>(heap_in_use() - heap_before_tree - cursors.capacity() * sizeof(Cursor)) /
      kCount;

  std::vector<std::uint32_t> vec;
  const double vec_ns = ns_per_op(kCount, [&] {
    for (std::uint32_t i = 0; i < kCount; ++i)
      vec.push_back(i);
  });

  const std::size_t heap_before_map = heap_in_use();
  auto map = std::make_unique<std::map<std::uint32_t, Item>>();
  const double map_insert_ns = ns_per_op(kCount, [&] {
    for (std::uint32_t i = 0; i < kCount; ++i)
      map->emplace(i, Item{i});
  });
  const double map_bytes = static_cast<double>(heap_in_use() - heap_before_map) / kCount;

  // Walking.
  std::uint64_t sum = 0;
  const double walk_ns = ns_per_op(kCount, [&] {
    std::optional<LeafIndex> at = tree->first_leaf();
    while (at) {
      sum += tree->get_elem(*at)->value;
      const auto next = tree->next_elem(*at);
      at = next ? std::optional<LeafIndex>(next->leaf) : std::nullopt;
    }
  });
  const double map_walk_ns = ns_per_op(kCount, [&] {
    for (const auto& [k, v] : *map)
      sum += v.value;
  });

  // Building in one pass.
  std::vector<Item> items(kCount);
  for (std::uint32_t i = 0; i < kCount; ++i)
    items[i].value = i;
  Tree built;
  const double from_iter_ns = ns_per_op(kCount, [&] { built = Tree::from_iter(items); });

  // Removing in random order.
  const double remove_ns = ns_per_op(kCount, [&] {
    for (std::uint32_t i : order)
      tree->remove_leaf(cursors[i]);
  });
  const double map_erase_ns = ns_per_op(kCount, [&] {
    for (std::uint32_t i : order)
      map->erase(i);
  });

  std::printf("%zu elements (checksum %llu)\n", kCount, static_cast<unsigned long long>(sum));
  row("push", push_ns, map_insert_ns, "std::map insert");
  row("push", push_ns, vec_ns, "std::vector push_back");
  row("from_iter", from_iter_ns, map_insert_ns, "std::map insert");
  row("remove_leaf, random order", remove_ns, map_erase_ns, "std::map erase");
  row("walk by next_elem", walk_ns, map_walk_ns, "std::map iteration");
  bytes_row("tree after pushes", tree_bytes, map_bytes, "std::map");
  std::printf("tree empty after removals: %s\n", tree->empty() ? "yes" : "no");
  return 0;
}
