/*
 * Checks ITTF against written-out orders, at its limits, and by properties that must hold for
 * every accepted n.
 */
#include "core/engine/seeding/seeding.hpp"

#include <gtest/gtest.h>

namespace quelvas::seeding {
namespace {

using V = std::vector<int64_t>;

TEST(ITTF, PartExamples) {
  struct Case {
    int64_t n;
    V want;
  };
  const Case cases[] = {
      {2, {0, 1}},
      {4, {0, 3, 2, 1}},
      {3, {0, -1, 2, 1}},
      {8, {0, 7, 4, 3, 2, 5, 6, 1}},
      {16, {0, 15, 8, 7, 4, 11, 12, 3, 2, 13, 10, 5, 6, 9, 14, 1}},
      {6, {0, -1, 4, 3, 2, 5, -1, 1}},
  };
  for (const auto& c : cases) {
    auto got = ITTF(c.n);
    ASSERT_TRUE(got) << c.n;
    EXPECT_EQ(*got, c.want) << c.n;
  }
}

// 256 is the largest size accepted, and 257 would need a bracket of 512.
TEST(ITTF, Errors) {
  EXPECT_EQ(ITTF(1).error().msg(), "n must be >= 2, got 1");
  EXPECT_EQ(ITTF(-3).error().msg(), "n must be >= 2, got -3");
  EXPECT_EQ(ITTF(257).error().msg(), "n too large: 257 (max 256)");
  EXPECT_TRUE(ITTF(1).error().code().empty());
  ASSERT_TRUE(ITTF(256));
  EXPECT_EQ(ITTF(256)->size(), 256u);
}

TEST(ITTF, PropertiesForEveryN) {
  for (int64_t n = 2; n <= 256; ++n) {
    auto got = ITTF(n);
    ASSERT_TRUE(got);
    const auto P = static_cast<int64_t>(got->size());
    EXPECT_GE(P, n);
    // Together with the check above, this proves P is the smallest power of two that fits: for n =
    // 6, 8 is enough and 4 is not.
    EXPECT_LT(P / 2, n);
    std::vector<int> seen(static_cast<size_t>(n));
    int64_t byes = 0;
    for (int64_t e : *got) {
      if (e < 0) {
        ++byes;
        continue;
      }
      // Stops the test before a seed out of range could index past the end of seen.
      ASSERT_LT(e, n);
      seen[static_cast<size_t>(e)]++;
    }
    EXPECT_EQ(byes, P - n);
    for (int s : seen) EXPECT_EQ(s, 1);
    // Seeds 1 and 2 in opposite halves.
    EXPECT_EQ((*got)[0], 0);
    EXPECT_EQ((*got)[static_cast<size_t>(P - 1)], 1);
  }
}

}  // namespace
}  // namespace quelvas::seeding
