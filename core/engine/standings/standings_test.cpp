#include "core/engine/standings/standings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quelvas::standings {
namespace {

std::vector<std::string> ids(const std::vector<Standing>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.UserID);
  return out;
}
using S = std::vector<std::string>;

TEST(Compute, NoMatchesKeepsSeedOrder) {
  auto rows = Compute({}, {"c", "a", "b"});
  EXPECT_EQ(ids(rows), (S{"c", "a", "b"}));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Rank, static_cast<int64_t>(i) + 1);
    EXPECT_EQ(rows[i].Played, 0);
    EXPECT_EQ(rows[i].Points, 0);
  }
}

TEST(Compute, Figures) {
  auto rows = Compute({{"a", "b", 3, 1}, {"c", "a", 3, 2}, {"b", "c", 2, 2}}, {"a", "b", "c"});
  // c: 1 win (3 pts); a: 1 win (3 pts); b: 0. c beat a -> c first.
  EXPECT_EQ(ids(rows), (S{"c", "a", "b"}));
  const Standing& a = rows[1];
  EXPECT_EQ(a, (Standing{"a", 2, 1, 1, 5, 4, 1, 3, 2}));
  EXPECT_EQ(rows[0], (Standing{"c", 2, 1, 0, 5, 4, 1, 3, 1}));
  EXPECT_EQ(rows[2], (Standing{"b", 2, 0, 1, 3, 5, -2, 0, 3}));
}

TEST(Compute, IgnoresForeignAndNegative) {
  auto rows = Compute({{"a", "x", 3, 0}, {"a", "b", -1, 3}, {"b", "a", 3, -2}}, {"a", "b"});
  EXPECT_EQ(ids(rows), (S{"a", "b"}));
  for (const auto& r : rows) EXPECT_EQ(r.Played, 0);
}

TEST(Compute, TwoLevelHeadToHeadBeatsSets) {
  // b and c both win one; c beat b narrowly but b has far better sets overall.
  auto rows = Compute({{"b", "c", 2, 3}, {"b", "a", 3, 0}, {"a", "c", 3, 0}, {"b", "d", 3, 0}, {"c", "d", 3, 2},
                       {"a", "d", 0, 3}},
                      {"a", "b", "c", "d"});
  // points: b 6, c 6? c: beat b, beat d -> 6; b: beat a, beat d -> 6; a: beat c -> 3; d: beat a -> 3.
  EXPECT_EQ(ids(rows), (S{"c", "b", "d", "a"}));  // d beat a
}

TEST(Compute, CircleOfThreeBySetDifference) {
  // a beats b 3-0, b beats c 3-1, c beats a 3-2; all on 3 points in the circle.
  // h2h diff: a +3-2=+... a: 3-0 (+3), 2-3 (-1) -> +2; b: 0-3, 3-1 -> -1; c: 1-3, 3-2 -> -1.
  // b and c equal on diff; sets for: b 3, c 4 -> c before b.
  auto rows = Compute({{"a", "b", 3, 0}, {"b", "c", 3, 1}, {"c", "a", 3, 2}}, {"a", "b", "c"});
  EXPECT_EQ(ids(rows), (S{"a", "c", "b"}));
}

TEST(Compute, CircleAllEqualKeepsSeedOrder) {
  auto rows = Compute({{"a", "b", 3, 1}, {"b", "c", 3, 1}, {"c", "a", 3, 1}}, {"b", "a", "c"});
  EXPECT_EQ(ids(rows), (S{"b", "a", "c"}));
}

TEST(Compute, CircleFallsBackToOverallSets) {
  // Circle with equal h2h figures; d loses to everyone with different scores.
  auto rows = Compute({{"a", "b", 3, 1},
                       {"b", "c", 3, 1},
                       {"c", "a", 3, 1},
                       {"a", "d", 3, 2},
                       {"b", "d", 3, 0},
                       {"c", "d", 3, 1}},
                      {"a", "b", "c", "d"});
  // overall diff: a +2+1=+3, b +2+3=+5, c +2+2=+4.
  EXPECT_EQ(ids(rows), (S{"b", "c", "a", "d"}));
}

TEST(Compute, FourLevelWithWins2211) {
  // a,b,c,d each 2 wins among six matches plus wins against e so all level on points.
  // h2h: a beats b, c; b beats c, d; c beats d; d beats a. Wins: a2 b2 c1 d1.
  // a beat b -> a before b; c beat d -> c before d.
  std::vector<MatchInput> ms{{"a", "b", 3, 2}, {"a", "c", 3, 2}, {"b", "c", 3, 0}, {"b", "d", 3, 0},
                             {"c", "d", 3, 0}, {"d", "a", 3, 0}, {"c", "e", 3, 0}, {"d", "e", 3, 0}};
  auto rows = Compute(ms, {"d", "c", "b", "a", "e"});
  // points: a 6, b 6, c 6, d 6, e 0.
  EXPECT_EQ(ids(rows), (S{"a", "b", "c", "d", "e"}));
}

TEST(Compute, DrawCountsAsPlayedOnly) {
  auto rows = Compute({{"a", "b", 2, 2}}, {"a", "b"});
  EXPECT_EQ(rows[0].Played, 1);
  EXPECT_EQ(rows[0].Wins + rows[0].Losses + rows[0].Points, 0);
}

TEST(Compute, PermutationOfMembers) {
  std::mt19937_64 rng(7);
  for (int iter = 0; iter < 500; ++iter) {
    const int n = 2 + static_cast<int>(rng() % 9);
    std::vector<std::string> members;
    for (int i = 0; i < n; ++i) members.push_back("u" + std::to_string(i));
    std::vector<MatchInput> ms;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        if (rng() % 5 == 0) continue;
        int64_t w = 3, l = static_cast<int64_t>(rng() % 3);
        if (rng() % 2) std::swap(w, l);
        ms.push_back({members[i], members[j], w, l});
      }
    auto rows = Compute(ms, members);
    auto got = ids(rows);
    std::sort(got.begin(), got.end());
    auto want = members;
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got, want);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Rank, static_cast<int64_t>(i) + 1);
      if (i) {
        EXPECT_GE(rows[i - 1].Points, rows[i].Points);
      }
    }
  }
}

}  // namespace
}  // namespace quelvas::standings
