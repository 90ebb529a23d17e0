// The least-cost search for a small pair of ranges: a cheapest-first walk
// over the edit graph in which starting a run of inserts or deletes costs 9,
// continuing one 1, starting a run of matches 1 and continuing one nothing,
// so that the scripts it finds are made of few, long runs.
//
// The queue is a binary min-heap by cost alone whose pop sinks the hole to
// the bottom (taking the smaller child, the right one on equal costs) before
// placing the last item and moving it up. Which of several equal-cost scripts
// comes out depends on that rule, so it is fixed here rather than left to a
// library's heap.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "diff/diff_parts.h"

namespace dorv::internal::diff_detail {

namespace {

constexpr std::size_t max_side = 65534;
constexpr std::size_t max_points = 10000;
constexpr std::uint32_t run_start_cost = 9;

enum class Direction : std::uint8_t { insert = 0, delete_ = 1, match = 2 };

struct Point {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

struct QueueItem {
  Point point;
  std::uint32_t cost = 0;
  Direction direction = Direction::match;
};

class CostHeap {
 public:
  std::size_t size() const { return items_.size(); }

  void push(QueueItem item) {
    items_.push_back(item);
    sift_up(items_.size() - 1);
  }

  std::optional<QueueItem> pop() {
    if (items_.empty()) {
      return std::nullopt;
    }
    QueueItem last = items_.back();
    items_.pop_back();
    if (items_.empty()) {
      return last;
    }
    const QueueItem top = items_[0];
    const std::size_t end = items_.size();
    std::size_t hole = 0;
    std::size_t child = 1;
    while (child + 1 < end) {
      if (items_[child].cost >= items_[child + 1].cost) {
        ++child;
      }
      items_[hole] = items_[child];
      hole = child;
      child = 2 * hole + 1;
    }
    if (child + 1 == end) {
      items_[hole] = items_[child];
      hole = child;
    }
    items_[hole] = last;
    sift_up(hole);
    return top;
  }

 private:
  void sift_up(std::size_t pos) {
    const QueueItem item = items_[pos];
    while (pos > 0) {
      const std::size_t parent = (pos - 1) / 2;
      if (!(item.cost < items_[parent].cost)) {
        break;
      }
      items_[pos] = items_[parent];
      pos = parent;
    }
    items_[pos] = item;
  }

  std::vector<QueueItem> items_;
};

// The direction each point was first taken from the queue with, over the
// whole grid of the (small) ranges.
class Visited {
 public:
  Visited(std::size_t n, std::size_t m) : width_(m + 1), cells_((n + 1) * (m + 1), unvisited) {}
  bool contains(std::size_t x, std::size_t y) const { return cells_[x * width_ + y] != unvisited; }
  Direction at(std::size_t x, std::size_t y) const {
    return static_cast<Direction>(cells_[x * width_ + y]);
  }
  void record(Point p, Direction d) {
    cells_[p.x * width_ + p.y] = static_cast<std::uint8_t>(d);
    ++count_;
  }
  std::size_t count() const { return count_; }

 private:
  static constexpr std::uint8_t unvisited = 0xFF;
  std::size_t width_;
  std::vector<std::uint8_t> cells_;
  std::size_t count_ = 0;
};

struct Run {
  Direction direction;
  std::size_t count;
};

std::uint32_t step_cost(std::uint32_t cost, Direction from, Direction to) {
  if (to == Direction::match) {
    return from == Direction::match ? cost : cost + 1;
  }
  return from == to ? cost + 1 : cost + run_start_cost;
}

}  // namespace

std::expected<SearchOutcome, common::DorvError> least_cost_search(DiffHandler& handler, Seq old_seq,
                                                                  Range old_range, Seq new_seq,
                                                                  Range new_range) {
  strip_common(old_seq, old_range, new_seq, new_range);
  const std::size_t n = old_range.len();
  const std::size_t m = new_range.len();
  if (n > max_side || m > max_side) {
    return SearchOutcome::too_large;
  }
  const std::size_t a0 = old_range.start;
  const std::size_t b0 = new_range.start;
  if (n == 0) {
    if (m == 0) {
      return SearchOutcome::done;
    }
    if (auto r = handler.insert(a0, b0, m); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return SearchOutcome::done;
  }
  if (m == 0) {
    if (auto r = handler.delete_(a0, n); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return SearchOutcome::done;
  }

  CostHeap queue;
  Visited visited(n, m);
  queue.push({{0, 0}, 0, Direction::match});
  bool reached = false;
  while (auto item = queue.pop()) {
    const std::size_t x = item->point.x;
    const std::size_t y = item->point.y;
    if (visited.contains(x, y)) {
      continue;
    }
    visited.record(item->point, item->direction);
    if (x == n && y == m) {
      reached = true;
      break;
    }
    if (visited.count() + queue.size() > max_points) {
      return SearchOutcome::too_large;
    }
    const auto point = [](std::size_t px, std::size_t py) {
      return Point{static_cast<std::uint16_t>(px), static_cast<std::uint16_t>(py)};
    };
    const std::uint32_t c = item->cost;
    const Direction dir = item->direction;
    if (x < n && !visited.contains(x + 1, y)) {
      queue.push({point(x + 1, y), step_cost(c, dir, Direction::delete_), Direction::delete_});
    }
    if (y < m) {
      if (!visited.contains(x, y + 1)) {
        queue.push({point(x, y + 1), step_cost(c, dir, Direction::insert), Direction::insert});
      }
      if (x < n && old_seq[a0 + x] == new_seq[b0 + y] && !visited.contains(x + 1, y + 1)) {
        queue.push({point(x + 1, y + 1), step_cost(c, dir, Direction::match), Direction::match});
      }
    }
  }
  if (!reached) {
    return SearchOutcome::too_large;
  }

  std::vector<Run> runs;
  for (std::size_t x = n, y = m; x > 0 || y > 0;) {
    const Direction d = visited.at(x, y);
    if (!runs.empty() && runs.back().direction == d) {
      ++runs.back().count;
    } else {
      runs.push_back({d, 1});
    }
    if (d != Direction::insert) {
      --x;
    }
    if (d != Direction::delete_) {
      --y;
    }
  }
  std::reverse(runs.begin(), runs.end());

  std::size_t x = 0;
  std::size_t y = 0;
  for (const Run& run : runs) {
    switch (run.direction) {
      case Direction::delete_:
        if (auto r = handler.delete_(a0 + x, run.count); !r) {
          return std::unexpected(std::move(r.error()));
        }
        x += run.count;
        break;
      case Direction::insert:
        if (auto r = handler.insert(a0 + x, b0 + y, run.count); !r) {
          return std::unexpected(std::move(r.error()));
        }
        y += run.count;
        break;
      case Direction::match:
        x += run.count;
        y += run.count;
        break;
    }
  }
  return SearchOutcome::done;
}

}  // namespace dorv::internal::diff_detail
