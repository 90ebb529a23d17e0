// Fuzzes the tree with op scripts: each input byte stream drives the model
// check (pushes, prepends, insertions at cursors and by a finder, runs of
// items at a cursor and bulk builds, removals, in-place changes with each way
// of updating caches, dirty-map passes, splits, rebalancing, rebuilds, range
// and leaf updates, batched leaf updates, drains and the filtered update),
// which compares the tree with a plain vector after every step and checks
// the queries and walks that read it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../model_check.h"

namespace {

// Choices read from the input; once it runs out, the script ends.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint32_t next(std::uint32_t bound) {
    std::uint32_t v = 0;
    for (std::uint32_t reach = 1; reach < bound && reach != 0; reach <<= 8)
      v = (v << 8) | (at_ < size_ ? data_[at_++] : 0);
    return v % bound;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource src(data, size);
  dorv::btree::test::ModelCheck check;
  while (!src.done()) {
    if (auto fault = check.step(src)) {
      std::fprintf(stderr, "model check: %s\n", fault->c_str());
      std::abort();
    }
  }
  return 0;
}
