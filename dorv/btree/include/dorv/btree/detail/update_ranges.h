// Batched leaf updates: many updates, each to a range inside one leaf's
// element, in one pass. The batch is put in leaf order (a stable sort, so one
// leaf's updates keep the order they were given in), each leaf is cut once
// at every range boundary, each piece sees the updates whose range covers it,
// the caches take one difference per leaf in one dirty-map pass, and only
// then do the cut-off pieces get leaves of their own, right after their leaf.
#pragma once

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace dorv::btree {

template <BTreeTrait P>
template <typename Arg, typename F>
std::vector<LeafIndex> BTree<P>::update_leaves_with_arg_in_ranges(
    std::vector<LeafRangeUpdate<Arg>> entries, F&& f) {
  static_assert(P::USES_DIFF, "batched leaf updates carry their caches as differences");
  if (entries.size() >= 2) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      const Index& x = a.leaf.index;
      const Index& y = b.leaf.index;
      return x.slot != y.slot ? x.slot < y.slot : x.generation.to_u32() < y.generation.to_u32();
    });
  }

  DirtyMap dirty;
  dirty.reserve(entries.size());
  std::vector<std::pair<Cursor, std::vector<Elem>>> pending;
  for (std::size_t run_start = 0; run_start < entries.size();) {
    std::size_t run_end = run_start + 1;
    while (run_end < entries.size() && entries[run_end].leaf == entries[run_start].leaf)
      ++run_end;
    const std::span<const LeafRangeUpdate<Arg>> run(entries.data() + run_start,
                                                    run_end - run_start);
    const LeafIndex l = run.front().leaf;
    run_start = run_end;

    Elem& e = leaf_mut(l.index).elem;
    const std::size_t len = elem::rle_len(e);
    const Cache before = P::get_elem_cache(e);
    std::vector<std::size_t> cuts;
    cuts.reserve(2 * run.size());
    for (const auto& u : run) {
      if (u.start >= u.end || u.end > len)
        base::panic("a leaf update's range " + std::to_string(u.start) + ".." +
                    std::to_string(u.end) + " is not inside its element of length " +
                    std::to_string(len));
      cuts.push_back(u.start);
      cuts.push_back(u.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::erase_if(cuts, [len](std::size_t c) { return c == 0 || c == len; });

    if (cuts.empty()) {
      // Every range is the whole element (checked above: no cut inside).
      for (const auto& u : run)
        f(e, u.arg);
    } else {
      std::vector<Elem> pieces;
      pieces.reserve(cuts.size());
      Elem rest = elem::split(e, cuts.front());
      for (const auto& u : run) {
        if (u.start == 0)
          f(e, u.arg);
      }
      for (std::size_t i = 1; i < cuts.size(); ++i) {
        Elem piece = std::move(rest);
        rest = elem::split(piece, cuts[i] - cuts[i - 1]);
        for (const auto& u : run) {
          if (u.start <= cuts[i - 1] && cuts[i] <= u.end)
            f(piece, u.arg);
        }
        pieces.push_back(std::move(piece));
      }
      for (const auto& u : run) {
        if (u.end == len)
          f(rest, u.arg);
      }
      pieces.push_back(std::move(rest));
      pending.emplace_back(Cursor{l, elem::rle_len(e)}, std::move(pieces));
    }
    // Only the part that stays counts here; the pieces count as they go in.
    dirty.emplace(l.arena(), P::cache_difference(P::get_elem_cache(e), before));
  }
  update_dirty_cache_map(std::move(dirty));

  std::vector<LeafIndex> out;
  for (auto& [cursor, pieces] : pending) {
    Cursor at = cursor;
    for (Elem& piece : pieces) {
      const LeafIndex holder = insert_by_path(at, std::move(piece)).cursor.leaf;
      out.push_back(holder);
      at = Cursor{holder, elem::rle_len(leaf(holder.index).elem)};
    }
  }
  return out;
}

}  // namespace dorv::btree
