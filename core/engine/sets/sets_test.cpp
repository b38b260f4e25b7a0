#include "core/engine/sets/sets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace quelvas::sets {
namespace {

// Usable where a constant is needed (the rule is checked while compiling).
static_assert(classify(11, 9) == Fault::none);
static_assert(classify(10, 12) == Fault::none);
static_assert(classify(11, 10) == Fault::elevenByOne);

// The rule stated once more in other words, over every pair of points a sheet
// can hold: valid when one reaches 11 with the other at 9 or less, or when the
// winner has more than 11 and leads by exactly 2; otherwise the first fault in
// the order tie, under 11, 11-10, margin.
TEST(SetRule, EveryPairOfPointsFromZeroTo99) {
  for (int64_t a = 0; a <= 99; ++a) {
    for (int64_t b = 0; b <= 99; ++b) {
      const int64_t hi = std::max(a, b), lo = std::min(a, b);
      Fault want = Fault::none;
      if (a == b) {
        want = Fault::tie;
      } else if (hi < 11) {
        want = Fault::winnerUnder11;
      } else if (hi == 11 && lo == 10) {
        want = Fault::elevenByOne;
      } else if (hi > 11 && hi - lo != 2) {
        want = Fault::marginNotTwo;
      }
      ASSERT_EQ(classify(a, b), want) << a << "-" << b;
      ASSERT_EQ(classify(b, a), classify(a, b)) << "not symmetric at " << a << "-" << b;
      ASSERT_EQ(loserPoints(a, b), lo);
    }
  }
}

// Out of the range the callers keep to, the rule still answers without
// overflowing (the sanitizers of the test build would stop here).
TEST(SetRule, ExtremeValuesDoNotOverflow) {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(classify(hi, lo), Fault::marginNotTwo);
  EXPECT_EQ(classify(lo, lo + 1), Fault::winnerUnder11);
  EXPECT_EQ(classify(hi, hi - 2), Fault::none);
  EXPECT_EQ(classify(-5, 11), Fault::none);
}

}  // namespace
}  // namespace quelvas::sets
