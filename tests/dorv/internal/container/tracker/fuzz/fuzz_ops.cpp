// Fuzzes the sequence tracker with op scripts: the input chooses how many
// peers edit, how much content the tracker starts with, and every edit and
// sync of the convergence harness; then every causal order of the
// operations (or a sample of them) must give one sequence, which every
// synced replica shows, and checkouts and differences between versions of
// the history must agree with fresh replays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../convergence.h"

namespace {

// Choices read from the input; once it runs out, the script ends (and the
// checks draw zeros).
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

// Histories stay short enough for their causal orders to be counted out.
constexpr std::size_t kMaxOps = 12;
constexpr std::size_t kMaxOrders = 120;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorv::internal::tracker::test;
  ByteSource src(data, size);
  Convergence c(2 + src.next(3), src.next(5));
  while (!src.done() && c.ops().size() < kMaxOps)
    c.step(src);
  std::optional<std::string> fault = c.check_orders(kMaxOrders, src);
  if (!fault)
    fault = c.check_versions(3, src);
  if (fault) {
    std::fprintf(stderr, "tracker convergence: %s\n", fault->c_str());
    std::abort();
  }
  return 0;
}
