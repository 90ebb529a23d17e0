/*
 * Records which leaf each id of an inserted run lies in, as a sequence of pieces with a leaf and a
 * length. A set takes one of three forms: a single piece, a vector of pieces, or a tree once the
 * vector has grown long; while the tree exists, it is the form that counts. Updates reassign
 * ranges of ids to another leaf and leave the total length as it was, while extend_last_piece
 * lengthens the run. update_many can bring a short set back from the tree to the smaller forms.
 */
#include "dorv/internal/container/richtext/tracker/insert_set.h"

#include <array>

#include "dorv/base/panic.h"

namespace dorv::internal::tracker {

Insert Insert::split(std::size_t pos) {
  // The rest is measured before len is shortened; both parts stay in the same leaf.
  Insert rest{leaf, static_cast<std::uint32_t>(len - pos)};
  len = static_cast<std::uint32_t>(pos);
  return rest;
}

std::string to_debug_string(const Insert& piece) {
  return "Insert { leaf: " + btree::to_debug_string(piece.leaf) +
         ", len: " + std::to_string(piece.len) + " }";
}

std::vector<Insert> InsertSet::pieces() const {
  if (!large_) {
    const std::span<const Insert> view = pieces_view();
    return {view.begin(), view.end()};
  }
  std::vector<Insert> out;
  auto walk = large_->iter();
  while (auto e = walk.next())
    out.push_back(*e);
  return out;
}

void InsertSet::extend_last_piece(std::uint32_t n) {
  if (large_)
    base::panic("a run is joined onto a large insert set");
  (many_.empty() ? one_ : many_.back()).len += n;
  // The set's length must grow with the piece, as get_insert checks offsets against it and then
  // relies on the pieces to reach it.
  len_ += n;
}

void InsertSet::set_pieces(std::vector<Insert> pieces) {
  // A lone piece is kept in one_ with many_ empty, and extend_last_piece takes an empty many_ to
  // mean just that.
  if (pieces.size() == 1) {
    one_ = pieces.front();
    many_.clear();
    many_.shrink_to_fit();
    return;
  }
  many_ = std::move(pieces);
}

void InsertSet::make_large() {
  auto tree = std::make_unique<InsertSetTree>();
  // Reads only many_, so it must not be called on a set whose single piece is in one_; update
  // calls it once many_ has reached the threshold.
  for (const Insert& piece : many_)
    tree->push(piece);
  many_.clear();
  many_.shrink_to_fit();
  large_ = std::move(tree);
}

btree::LeafIndex InsertSet::get_insert(std::uint32_t offset) const {
  if (offset >= len_)
    base::panic("an offset " + std::to_string(offset) + " past an insert set of " +
                std::to_string(len_) + " ids");
  if (large_) {
    const btree::LeafIndex at =
        large_->query_with_finder_return(btree::LengthFinder<btree::CacheIsLength>(offset))
            .first->cursor.leaf;
    return large_->get_elem(at)->leaf;
  }
  std::uint32_t total = 0;
  for (const Insert& piece : pieces_view()) {
    total += piece.len;
    // Total is the end of the current piece, so an offset on a boundary belongs to the next one:
    // with pieces of 4 and 3, offset 4 fails 4 < 4 and is found in the second.
    if (offset < total)
      return piece.leaf;
  }
  base::panic("an insert set's pieces fall short of its length");
}

void InsertSet::update(std::uint32_t from, std::uint32_t to, btree::LeafIndex leaf) {
  if (from == to)
    return;
  if (from > to || to > len_)
    base::panic("an update of " + std::to_string(from) + ".." + std::to_string(to) +
                " outside an insert set of " + std::to_string(len_) + " ids");
  // Tested before the update, so the vector can pass the threshold and turns into a tree only at
  // the next call.
  if (!large_ && many_.size() >= kLargeInsertSetPieces)
    make_large();
  if (large_) {
    using Finder = btree::LengthFinder<btree::CacheIsLength>;
    const btree::Cursor start = large_->query_with_finder_return(Finder(from)).first->cursor;
    // Mostly the range lies inside one piece, which alone is cut.
    const Insert piece = *large_->get_elem(start.leaf);
    const auto at = static_cast<std::uint32_t>(start.offset);
    // Compares with what is left of the piece from the start offset. The first test keeps the
    // unsigned subtraction from wrapping.
    if (at < piece.len && to - from <= piece.len - at) {
      if (piece.leaf != leaf)
        cut_piece(start.leaf, at, at + (to - from), leaf);
      return;
    }
    // A range reaching the end of the set has no element at `to` to look for, so the tree's end
    // cursor is used.
    const btree::Cursor end = to >= len_
                                  ? *large_->end_cursor()
                                  : large_->query_with_finder_return(Finder(to)).first->cursor;
    // The range becomes one piece: its first takes it whole, the others
    // empty out and go, so that pieces of one leaf do not pile up.
    bool first = true;
    large_->update(start, end, [&](Insert& e) -> std::optional<std::int32_t> {
      const std::int32_t before = InsertSetBTreeTrait::get_elem_cache(e);
      if (first) {
        // The first piece gains what the others lose, so the tree's total is unchanged. For pieces
        // of 3, 4 and 5 covered whole, the differences are +9, -4 and -5.
        e = {leaf, to - from};
        first = false;
      } else {
        e.len = 0;
      }
      const std::int32_t now = InsertSetBTreeTrait::get_elem_cache(e);
      if (now == before)
        return std::nullopt;
      return InsertSetBTreeTrait::cache_difference(now, before);
    });
    return;
  }
  std::vector<Insert> out;
  // An update inside one piece turns it into three, two more than before.
  out.reserve(pieces_view().size() + 2);
  std::uint32_t pos = 0;
  bool placed = false;
  for (const Insert& piece : pieces_view()) {
    const std::uint32_t end = pos + piece.len;
    if (end <= from || pos >= to) {
      out.push_back(piece);
    } else {
      // Keeps the part of the piece before the range; the part after it is kept further down.
      // Moving 3..6 of a 10-id piece in leaf A to leaf B gives A 3, B 3, A 4.
      if (pos < from)
        out.push_back({piece.leaf, from - pos});
      // When the range crosses several pieces, the new one is written only at the first of them,
      // with the full length.
      if (!placed)
        out.push_back({leaf, to - from});
      placed = true;
      if (end > to)
        out.push_back({piece.leaf, end - to});
    }
    pos = end;
  }
  set_pieces(std::move(out));
}

void InsertSet::cut_piece(btree::LeafIndex piece, std::uint32_t from, std::uint32_t to,
                          btree::LeafIndex leaf) {
  large_->update_leaf(piece, [&](Insert& e) {
    // The tail is computed first, because the piece's leaf and length are overwritten below.
    const Insert rest{e.leaf, e.len - to};
    btree::ElemChange<Insert> change{true, std::nullopt, std::nullopt};
    // With nothing left in front, the piece itself takes the new leaf, which avoids leaving an
    // empty one behind.
    if (from == 0) {
      e = {leaf, to};
      change.first = rest;
    } else {
      e.len = from;
      change.first = Insert{leaf, to - from};
      change.second = rest;
    }
    return change;
  });
}

void InsertSet::update_many(std::span<const InsertSetUpdate> ranges) {
  if (ranges.size() == 1) {
    update(ranges.front().from, ranges.front().to, ranges.front().leaf);
    return;
  }
  // Sets too long for the fixed array below take the ranges one at a time, in the same order.
  if (len_ > kUpdateManyExpandLimit) {
    for (const InsertSetUpdate& r : ranges)
      update(r.from, r.to, r.leaf);
    return;
  }
  std::array<btree::LeafIndex, kUpdateManyExpandLimit> leaves;
  std::uint32_t at = 0;
  // Spreads the set out to one leaf per id, so that overlapping ranges can simply be written over
  // each other and the last one stands.
  for (const Insert& piece : pieces()) {
    for (std::uint32_t k = 0; k < piece.len; ++k)
      leaves[at++] = piece.leaf;
  }
  for (const InsertSetUpdate& r : ranges) {
    if (r.from > r.to || r.to > len_)
      base::panic("an update of " + std::to_string(r.from) + ".." + std::to_string(r.to) +
                  " outside an insert set of " + std::to_string(len_) + " ids");
    for (std::uint32_t k = r.from; k < r.to; ++k)
      leaves[k] = r.leaf;
  }
  std::vector<Insert> out;
  for (std::uint32_t k = 0; k < len_; ++k) {
    // Neighbouring ids of one leaf become one piece again, even where the old pieces were
    // separate: A A B B B gives A 2, B 3.
    if (!out.empty() && out.back().leaf == leaves[k])
      ++out.back().len;
    else
      out.push_back({leaves[k], 1});
  }
  // The tree has to go, since it would otherwise still be read in place of the new pieces.
  large_.reset();
  set_pieces(std::move(out));
}

}  // namespace dorv::internal::tracker
