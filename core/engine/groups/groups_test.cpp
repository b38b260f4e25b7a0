/*
 * Checks group planning, naming, ordering, dealing and round-robin pairing against worked tables,
 * and against general properties over ranges of input. The small builders players, seeds and pairs
 * turn inputs and results into plain lists, so that one comparison covers both content and order.
 * Error cases compare the full message text, which makes the wording and the order of the argument
 * checks part of what is tested.
 */
#include "core/engine/groups/groups.hpp"
#include "core/engine/groups/order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace quelvas::groups {
namespace {

using V = std::vector<int64_t>;

// Each row is the cheapest layout under PlanFor's cost. For 12 players, 2 groups of 6 lie 2 away
// from the preferred 4 and 4 groups of 3 only 1 away, so 4 groups win. For 5 players a split into
// 3 and 2 would add 1000 for the short group, so they stay together.
TEST(PlanFor, PartTableForPreferredFour) {
  struct Case {
    int64_t n;
    int64_t groups;
    V sizes;
  };
  const Case cases[] = {
      {2, 1, {2}},          {3, 1, {3}},          {4, 1, {4}},          {5, 1, {5}},         {6, 2, {3, 3}},
      {7, 2, {4, 3}},       {10, 2, {5, 5}},      {11, 2, {6, 5}},      {12, 4, {3, 3, 3, 3}},
      {20, 4, {5, 5, 5, 5}}, {24, 8, V(8, 3)},    {32, 8, V(8, 4)},     {48, 16, V(16, 3)},  {96, 32, V(32, 3)},
  };
  for (const auto& c : cases) {
    auto p = PlanFor(c.n, 4);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(p) << c.n;
    EXPECT_EQ(p->Groups, c.groups) << c.n;
    EXPECT_EQ(p->Sizes, c.sizes) << c.n;
  }
}

// With 6 players and a preference of 5, one group of 6 is 1 away and two groups of 3 are 2 away,
// so larger preferences keep the field in fewer groups than 4 does.
TEST(PlanFor, PreferredFiveOrSix) {
  for (int64_t s : {5, 6}) {
    const std::pair<int64_t, int64_t> cases[] = {{6, 1}, {12, 2}, {24, 4}, {48, 8}, {96, 16}};
    for (auto [n, g] : cases) {
      auto p = PlanFor(n, s);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->Groups, g) << n << " " << s;
    }
  }
  EXPECT_EQ(PlanFor(6, 3)->Groups, 2);
  EXPECT_EQ(PlanFor(6, 6)->Sizes, (V{6}));
  // One player more than 96 makes a group of 7 among 16, which costs 1000, so the plan jumps to 32
  // groups of 3 or 4.
  EXPECT_EQ(PlanFor(97, 5)->Groups, 32);
  EXPECT_EQ(PlanFor(96, 5)->Groups, 16);
}

// Odd here means out of range, not uneven: a preference outside 3 to 6 is replaced by 4, so the
// plan must match the one for 4.
TEST(PlanFor, OddPreferredSizesPlanLikeFour) {
  for (int64_t n = 2; n <= 300; ++n) {
    auto four = PlanFor(n, 4);
    ASSERT_TRUE(four);
    for (int64_t s : {0, 2, 7, 8, -1}) {
      auto p = PlanFor(n, s);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->Groups, four->Groups);
    }
  }
}

// Two groups (6 and 5) send 2 players each, which gives 4 entrants and fills a bracket of 4
// without byes.
TEST(PlanFor, ReasonsAndErrors) {
  auto p = PlanFor(11, 4);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->QualifiersPerGroup, 2);
  EXPECT_EQ(p->BracketEntrants, 4);
  EXPECT_EQ(p->BracketSize, 4);
  EXPECT_EQ(p->Byes, 0);
  EXPECT_EQ(PlanFor(1, 4).error().msg(), "need at least 2 players, got 1");
  EXPECT_EQ(PlanFor(-2, 4).error().msg(), "need at least 2 players, got -2");
}

TEST(Helpers, SizesAndPow2AndNames) {
  EXPECT_EQ(sizesFor(11, 2), (V{6, 5}));
  EXPECT_EQ(sizesFor(10, 4), (V{3, 3, 2, 2}));
  EXPECT_EQ(nextPow2(1), 1);
  EXPECT_EQ(nextPow2(5), 8);
  EXPECT_EQ(nextPow2(8), 8);
  EXPECT_EQ(groupName(0), "Grupo A");
  EXPECT_EQ(groupName(15), "Grupo P");
  EXPECT_EQ(groupName(16), "Grupo Q");
  EXPECT_EQ(groupName(25), "Grupo Z");
  EXPECT_EQ(groupName(26), "Grupo AA");
  EXPECT_EQ(groupName(27), "Grupo AB");
  EXPECT_EQ(groupName(31), "Grupo AF");
  // Index 52 is the first name after "Grupo AZ", where the leading letter has to advance.
  EXPECT_EQ(groupName(52), "Grupo BA");
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) names.insert(groupName(i));
  EXPECT_EQ(names.size(), 1000u);
}

// The draw's order of group names: the draw's own names by their index, any
// other name after them in natural order, never a tie between two texts.
TEST(Order, TheDrawsNamesThenOthersNaturally) {
  // Sixty names run from "Grupo A" to "Grupo BH", so both one-letter and two-letter names take
  // part.
  std::vector<std::string> want;
  for (int i = 0; i < 60; ++i) want.push_back(groupName(i));
  // Listed in the expected order. "Grupo 01" and "Grupo 1" have equal digit values and fall back
  // to byte order, and "Zona 2" precedes "Zona 10" by value.
  for (const char* other : {"Grupo 01", "Grupo 1", "Grupo 2", "Grupo 10", "Grupo a", "Grupo Ñ", "Zona 2", "Zona 10"}) {
    want.push_back(other);
  }
  // Every pair compares as its places do, both ways.
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(compareNames(want[i], want[i]), 0) << want[i];
    for (size_t j = i + 1; j < want.size(); ++j) {
      EXPECT_LT(compareNames(want[i], want[j]), 0) << want[i] << " before " << want[j];
      EXPECT_GT(compareNames(want[j], want[i]), 0) << want[j] << " after " << want[i];
    }
  }
  // Text order would put "Grupo AA" before "Grupo B".
  std::vector<std::string> byText = want;
  std::sort(byText.begin(), byText.end());
  // No two different names tie, so the sorted result is unique even though std::sort is not
  // stable.
  std::sort(byText.begin(), byText.end(), NameOrder{});
  EXPECT_EQ(byText, want);
}

// Points fall by one per player, so the number in the ID equals the seed Generate should assign.
std::vector<Player> players(int n) {
  std::vector<Player> ps;
  for (int i = 0; i < n; ++i) ps.push_back({"p" + std::to_string(i + 1), 1000 - i});
  return ps;
}

std::vector<int64_t> seeds(const Group& g) {
  std::vector<int64_t> s;
  for (const auto& m : g.Members) s.push_back(m.Seed);
  return s;
}

// The second row is dealt backwards, so seed 3 joins seed 2 in the second group and seed 4 joins
// seed 1 in the first.
TEST(Generate, SnakeExample) {
  auto ps = players(10);
  std::reverse(ps.begin(), ps.end());  // the order given does not matter
  auto gs = Generate(ps, 2);
  ASSERT_TRUE(gs);
  ASSERT_EQ(gs->size(), 2u);
  EXPECT_EQ((*gs)[0].Name, "Grupo A");
  EXPECT_EQ((*gs)[1].Name, "Grupo B");
  EXPECT_EQ(seeds((*gs)[0]), (V{1, 4, 5, 8, 9}));
  EXPECT_EQ(seeds((*gs)[1]), (V{2, 3, 6, 7, 10}));
  EXPECT_EQ((*gs)[0].Members[0].ID, "p1");
  EXPECT_EQ((*gs)[1].Members[1].ID, "p3");
}

// The rows are 1 2 3, then 6 5 4, then 7 alone, read by group. Four players in 4 groups is the
// smallest field Generate accepts for that count.
TEST(Generate, ThreeGroupsAndOnePerGroup) {
  auto gs = Generate(players(7), 3);
  ASSERT_TRUE(gs);
  EXPECT_EQ(seeds((*gs)[0]), (V{1, 6, 7}));
  EXPECT_EQ(seeds((*gs)[1]), (V{2, 5}));
  EXPECT_EQ(seeds((*gs)[2]), (V{3, 4}));
  auto one = Generate(players(4), 4);
  ASSERT_TRUE(one);
  for (const auto& g : *one) EXPECT_EQ(g.Members.size(), 1u);
}

TEST(Generate, NamesBeyondP) {
  auto gs = Generate(players(96), 32);
  ASSERT_TRUE(gs);
  std::set<std::string> names;
  for (const auto& g : *gs) names.insert(g.Name);
  EXPECT_EQ(names.size(), 32u);
  EXPECT_EQ((*gs)[16].Name, "Grupo Q");
  EXPECT_EQ((*gs)[31].Name, "Grupo AF");
}

TEST(Generate, Errors) {
  EXPECT_EQ(Generate(players(4), 0).error().msg(), "groups_count must be >= 1, got 0");
  EXPECT_EQ(Generate(players(4), -1).error().msg(), "groups_count must be >= 1, got -1");
  EXPECT_EQ(Generate(players(3), 4).error().msg(), "not enough players (3) for 4 groups");
  // g is checked first.
  EXPECT_EQ(Generate({}, 0).error().msg(), "groups_count must be >= 1, got 0");
}

// Keeps match order and sides but drops Round, which therefore needs a check of its own.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<Match>& ms) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : ms) out.emplace_back(m.P1ID, m.P2ID);
  return out;
}
using PV = std::vector<std::pair<std::string, std::string>>;

TEST(RoundRobinRound, PartExamples) {
  const std::vector<std::string> four{"s1", "s2", "s3", "s4"};
  EXPECT_EQ(pairs(*RoundRobinRound(four, 1)), (PV{{"s1", "s4"}, {"s2", "s3"}}));
  EXPECT_EQ(pairs(*RoundRobinRound(four, 2)), (PV{{"s1", "s3"}, {"s4", "s2"}}));
  EXPECT_EQ(pairs(*RoundRobinRound(four, 3)), (PV{{"s1", "s2"}, {"s3", "s4"}}));
  const std::vector<std::string> three{"a", "b", "c"};
  // With three members the resting place is fourth: it faces a in round 1, b in round 2 and c in
  // round 3, and that match is left out.
  EXPECT_EQ(pairs(*RoundRobinRound(three, 1)), (PV{{"b", "c"}}));
  EXPECT_EQ(pairs(*RoundRobinRound(three, 2)), (PV{{"a", "c"}}));
  EXPECT_EQ(pairs(*RoundRobinRound(three, 3)), (PV{{"a", "b"}}));
  EXPECT_EQ((*RoundRobinRound(three, 3))[0].Round, 3);
  const std::vector<std::string> two{"x", "y"};
  EXPECT_EQ(pairs(*RoundRobinRound(two, 1)), (PV{{"x", "y"}}));
}

TEST(RoundRobinRound, Errors) {
  EXPECT_EQ(RoundRobinRound({"a"}, 1).error().msg(), "need at least 2 members, got 1");
  EXPECT_EQ(RoundRobinRound({"a", "b"}, 0).error().msg(), "round must be >= 1, got 0");
  // Both arguments are bad here; the member count is reported first.
  EXPECT_EQ(RoundRobinRound({"a"}, 0).error().msg(), "need at least 2 members, got 1");
  EXPECT_EQ(RoundRobinRound({"a", "b", "c", "d"}, 4).error().msg(), "round 4 > total rounds 3");
  // Three members plus the resting place make 4 places, hence 3 rounds, the same limit as for four
  // members.
  EXPECT_EQ(RoundRobinRound({"a", "b", "c"}, 4).error().msg(), "round 4 > total rounds 3");
  EXPECT_EQ(RoundRobinRound({"a", "b"}, 2).error().msg(), "round 2 > total rounds 1");
}

TEST(RoundRobinRound, EveryPairMeetsOnce) {
  for (int n = 2; n <= 40; ++n) {
    std::vector<std::string> ms;
    for (int i = 0; i < n; ++i) ms.push_back("m" + std::to_string(i));
    std::map<std::pair<std::string, std::string>, int> met;
    const int64_t rounds = TotalRounds(n);
    EXPECT_EQ(rounds, n % 2 == 0 ? n - 1 : n);
    for (int64_t r = 1; r <= rounds; ++r) {
      auto got = RoundRobinRound(ms, r);
      ASSERT_TRUE(got);
      std::set<std::string> inRound;
      for (const auto& m : *got) {
        // A failed insert means that a member plays twice in the same round.
        EXPECT_TRUE(inRound.insert(m.P1ID).second);
        EXPECT_TRUE(inRound.insert(m.P2ID).second);
        // minmax puts the two IDs in a fixed order, so a rematch with the sides switched counts
        // under the same key.
        met[std::minmax(m.P1ID, m.P2ID)]++;
      }
    }
    // The number of distinct pairs and a count of 1 for each together prove that every pair meets
    // exactly once: 5 members give 10 pairs, 2 in each of 5 rounds.
    EXPECT_EQ(met.size(), static_cast<size_t>(n * (n - 1) / 2));
    for (auto& [k, v] : met) EXPECT_EQ(v, 1);
    // One round past TotalRounds must fail, which ties that function to the limit RoundRobinRound
    // works out itself.
    EXPECT_FALSE(RoundRobinRound(ms, rounds + 1));
  }
}

}  // namespace
}  // namespace quelvas::groups
