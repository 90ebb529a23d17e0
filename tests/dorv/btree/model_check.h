// A model check of the tree: the same random operations on a `TagRunTree`
// and on a plain vector of tags (one per unit), with the tree's invariants,
// its content, its caches and its navigation compared after every step.
// Empty elements (runs of length 0) are in the tree but not in the model.
// Shared by the randomised test and the fuzz target; `Source` supplies the
// choices (`next(bound)` gives a number below `bound`).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {

// The length of a tag-run subtree or element, for the length finder.
struct RunLength {
  // The cache holds a signed length, as the same type also carries differences, which may be
  // negative; the finder counts in unsigned units.
  static std::uint64_t of_cache(const RunCache& c) { return widen(c.len); }
  static std::uint64_t of_elem(const TagRun& r) { return r.len; }
};

// Each operation names itself in `op_`, draws its choices from the source, applies the same change
// to the tree and to the vector, and checks what the tree's call returned. `step` then compares
// the two as a whole. Positions are counted in units, so the comparison does not depend on how the
// units are cut into runs.
class ModelCheck {
 public:
  // Keeps the sequence around this many units.
  static constexpr std::size_t kTargetSize = 1500;

  const TagRunTree& tree() const { return tree_; }
  // Counts units, not leaves: empty elements do not show here.
  std::size_t size() const { return model_.size(); }

  // Runs one operation and answers the first fault found so far, or nothing. Stop at the first
  // fault: an operation may return before it has changed the model, so later comparisons would
  // mean nothing.
  template <typename Source>
  std::optional<std::string> step(Source& src) {
    // Above the target the insertions are skipped, though the step still verifies. This is no hard
    // limit: from 1500 units `insert_many` can add 4 runs of 4 and reach 1516, and the in-place
    // changes are not held back at all.
    const bool big = model_.size() > kTargetSize;
    // The number of cases sets how often an operation runs: an insertion by path has 4 chances in
    // 32, a batch change 1 in 32. Only 31 reaches the default.
    switch (src.next(32)) {
      case 0:
      case 1:
      case 2:
        if (!big)
          push(random_run(src));
        break;
      case 3:
        if (!big)
          prepend(random_run(src));
        break;
      case 4:
      case 5:
      case 6:
      case 7:
        if (!big)
          insert(src);
        break;
      case 8:
      case 9:
      case 10:
      case 11:
        remove(src);
        break;
      case 12:
        remove_dead(src);
        break;
      case 13:
      case 14:
        change_in_place(src);
        break;
      case 15:
        change_batch(src);
        break;
      case 16:
        split_only(src);
        break;
      case 17:
        rebalance_path(src);
        break;
      case 18:
        // Drawn a second time, so a rebuild comes about once in 256 steps and the tree shaped by
        // the other operations lives on in between.
        if (src.next(8) == 0)
          rebuild(src);
        break;
      case 19:
      case 20:
        if (!big)
          insert_by_query(src);
        break;
      case 21:
      case 22:
        if (!big)
          insert_many(src);
        break;
      case 23:
      case 24:
        update_range(src);
        break;
      case 25:
      case 26:
        update_leaf(src);
        break;
      case 27:
        update_leaf_ranges(src);
        break;
      case 28:
      case 29:
        drain(src);
        break;
      case 30:
        if (src.next(8) == 0)
          clear_tags_by_filter();
        break;
      default:
        // A run of length 0 gets a leaf but adds no unit to the model. Its tag may be other than
        // 0; length times tag still makes its weight 0.
        if (!big)
          push(TagRun{src.next(6), 0});
        break;
    }
    // Skipped after a fault of the operation itself, as the model may then lack the change and a
    // second comparison would tell nothing new.
    if (!fault_)
      verify(src);
    return fault_;
  }

 private:
  static std::size_t len_of(const RunCache& c) { return static_cast<std::size_t>(c.len); }

  template <typename Source>
  static TagRun random_run(Source& src) {
    // Tags are 0 to 5 and lengths 1 to 4, so the run is never empty. Braces evaluate from left to
    // right, so the tag is always drawn before the length and the same choices give the same run.
    return TagRun{src.next(6), 1 + src.next(4)};
  }

  // Keeps the first message only; what fails later is often just a result of it.
  void fail(std::string what) {
    if (!fault_)
      fault_ = "after " + op_ + ": " + std::move(what);
  }

  // The cursor of unit `pos` (a unit inside an element), and where that
  // element starts.
  std::pair<Cursor, std::size_t> element_at(std::size_t pos) const {
    // `pos` must be below the model's size, since the result is used unchecked. For unit 7 in a
    // run that covers 5 to 8 the offset is 2, so the element starts at 5.
    Cursor c = *cursor_at(tree_, pos, false, len_of);
    return {c, pos - c.offset};
  }

  void push(TagRun r) {
    op_ = "push";
    // Taken before the model grows: the old size is where the new content has to begin.
    const std::size_t at = model_.size();
    const Cursor c = tree_.push(r);
    model_.insert(model_.end(), r.len, r.tag);
    expect_content_at(c, at, r.tag, "push");
  }

  void prepend(TagRun r) {
    op_ = "prepend";
    const Cursor c = tree_.prepend(r);
    model_.insert(model_.begin(), r.len, r.tag);
    expect_content_at(c, 0, r.tag, "prepend");
  }

  template <typename Source>
  void insert(Source& src) {
    op_ = "insert";
    // The model can be empty while the tree still holds empty elements. The step becomes a push,
    // and a fault is then reported under that name.
    if (model_.empty())
      return push(random_run(src));
    const std::size_t pos = src.next(static_cast<std::uint32_t>(model_.size() + 1));
    // On a boundary the cursor may be the end of one element or the start of the next; both stand
    // for the same unit position, so the model does not need to know which.
    const Cursor at = *cursor_at(tree_, pos, src.next(2) == 0, len_of);
    const TagRun r = random_run(src);
    // Has to be worked out before the insertion, which may shorten this element. In a run of 5,
    // offset 2 is inside, while 0 and 5 are its edges.
    const bool inside = at.offset > 0 && at.offset < elem::rle_len(*tree_.get_elem(at.leaf));
    const InsertOutcome out = tree_.insert_by_path(at, r);
    model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(pos), r.len, r.tag);
    expect_content_at(out.cursor, pos, r.tag, "insert_by_path");
    // An insertion inside an element either joins it, and the cursor stays in the same leaf, or
    // cuts it. In the second case the right part must be reported, and it starts right behind the
    // new run: at 10 for a run of 3 put at 7.
    if (out.split_right) {
      if (position_of(tree_, Cursor{*out.split_right, 0}, len_of) != pos + r.len)
        fail("split_right does not start after the inserted content");
    } else if (inside && out.cursor.leaf != at.leaf) {
      fail("an element was cut without split_right");
    }
  }

  template <typename Source>
  void remove(Source& src) {
    op_ = "remove";
    if (model_.empty())
      return;
    // One unit is picked, but the whole element around it goes, so a long run is removed more
    // often than a short one.
    const auto [c, start] = element_at(src.next(static_cast<std::uint32_t>(model_.size())));
    // A copy, because the element is gone from the tree by the time it is compared.
    const TagRun expected = *tree_.get_elem(c.leaf);
    const std::optional<TagRun> removed = tree_.remove_leaf(c);
    if (removed != expected)
      return fail("remove_leaf did not return the element");
    model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(start),
                 model_.begin() + static_cast<std::ptrdiff_t>(start + expected.len));
    // Keeps the 64 latest removals and drops the oldest first.
    if (dead_.size() == 64)
      dead_.erase(dead_.begin());
    dead_.push_back(c);
  }

  template <typename Source>
  void remove_dead(Source& src) {
    op_ = "remove_dead";
    if (dead_.empty())
      return;
    // The leaf may have been removed many steps ago, with new leaves added since. Its cursor must
    // still name nothing: no element comes back and the number of leaves stays the same.
    const Cursor c = dead_[src.next(static_cast<std::uint32_t>(dead_.size()))];
    const std::size_t leaves = tree_.leaves().size();
    if (tree_.remove_leaf(c) || tree_.leaves().size() != leaves)
      fail("remove_leaf of a removed leaf changed the tree");
  }

  // Replaces the element at `c` (which starts at `start`) by `now` in
  // place; answers the cache difference.
  RunCache replace(Cursor c, std::size_t start, TagRun now) {
    // Writing through this pointer leaves the caches above the leaf as they were. The caller must
    // pass the returned difference on, or have them recomputed, before positions are looked up
    // again.
    TagRun& e = *tree_.get_elem_mut(c.leaf);
    const RunCache before = TagRunTrait::get_elem_cache(e);
    // The model is cut by the old length, so this comes before the element is overwritten. A run
    // of 3 units tagged 2 that becomes 1 unit tagged 5 gives a length difference of -2 and a
    // weight difference of -1.
    model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(start),
                 model_.begin() + static_cast<std::ptrdiff_t>(start + e.len));
    model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(start), now.len, now.tag);
    e = now;
    return TagRunTrait::cache_difference(TagRunTrait::get_elem_cache(e), before);
  }

  template <typename Source>
  void change_in_place(Source& src) {
    op_ = "change_in_place";
    if (model_.empty())
      return;
    const auto [c, start] = element_at(src.next(static_cast<std::uint32_t>(model_.size())));
    const RunCache diff = replace(c, start, random_run(src));
    // Three ways to bring the caches up to date: with the known difference, without it, and
    // without it with the flag off. They must end in the same caches, which `verify` compares with
    // the model.
    switch (src.next(3)) {
      case 0:
        tree_.recursive_update_cache(c.leaf.arena(), true, diff);
        break;
      case 1:
        tree_.recursive_update_cache(c.leaf.arena(), true, std::nullopt);
        break;
      default:
        tree_.recursive_update_cache(c.leaf.arena(), false, std::nullopt);
        break;
    }
  }

  // Several leaves changed in place, and sometimes a node whose own entry
  // lags behind, brought up to date in one dirty-map pass.
  template <typename Source>
  void change_batch(Source& src) {
    op_ = "change_batch";
    if (model_.empty())
      return;
    // Elements are picked while the caches are exact, then changed from the
    // last to the first so that the earlier ones keep their model positions.
    std::vector<std::pair<Cursor, std::size_t>> picked;
    const std::size_t count = 1 + src.next(5);
    for (std::size_t i = 0; i < count; ++i) {
      const auto pick = element_at(src.next(static_cast<std::uint32_t>(model_.size())));
      // A leaf is taken once only, since `emplace` below would drop a second difference for the
      // same leaf. The batch may thus be smaller than `count`.
      if (std::none_of(picked.begin(), picked.end(),
                       [&](const auto& p) { return p.first.leaf == pick.first.leaf; }))
        picked.push_back(pick);
    }
    std::sort(picked.begin(), picked.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    TagRunTree::DirtyMap dirty;
    for (const auto& [c, start] : picked) {
      const RunCache diff = replace(c, start, random_run(src));
      if (src.next(3) == 0) {
        // The leaf's entry is set, its parent's aggregate is left behind.
        tree_.recursive_update_cache(c.leaf.arena(), true, RunCache{});
        const ArenaIndex parent = ArenaIndex::internal(tree_.get_leaf(c.leaf.arena())->parent);
        // Two leaves of one parent can both come this way, and the map has one entry per node.
        // Their differences are added up: length changes of +2 and -1 leave +1 for the parent.
        auto [entry, added] = dirty.try_emplace(parent, diff);
        if (!added)
          TagRunTrait::combine_diffs(entry->second, diff);
        continue;
      }
      dirty.emplace(c.leaf.arena(), diff);
    }
    tree_.update_dirty_cache_map(std::move(dirty));
  }

  template <typename Source>
  void split_only(Source& src) {
    op_ = "split_only";
    if (model_.empty())
      return;
    // The size itself may be drawn, which is the position after the last unit. A split moves no
    // unit, so the model stays as it is.
    const std::size_t pos = src.next(static_cast<std::uint32_t>(model_.size() + 1));
    const Cursor at = *cursor_at(tree_, pos, src.next(2) == 0, len_of);
    const LeafSplit s = tree_.split_leaf_if_needed(at);
    // Behind the last unit there is nothing to split off, so a position given here may only be
    // that of an empty element.
    if (pos == model_.size() && s.new_pos && !elem::is_empty(*tree_.get_elem(s.new_pos->leaf)))
      return fail("split_leaf_if_needed at the end gave a position after it");
    // Elsewhere the answer must be the start of an element at exactly `pos`. A cut at 7 in a run
    // from 5 to 9 gives the element that starts at 7, with offset 0.
    if (pos < model_.size() &&
        (!s.new_pos || s.new_pos->offset != 0 || position_of(tree_, *s.new_pos, len_of) != pos))
      fail("split_leaf_if_needed gave no boundary at the position");
  }

  template <typename Source>
  void rebalance_path(Source& src) {
    op_ = "rebalance_path";
    if (model_.empty())
      return;
    const Cursor c = element_at(src.next(static_cast<std::uint32_t>(model_.size()))).first;
    // Neither this nor the reduction of levels may change the content, so the model is not
    // touched. The tree has to pass `verify` with and without the second call.
    handle_lack_on_path_to_leaf(tree_, c.leaf.arena());
    if (src.next(2) == 0)
      tree_.try_reduce_levels();
  }

  template <typename Source>
  void rebuild(Source& src) {
    op_ = "rebuild";
    std::vector<TagRun> runs;
    for (std::size_t i = 0; i < model_.size();) {
      // Takes up to 3 units, but stops at a change of tag. With a length of 2 each time, tags 4 4
      // 4 2 become runs of 2, 1 and 1, so neighbours with equal tags can stay apart. Empty
      // elements are not carried over.
      std::size_t len = 1 + src.next(3);
      len = std::min(len, model_.size() - i);
      runs.push_back(TagRun{model_[i], 1});
      for (std::size_t j = 1; j < len && model_[i + j] == model_[i]; ++j)
        ++runs.back().len;
      i += runs.back().len;
    }
    tree_ = TagRunTree::from_iter(runs);
    dead_.clear();  // cursors of the old tree mean nothing in the new one
  }

  // A cursor at unit position `pos`, at either side of a boundary.
  template <typename Source>
  Cursor any_cursor_at(Source& src, std::size_t pos) const {
    // Used unchecked, so callers ask only while the model has units.
    return *cursor_at(tree_, pos, src.next(2) == 0, len_of);
  }

  template <typename Source>
  void insert_by_query(Source& src) {
    op_ = "insert by query";
    const std::size_t pos = src.next(static_cast<std::uint32_t>(model_.size() + 1));
    const TagRun r = random_run(src);
    const std::size_t leaves = tree_.leaves().size();
    const InsertOutcome out = tree_.insert(LengthFinder<RunLength>(pos), r);
    model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(pos), r.len, r.tag);
    expect_content_at(out.cursor, pos, r.tag, "insert");
    // Unlike `insert_by_path`, this insertion must not join the run to a neighbour, so the leaf
    // holds exactly `r`.
    if (!fault_ && *tree_.get_elem(out.cursor.leaf) != r)
      return fail("insert did not give the element a leaf of its own");
    // One leaf more for the run, and one more again when an element was cut: a run of 5 cut at 2
    // leaves parts of 2 and 3 around the new one.
    if (tree_.leaves().size() != leaves + (out.split_right ? 2 : 1))
      return fail("insert made another number of leaves than it reported");
    if (out.split_right && position_of(tree_, Cursor{*out.split_right, 0}, len_of) != pos + r.len)
      fail("insert's split_right does not start after the new element");
  }

  template <typename Source>
  void insert_many(Source& src) {
    op_ = "insert_many_by_cursor";
    std::vector<TagRun> items(src.next(5));
    for (TagRun& r : items)
      r = random_run(src);
    std::vector<std::uint32_t> added;
    for (const TagRun& r : items)
      added.insert(added.end(), r.len, r.tag);
    // An empty tree has no cursor to give. The second draw is made only when there is exactly one
    // item.
    if (tree_.empty() || (items.size() == 1 && src.next(4) == 0)) {
      // Without a cursor: a build of the empty tree, or one item appended.
      tree_.insert_many_by_cursor(std::nullopt, items);
      model_.insert(model_.end(), added.begin(), added.end());
      return;
    }
    const std::size_t pos = src.next(static_cast<std::uint32_t>(model_.size() + 1));
    // With nothing but empty elements there is no unit to look up, so the end serves as the
    // cursor; `pos` can only be 0 then.
    const Cursor at = model_.empty() ? *tree_.end_cursor() : any_cursor_at(src, pos);
    tree_.insert_many_by_cursor(at, items);
    model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(model_.empty() ? 0 : pos),
                  added.begin(), added.end());
  }

  // Two unit positions in order: a short range (so that the tree keeps
  // growing), or, now and then once it is large, any.
  template <typename Source>
  std::pair<std::size_t, std::size_t> random_range(Source& src) const {
    const std::size_t a = src.next(static_cast<std::uint32_t>(model_.size() + 1));
    if (model_.size() <= kTargetSize || src.next(16) != 0) {
      // At most 8 units, and never past the end: with 100 units and `a` at 97 the range ends
      // between 97 and 100. It may be empty.
      const std::size_t room = std::min<std::size_t>(model_.size() - a, 8);
      return {a, a + src.next(static_cast<std::uint32_t>(room + 1))};
    }
    const std::size_t b = src.next(static_cast<std::uint32_t>(model_.size() + 1));
    return {std::min(a, b), std::max(a, b)};
  }

  template <typename Source>
  void update_range(Source& src) {
    op_ = "update";
    if (model_.empty())
      return;
    const auto [from, to] = random_range(src);
    // The two sides are drawn apart. For an empty range on a boundary the start can therefore lie
    // in the element behind the one that holds the end, and still no unit may be shown.
    const Cursor start = any_cursor_at(src, from);
    const Cursor end = any_cursor_at(src, to);
    // What the update did to each element it was shown, in order: its
    // length, and its new tag (none: emptied).
    std::vector<std::pair<std::size_t, std::optional<std::uint32_t>>> done;
    const NewLeaves made = tree_.update(start, end, [&](TagRun& r) -> std::optional<RunCache> {
      const RunCache before = TagRunTrait::get_elem_cache(r);
      switch (src.next(4)) {
        case 0:
          done.emplace_back(r.len, r.tag);
          // No difference means the element was left alone. It is recorded with its own tag, so
          // the fill below writes what is already there.
          return std::nullopt;
        case 1:
          // The length is noted before it is set to 0, because the model has to lose that many
          // units.
          done.emplace_back(r.len, std::nullopt);
          r.len = 0;
          break;
        default:
          r.tag = src.next(6);
          done.emplace_back(r.len, r.tag);
          break;
      }
      return TagRunTrait::cache_difference(TagRunTrait::get_elem_cache(r), before);
    });
    // Replays the record on the model. The tags are filled in first, while the positions still
    // hold, and emptied stretches are only collected.
    std::size_t p = from;
    std::vector<std::pair<std::size_t, std::size_t>> emptied;
    for (const auto& [len, tag] : done) {
      if (tag)
        std::fill_n(model_.begin() + static_cast<std::ptrdiff_t>(p), len, *tag);
      else
        emptied.emplace_back(p, len);
      p += len;
    }
    // Elements at the edges must be cut to the range before they are shown. For 3 to 8 over runs 0
    // to 5 and 5 to 9 the lengths are 2 and 3, and `p` goes from 3 over 5 to 8.
    if (p != to)
      return fail("update was shown other elements than those of the range");
    // Erased from the last to the first, so that the positions of the earlier stretches stay
    // right.
    for (auto it = emptied.rbegin(); it != emptied.rend(); ++it)
      model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(it->first),
                   model_.begin() + static_cast<std::ptrdiff_t>(it->first + it->second));
    for (const LeafIndex l : made) {
      if (!tree_.contains(l.arena()))
        return fail("update reported a leaf that is not in the tree");
    }
  }

  template <typename Source>
  void update_leaf(Source& src) {
    op_ = "update_leaf";
    if (model_.empty())
      return;
    const auto [c, start] = element_at(src.next(static_cast<std::uint32_t>(model_.size())));
    const TagRun old = *tree_.get_elem(c.leaf);
    const std::uint32_t tag = src.next(6);
    const bool empty_it = src.next(6) == 0;
    const std::size_t a = src.next(static_cast<std::uint32_t>(old.len + 1));
    const std::size_t b = src.next(static_cast<std::uint32_t>(old.len + 1));
    const std::size_t s = std::min(a, b);
    const std::size_t e = std::max(a, b);
    const LeafUpdateOutcome out = tree_.update_leaf(c.leaf, [&](TagRun& r) {
      if (empty_it) {
        r.len = 0;
        return ElemChange<TagRun>{true, {}, {}};
      }
      // Only units from `s` up to, not including, `e` get the tag: in a run of 5 with 1 and 3, the
      // second and third. With `s` equal to `e` nothing is retagged. The fill of the model below
      // does the same.
      UpdateSplit<TagRun> pieces = r.update_with_split(s, e, [tag](std::uint32_t) { return tag; });
      return ElemChange<TagRun>{true, std::move(pieces.first), std::move(pieces.second)};
    });
    const auto at = model_.begin() + static_cast<std::ptrdiff_t>(start);
    if (empty_it) {
      model_.erase(at, at + static_cast<std::ptrdiff_t>(old.len));
    } else {
      std::fill(at + static_cast<std::ptrdiff_t>(s), at + static_cast<std::ptrdiff_t>(e), tag);
    }
    // The leaf stays unless emptied: an update that empties it and leaves a
    // piece (s = e = 0) hands it the piece.
    if (out.alive == empty_it || out.alive != tree_.contains(c.leaf.arena()))
      return fail("update_leaf misreported whether the leaf is alive");
    // Only pieces placed in other leaves count as new; the updated leaf itself must not be listed.
    for (const LeafIndex l : out.new_leaves) {
      if (!tree_.contains(l.arena()) || l == c.leaf)
        return fail("update_leaf reported a leaf it did not place a piece in");
    }
  }

  template <typename Source>
  void update_leaf_ranges(Source& src) {
    op_ = "update_leaves_with_arg_in_ranges";
    if (model_.empty())
      return;
    // Ranges inside a few elements (some named twice), each setting a tag.
    std::vector<LeafRangeUpdate<std::uint32_t>> batch;
    std::vector<std::size_t> starts;
    const std::size_t count = src.next(6);
    for (std::size_t i = 0; i < count; ++i) {
      const auto [c, start] = element_at(src.next(static_cast<std::uint32_t>(model_.size())));
      const std::size_t len = tree_.get_elem(c.leaf)->len;
      // `a` is below the length and `b` is at least `a + 1` and at most the length, so no range is
      // empty: with a length of 4 and `a` at 3, `b` is 4.
      const std::size_t a = src.next(static_cast<std::uint32_t>(len));
      const std::size_t b = a + 1 + src.next(static_cast<std::uint32_t>(len - a));
      batch.push_back({c.leaf, a, b, src.next(6)});
      // Kept in step with `batch`, whose ranges count from the start of their element; the sum of
      // the two is the position in the model.
      starts.push_back(start);
    }
    // Within a leaf the later entry wins; leaves do not overlap.
    for (std::size_t i = 0; i < batch.size(); ++i)
      std::fill(model_.begin() + static_cast<std::ptrdiff_t>(starts[i] + batch[i].start),
                model_.begin() + static_cast<std::ptrdiff_t>(starts[i] + batch[i].end),
                batch[i].arg);
    // The batch is moved away here, so the model has to be filled from it before this call.
    const std::vector<LeafIndex> made = tree_.update_leaves_with_arg_in_ranges(
        std::move(batch), [](TagRun& r, const std::uint32_t& tag) { r.tag = tag; });
    for (const LeafIndex l : made) {
      if (!tree_.contains(l.arena()))
        return fail("a batched update reported a leaf that is not in the tree");
    }
  }

  template <typename Source>
  void drain(Source& src) {
    op_ = "drain";
    if (tree_.empty())
      return;
    const auto [from, to] =
        model_.empty() ? std::pair<std::size_t, std::size_t>{0, 0} : random_range(src);
    const Cursor start = model_.empty() ? *tree_.end_cursor() : any_cursor_at(src, from);
    const Cursor end = model_.empty() ? start : any_cursor_at(src, to);
    // One time in three the drain is given up after at most 3 elements; otherwise it is read until
    // it has no more.
    const std::size_t take = src.next(3) == 0 ? src.next(4) : SIZE_MAX;
    std::vector<std::uint32_t> taken;
    {
      // The block ends the drain's life before the tree is used again. The whole range must then
      // be gone, including what was never fetched, so the model loses it in full either way.
      Drain<TagRunTrait> d(tree_, QueryOutcome{start, true}, QueryOutcome{end, true});
      for (std::size_t i = 0; i < take; ++i) {
        std::optional<TagRun> r = d.next();
        if (!r)
          break;
        taken.insert(taken.end(), r->len, r->tag);
      }
    }
    // The size is checked first so that the comparison stays within the range. A drain given up
    // early must have handed out the beginning of the range, a full one the whole of it.
    if (taken.size() > to - from || (take == SIZE_MAX && taken.size() != to - from) ||
        !std::equal(taken.begin(), taken.end(), model_.begin() + static_cast<std::ptrdiff_t>(from)))
      return fail("the drain handed out other content than the range's");
    model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(from),
                 model_.begin() + static_cast<std::ptrdiff_t>(to));
  }

  // The filtered walk enters what holds a tagged unit, zeroes its weight on
  // the way down and its tag at the leaves: afterwards no unit is tagged.
  void clear_tags_by_filter() {
    op_ = "update_cache_and_elem_with_filter";
    std::size_t reached = 0;
    std::size_t tagged = 0;
    // Counted before the walk, which clears the tags. Empty runs are left out: their weight is 0,
    // so the walk does not reach them even when they have a tag.
    for (const TagRun& r : elements(tree_))
      tagged += r.tag != 0 && r.len != 0 ? 1 : 0;
    tree_.update_cache_and_elem_with_filter(
        [](RunCache& c) {
          // Read before the weight is cleared, or the walk would enter nothing. Clearing it is
          // right only because the tags of the leaves below become 0 in the same walk.
          const bool enter = c.weight != 0;
          c.weight = 0;
          return enter;
        },
        [&reached](TagRun& r) {
          ++reached;
          r.tag = 0;
        });
    std::fill(model_.begin(), model_.end(), 0);
    if (reached != tagged)
      fail("the filtered walk reached other leaves than the tagged ones");
  }

  void expect_content_at(Cursor c, std::size_t pos, std::uint32_t tag, const char* op) {
    // Checked first, since the position and the tag can only be read through a cursor that
    // resolves.
    if (!tree_.get_elem(c.leaf))
      return fail(std::string(op) + " returned a cursor that does not resolve");
    // Compares position and tag but not the length, as the new units may have joined an element
    // that already had this tag.
    if (position_of(tree_, c, len_of) != pos || tree_.get_elem(c.leaf)->tag != tag)
      fail(std::string(op) + " returned a cursor away from the new content");
  }

  template <typename Source>
  void verify(Source& src) {
    // The invariants come first, because the walks below rely on the links they cover.
    if (auto v = find_violation(tree_))
      return fail(*v);
    std::vector<std::uint32_t> flat;
    std::int64_t weight = 0;
    for (const TagRun& r : elements(tree_)) {
      flat.insert(flat.end(), r.len, r.tag);
      weight += static_cast<std::int64_t>(r.len) * r.tag;
    }
    if (flat != model_)
      return fail("the tree's content differs from the model");
    // The root must sum up the whole sequence: 3 units tagged 2 and 1 unit tagged 5 give a length
    // of 4 and a weight of 11.
    if (tree_.root_cache() != RunCache{static_cast<std::int64_t>(model_.size()), weight})
      return fail("the root cache differs from the model");
    // The walk over every leaf's neighbours costs more than the step itself.
    if (++steps_ % 8 == 0)
      verify_navigation(src);
  }

  template <typename Source>
  void verify_navigation(Source& src) {
    const std::vector<LeafIndex> order = leaves_in_order(tree_);
    if (order.empty()) {
      if (tree_.first_leaf() || tree_.end_cursor())
        fail("an empty tree has a first leaf or an end");
      return;
    }
    if (tree_.first_leaf() != order.front())
      return fail("first_leaf is not the first leaf");
    // The end is the last leaf with its full length as the offset, which is 0 if that element is
    // empty.
    const Cursor end{order.back(), elem::rle_len(*tree_.get_elem(order.back()))};
    if (tree_.end_cursor() != end)
      return fail("end_cursor is not after the last element");
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto prev = tree_.prev_same_level_in_node(order[i].arena());
      const auto next = tree_.next_same_level_in_node(order[i].arena());
      // The neighbour must be found across node borders too, so the expected one comes from the
      // order of the leaves, whatever their parents. Only the first leaf has none before it and
      // only the last none after.
      if (prev != (i > 0 ? std::optional(order[i - 1].arena()) : std::nullopt) ||
          next != (i + 1 < order.size() ? std::optional(order[i + 1].arena()) : std::nullopt))
        return fail("a leaf's neighbours on its level are wrong");
    }
    // A path walked with next_sibling visits every leaf in order.
    Path path = tree_.get_path(order.front().arena());
    for (std::size_t i = 1; i < order.size(); ++i) {
      // The whole path is compared with a fresh one, so a wrong ancestor or slot shows even when
      // the leaf is right.
      if (!tree_.next_sibling(path) || path.back().arena != order[i].arena() ||
          path != tree_.get_path(order[i].arena()))
        return fail("next_sibling left the order of the leaves");
    }
    // A refused move at the end must leave the path as it was.
    if (tree_.next_sibling(path) || path != tree_.get_path(order.back().arena()))
      return fail("next_sibling moved past the last leaf");
    // The order of two cursors is the order of their leaves, then offsets.
    for (int k = 0; k < 4; ++k) {
      const std::size_t i = src.next(static_cast<std::uint32_t>(order.size()));
      const std::size_t j = src.next(static_cast<std::uint32_t>(order.size()));
      const Cursor a{order[i], src.next(2)};
      const Cursor b{order[j], src.next(2)};
      const auto want = i != j ? i <=> j : a.offset <=> b.offset;
      if (tree_.compare_pos(a, b) != want)
        return fail("compare_pos disagrees with the order of the leaves");
    }
    if (model_.empty())
      return;  // only empty elements
    const std::size_t u = src.next(static_cast<std::uint32_t>(model_.size()));
    const Cursor c = *cursor_at(tree_, u, false, len_of);
    // The length finder lands where the test's own descent does.
    const auto [found, finder] = tree_.query_with_finder_return(LengthFinder<RunLength>(u));
    // What the finder has left is the offset in the element it found. For unit 7 in elements of 3
    // and 5 units it passes the first and has 4 left.
    if (!found || found->cursor != c || !found->found || finder.left != c.offset)
      return fail("the length finder disagrees with the descent by caches");
    // One past the last unit still gives a cursor, the end, but marked as not found.
    const auto past = tree_.query_with_finder_return(LengthFinder<RunLength>(model_.size())).first;
    if (!past || past->found || past->cursor != *tree_.end_cursor())
      return fail("the length finder at the end is not the end cursor");
    auto in_order = tree_.iter();
    for (const TagRun& r : elements(tree_)) {
      const auto e = in_order.next();
      if (!e || *e != r)
        return fail("iter disagrees with the walk by next_elem");
    }
    if (in_order.next())
      return fail("iter goes past the last element");
    const std::optional<Cursor> shifted = tree_.shift_path_by_one_offset(c);
    // The last unit has nowhere to move on to. Otherwise the position is compared and not the
    // cursor, since a boundary can be named from either side.
    if (u + 1 == model_.size() ? shifted.has_value()
                               : !shifted || position_of(tree_, *shifted, len_of) != u + 1)
      return fail("shift_path_by_one_offset did not move one unit on");
    verify_reading(src, c, u);
  }

  // The read-only companions of a query: the sum before a cursor, two
  // positions at once, the pieces of a range and the filtered walk.
  template <typename Source>
  void verify_reading(Source& src, Cursor c, std::size_t u) {
    std::size_t before = 0;
    std::optional<std::size_t> leaf_offset;
    tree_.visit_previous_caches(
        c, [&before](const RunCache& cache) { before += len_of(cache); },
        [&](const TagRun& e, std::size_t offset) {
          if (e != *tree_.get_elem(c.leaf))
            fail("visit_previous_caches showed another element than the cursor's");
          leaf_offset = offset;
        });
    // The caches before the element and the offset in it must add up to `u`: 3 and 4 for unit 7 in
    // elements of 3 and 5. The offset stays unset if the element was never shown, which fails here
    // too.
    if (before + c.offset != u || leaf_offset != c.offset)
      return fail("visit_previous_caches does not sum to the cursor's position");

    const std::size_t a = src.next(static_cast<std::uint32_t>(model_.size() + 1));
    const std::size_t b = a + src.next(static_cast<std::uint32_t>(model_.size() - a + 1));
    const auto both = tree_.range<RunLength>(a, b);
    const auto one = tree_.query_with_finder_return(LengthFinder<RunLength>(a)).first;
    const auto other = tree_.query_with_finder_return(LengthFinder<RunLength>(b)).first;
    auto same = [](const QueryOutcome& x, const QueryOutcome& y) {
      return x.cursor == y.cursor && x.found == y.found;
    };
    // Both ends are compared with single queries, including whether they were found, because `a`
    // and `b` may be the position after the last unit.
    if (!both || !same(both->first, *one) || !same(both->second, *other))
      return fail("range disagrees with its two queries");

    // The pieces from `a` to `b` (or to the end) are the model's units there.
    const bool open_end = src.next(4) == 0;
    // Either value must read the same units, so the expected content below does not depend on it.
    const bool inclusive = src.next(2) == 0;
    std::vector<std::uint32_t> read;
    auto pieces =
        tree_.iter_range(both->first.cursor,
                         open_end ? std::nullopt : std::optional(both->second.cursor), inclusive);
    while (const auto p = pieces.next())
      read.insert(read.end(), p->to - p->from, p->leaf->elem.tag);
    const std::size_t to = open_end ? model_.size() : b;
    if (!std::equal(read.begin(), read.end(), model_.begin() + static_cast<std::ptrdiff_t>(a),
                    model_.begin() + static_cast<std::ptrdiff_t>(to)))
      return fail("iter_range read other units than the model's");

    // The walk that enters only what holds a tagged unit carries each
    // element's position.
    auto walk = tree_.iter_with_filter<std::int64_t>([](const RunCache& cache) {
      // The first part says whether to enter, the second is the length to add for what is passed.
      // Skipped subtrees thus still count towards the position.
      return std::pair{cache.weight != 0, cache.len};
    });
    std::int64_t pos = 0;
    for (const TagRun& r : elements(tree_)) {
      if (r.tag != 0 && r.len != 0) {
        // After 3 untagged units, a tagged run must be the first item and carry 3. The untagged
        // run in front is not handed out.
        const auto item = walk.next();
        if (!item || item->carried != pos || *item->elem != r)
          return fail("the filtered walk missed a tagged element or its position");
      }
      pos += static_cast<std::int64_t>(r.len);
    }
    if (walk.next())
      fail("the filtered walk handed out an element past the tagged ones");
  }

  TagRunTree tree_;
  std::vector<std::uint32_t> model_;
  // Cursors of leaves taken out by `remove`, oldest first, for `remove_dead` to try again. They
  // belong to the present tree, so `rebuild` empties the list.
  std::vector<Cursor> dead_;
  std::optional<std::string> fault_;
  std::string op_;  // the last operation, for the report
  // Counts the steps that passed the comparison of content and root cache; it decides when the
  // navigation is checked.
  std::size_t steps_ = 0;
};

}  // namespace dorv::btree::test
