// The peer of the tree's position benchmark: a sequence kept as a vector of
// chunks of at most 512 elements. A position is found by summing chunk sizes
// from the front (kept beside the chunks in one contiguous array, so the scan
// reads nothing else); a chunk that grows past 512 is cut in two halves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dorv::btree::bench {

template <typename T>
class ChunkedRope {
 public:
  static constexpr std::size_t kChunk = 512;

  std::size_t size() const { return size_; }

  // Puts `value` before position `pos` (0 ≤ pos ≤ size()).
  void insert(std::size_t pos, T value) {
    if (chunks_.empty())
      open_chunk(0);
    auto [c, offset] = locate_for_insert(pos);
    std::vector<T>& chunk = chunks_[c];
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(offset), std::move(value));
    ++sizes_[c];
    ++size_;
    if (chunk.size() > kChunk)
      split(c);
  }

  // The element at position `pos` (0 ≤ pos < size()).
  const T& at(std::size_t pos) const {
    std::size_t c = 0;
    while (pos >= sizes_[c])
      pos -= sizes_[c++];
    return chunks_[c][pos];
  }

  template <typename F>
  void for_each(F&& f) const {
    for (const std::vector<T>& chunk : chunks_)
      for (const T& v : chunk)
        f(v);
  }

 private:
  // The chunk that takes an insertion at `pos` and the offset in it: a
  // position on a boundary goes to the end of the chunk before it.
  std::pair<std::size_t, std::size_t> locate_for_insert(std::size_t pos) const {
    std::size_t c = 0;
    while (c + 1 < sizes_.size() && pos > sizes_[c])
      pos -= sizes_[c++];
    return {c, pos};
  }

  void open_chunk(std::size_t at) {
    std::vector<T> chunk;
    chunk.reserve(kChunk + 1);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at), std::move(chunk));
    sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(at), 0);
  }

  void split(std::size_t c) {
    open_chunk(c + 1);
    std::vector<T>& full = chunks_[c];
    std::vector<T>& half = chunks_[c + 1];
    const std::size_t keep = full.size() / 2;
    half.assign(std::make_move_iterator(full.begin() + static_cast<std::ptrdiff_t>(keep)),
                std::make_move_iterator(full.end()));
    full.resize(keep);
    sizes_[c] = static_cast<std::uint32_t>(keep);
    sizes_[c + 1] = static_cast<std::uint32_t>(half.size());
  }

  std::vector<std::vector<T>> chunks_;
  std::vector<std::uint32_t> sizes_;
  std::size_t size_ = 0;
};

}  // namespace dorv::btree::bench
