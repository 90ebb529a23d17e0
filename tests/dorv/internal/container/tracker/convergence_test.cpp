// Randomised convergence of the sequence tracker: peers edit and sync, and
// the replays and checkouts of convergence.h must agree.
#include <gtest/gtest.h>

#include "convergence.h"

namespace dorv::internal::tracker::test {
namespace {

struct Shape {
  std::size_t peers;
  std::uint32_t base_len;
  std::size_t steps;
  std::size_t orders;  // every causal order up to this many, else this many at random
  std::uint64_t seeds;
};

// Small histories get every causal order; long ones random ones.
constexpr Shape kShapes[] = {
    {2, 0, 6, 5000, 300}, {3, 0, 7, 5000, 150}, {3, 4, 7, 5000, 150}, {4, 3, 8, 2000, 80},
    {2, 2, 14, 400, 80},  {5, 5, 40, 40, 40},   {3, 0, 120, 8, 20},
};

TEST(TrackerConvergence, EveryCausalOrderGivesOneSequence) {
  for (const Shape& shape : kShapes) {
    for (std::uint64_t seed = 0; seed < shape.seeds; ++seed) {
      RandomSource src(seed * 7919 + shape.steps);
      Convergence c(shape.peers, shape.base_len);
      for (std::size_t s = 0; s < shape.steps; ++s)
        c.step(src);
      const std::optional<std::string> fault = c.check_orders(shape.orders, src);
      ASSERT_FALSE(fault) << "peers " << shape.peers << ", base " << shape.base_len << ", steps "
                          << shape.steps << ", seed " << seed << ": " << *fault;
    }
  }
}

TEST(TrackerConvergence, CheckoutsAndDifferencesAgreeWithFreshReplays) {
  for (const Shape& shape : kShapes) {
    for (std::uint64_t seed = 0; seed < shape.seeds / 2 + 1; ++seed) {
      RandomSource src(seed * 104729 + shape.peers);
      Convergence c(shape.peers, shape.base_len);
      for (std::size_t s = 0; s < shape.steps; ++s)
        c.step(src);
      const std::optional<std::string> fault = c.check_versions(12, src);
      ASSERT_FALSE(fault) << "peers " << shape.peers << ", base " << shape.base_len << ", steps "
                          << shape.steps << ", seed " << seed << ": " << *fault;
    }
  }
}

}  // namespace
}  // namespace dorv::internal::tracker::test
